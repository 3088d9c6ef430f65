#include "core/base/preferences.h"
#include "core/gateway/first_experience_login_policy.h"
#include "core/gateway/login_flow_guard.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using Case = LoginFlowGuard::Phase::Case;
using Event = LoginFlowGuard::Event;

const QDateTime t0(QDate(2025, 1, 6), QTime(9, 0), QTimeZone::utc());

QDateTime at(double seconds)
{
    return t0.addMSecs(static_cast<qint64>(seconds * 1000));
}

TEST(LoginFlowGuardTest, StallsOnceAtTheTimeout)
{
    LoginFlowGuard guard(90);
    guard.notify(Event::prompted, at(0));
    guard.notify(Event::capabilitiesResolved, at(1));
    guard.tick(at(89.9));
    EXPECT_EQ(guard.phase().kind, Case::authenticating);
    EXPECT_FALSE(guard.consumeStallTelemetry());

    guard.tick(at(90));
    EXPECT_EQ(guard.phase(), LoginFlowGuard::Phase::failed(LoginFlowGuard::stallMessage));
    EXPECT_EQ(guard.phase().message, QStringLiteral("登录页没能打开：检查网络或代理后重试，本机记录不会丢失。"));
    EXPECT_TRUE(guard.consumeStallTelemetry());
    guard.tick(at(200));
    EXPECT_FALSE(guard.consumeStallTelemetry());

    // A new prompt starts over.
    guard.notify(Event::prompted, at(300));
    EXPECT_EQ(guard.phase().kind, Case::authenticating);
    EXPECT_FALSE(guard.stallTelemetryPending());
    guard.tick(at(389));
    EXPECT_EQ(guard.phase().kind, Case::authenticating);
}

TEST(LoginFlowGuardTest, PresentedPageNeverStalls)
{
    LoginFlowGuard guard(90);
    guard.notify(Event::webAuthPresented, at(0)); // before the prompt: no lasting effect
    guard.notify(Event::prompted, at(1));
    guard.tick(at(95));
    EXPECT_EQ(guard.phase().kind, Case::failed);

    LoginFlowGuard presented(90);
    presented.notify(Event::prompted, at(0));
    presented.notify(Event::webAuthPresented, at(10));
    presented.tick(at(10000));
    EXPECT_EQ(presented.phase().kind, Case::authenticating);
}

TEST(LoginFlowGuardTest, ClockGoingBackNeverStalls)
{
    LoginFlowGuard guard(90);
    guard.notify(Event::prompted, at(100));
    guard.tick(at(-1000));
    EXPECT_EQ(guard.phase().kind, Case::authenticating);
}

TEST(LoginFlowGuardTest, EndingEventsApplyOnlyWhileAuthenticating)
{
    const struct {
        Event event;
        Case after;
    } endings[] = {{Event::completed, Case::signedIn},
                   {Event::cancelled, Case::cancelled},
                   {Event::generationMismatch, Case::cancelled}};
    for (const auto& e : endings) {
        LoginFlowGuard idle(90);
        idle.notify(e.event, at(0));
        EXPECT_EQ(idle.phase().kind, Case::idle);

        LoginFlowGuard guard(90);
        guard.notify(Event::prompted, at(0));
        guard.notify(e.event, at(1));
        EXPECT_EQ(guard.phase().kind, e.after);
        const LoginFlowGuard before = guard;
        guard.notify(Event::completed, at(2));
        EXPECT_EQ(guard, before);
    }
    LoginFlowGuard failed(90);
    failed.notify(Event::prompted, at(0));
    failed.tick(at(90));
    failed.notify(Event::completed, at(91));
    EXPECT_EQ(failed.phase().kind, Case::failed);
}

TEST(FirstExperienceLoginPolicyTest, ClaimedOncePerInstallation)
{
    Preferences defaults;
    EXPECT_FALSE(FirstExperienceLoginPolicy::claim(defaults, true, false, false));
    EXPECT_FALSE(FirstExperienceLoginPolicy::claim(defaults, false, true, false));
    EXPECT_FALSE(defaults.contains(FirstExperienceLoginPolicy::promptClaimedKey));

    EXPECT_TRUE(FirstExperienceLoginPolicy::claim(defaults, true, true, false));
    EXPECT_EQ(defaults.boolValue(QStringLiteral("vesk_first_experience_login_prompt_claimed")), true);
    EXPECT_FALSE(FirstExperienceLoginPolicy::claim(defaults, true, true, false));

    Preferences signedIn;
    EXPECT_FALSE(FirstExperienceLoginPolicy::claim(signedIn, true, true, true));
    EXPECT_FALSE(FirstExperienceLoginPolicy::claim(signedIn, true, true, false));
}

} // namespace
} // namespace vesk
