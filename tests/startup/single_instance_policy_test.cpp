#include "core/startup/recording_startup_policy.h"
#include "core/startup/single_instance_policy.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using Instance = SingleInstancePolicy::RunningInstance;
using Decision = SingleInstancePolicy::Decision;

QDateTime at(int second) { return QDateTime(QDate(2025, 3, 1), QTime(10, 0, second), Qt::UTC); }

TEST(SingleInstancePolicyTest, DecidesWhomToYieldTo)
{
    const QStringList plain{QStringLiteral("/usr/bin/vesk")};
    const QStringList relaunch{QStringLiteral("/usr/bin/vesk"), QStringLiteral("--vesk-relaunch-predecessor"),
                               QStringLiteral("42")};
    struct Case {
        const char* name;
        QList<Instance> others;
        QStringList arguments;
        bool isolated;
        Decision expected;
    };
    const QList<Case> cases{
        {"isolated proceeds", {{1, false, at(1)}, {42, false, at(2)}}, plain, true, Decision::proceed()},
        {"only itself", {{1, false, at(1)}}, plain, false, Decision::proceed()},
        {"terminated other", {{1, false, at(1)}, {7, true, at(0)}}, plain, false, Decision::proceed()},
        {"predecessor ignored", {{1, false, at(9)}, {42, false, at(0)}}, relaunch, false, Decision::proceed()},
        {"another beside predecessor", {{42, false, at(0)}, {43, false, at(3)}, {1, false, at(9)}}, relaunch, false,
         Decision::yieldTo(43)},
        {"earliest wins", {{5, false, at(5)}, {6, false, at(1)}, {1, false, at(0)}}, plain, false,
         Decision::yieldTo(6)},
        {"tie keeps first listed", {{5, false, at(1)}, {6, false, at(1)}}, plain, false, Decision::yieldTo(5)},
        {"undated is earliest", {{5, false, at(1)}, {6, false, std::nullopt}, {8, false, std::nullopt}}, plain, false,
         Decision::yieldTo(6)},
        // The current process's own date takes no part: a later-launched other still wins.
        {"own date ignored", {{1, false, at(0)}, {9, false, at(30)}}, plain, false, Decision::yieldTo(9)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SingleInstancePolicy::decide(1, c.others, c.arguments, c.isolated), c.expected) << c.name;
}

TEST(SingleInstancePolicyTest, ReadsOnlyAWellFormedPredecessor)
{
    const QString flag = SingleInstancePolicy::relaunchPredecessorArgument;
    struct Case {
        QStringList arguments;
        std::optional<qint32> expected;
    };
    const QList<Case> cases{
        {{QStringLiteral("vesk"), flag, QStringLiteral("42")}, 42},
        {{QStringLiteral("vesk"), flag, QStringLiteral("+123")}, 123},
        {{QStringLiteral("vesk"), flag, QStringLiteral("-2147483648")}, std::numeric_limits<qint32>::min()},
        {{QStringLiteral("vesk"), flag, QStringLiteral("2147483648")}, std::nullopt},
        {{QStringLiteral("vesk"), flag, QStringLiteral("99999999999999999999")}, std::nullopt},
        {{QStringLiteral("vesk"), flag}, std::nullopt},
        {{flag, QStringLiteral("abc")}, std::nullopt},
        {{flag, QString()}, std::nullopt},
        {{flag, QStringLiteral("12x")}, std::nullopt},
        {{flag, QStringLiteral(" 12")}, std::nullopt},
        {{flag, QStringLiteral("+")}, std::nullopt},
        {{flag, QStringLiteral("--vesk-relaunch-predecessor=12")}, std::nullopt},
        {{QStringLiteral("--VESK-RELAUNCH-PREDECESSOR"), QStringLiteral("12")}, std::nullopt},
        {{flag, QStringLiteral("7"), flag, QStringLiteral("8")}, 7},
        {{flag, QStringLiteral("x"), flag, QStringLiteral("8")}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SingleInstancePolicy::predecessorPID(c.arguments), c.expected) << c.arguments.join(u' ').toStdString();
}

TEST(RecordingStartupPolicyTest, GrantsOneAutomaticStartPerLaunch)
{
    RecordingStartupPolicy policy;
    // Refused while screen recording is not permitted; the refusal uses nothing up.
    EXPECT_FALSE(policy.claimStart(true, true, false, false, false));
    EXPECT_TRUE(policy.canAttempt());
    EXPECT_TRUE(policy.claimStart(true, true, true, false, false));
    EXPECT_FALSE(policy.claimStart(true, true, true, false, false));
    EXPECT_FALSE(policy.canAttempt());

    for (int refused = 0; refused < 5; ++refused) {
        RecordingStartupPolicy fresh;
        bool flags[5] = {true, true, true, false, false};
        flags[refused] = !flags[refused];
        EXPECT_FALSE(fresh.claimStart(flags[0], flags[1], flags[2], flags[3], flags[4])) << refused;
        EXPECT_TRUE(fresh.canAttempt()) << refused;
    }
}

TEST(RecordingStartupPolicyTest, AStopAfterOnboardingBlocksTheAutomaticStart)
{
    RecordingStartupPolicy duringOnboarding;
    duringOnboarding.stop(false);
    EXPECT_TRUE(duringOnboarding.claimStart(true, true, true, false, false));

    RecordingStartupPolicy afterOnboarding;
    afterOnboarding.stop(true);
    EXPECT_FALSE(afterOnboarding.canAttempt());
    EXPECT_FALSE(afterOnboarding.claimStart(true, true, true, false, false));
}

} // namespace
} // namespace vesk
