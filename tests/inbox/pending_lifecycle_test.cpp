#include "core/inbox/pending_lifecycle.h"

#include "inbox/inbox_fixtures.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::u;
using L = PendingLifecycle;
using D = L::Disposition;

using test::inboxT0;
const L::Policy policy{14 * 86400.0, 30 * 86400.0, 200, 14 * 86400.0};
constexpr qint64 kDay = 86400;

L::Item item(const QString& id, std::optional<QDateTime> created, std::optional<QDateTime> active = std::nullopt,
             bool edited = false, const char* status = "pending")
{
    return L::Item{id, u("标题"), created, active, std::nullopt, edited, u(status)};
}

TEST(PendingLifecycleTest, DispositionByAge)
{
    struct Case {
        const char* name;
        L::Item item;
        D disposition;
        const char* reason; // "" for none
        bool inArchived;
        bool unknownAge;
    };
    L::Item manual = item(u("m"), inboxT0.addSecs(-60), std::nullopt, true);
    manual.archivedAt = inboxT0.addSecs(-10);
    const Case cases[] = {
        {"manual archive wins over age and edit", manual, D::archived, "已手动归档", false, false},
        {"no dates", item(u("x"), std::nullopt), D::active, "", false, true},
        {"exactly 14 days", item(u("x"), std::nullopt, inboxT0.addSecs(-14 * kDay)), D::sunk, "超过 14 天没有新进展", false, false},
        {"one second less", item(u("x"), std::nullopt, inboxT0.addSecs(-14 * kDay + 1)), D::active, "", false, false},
        {"exactly 30 days", item(u("x"), inboxT0.addSecs(-30 * kDay)), D::archived, "超过 30 天没有新进展", true, false},
        {"user-edited 40 days only sinks", item(u("x"), inboxT0.addSecs(-40 * kDay), std::nullopt, true), D::sunk,
         "超过 14 天没有新进展", false, false},
        {"activity decides the age", item(u("x"), inboxT0.addSecs(-60 * kDay), inboxT0.addSecs(-2 * kDay)), D::active, "", false, false},
        {"reference in the future", item(u("x"), inboxT0.addSecs(3600)), D::active, "", false, false},
        {"done takes no part", item(u("x"), inboxT0.addSecs(-60 * kDay), std::nullopt, false, "done"), D::active, "", false, false},
        {"skipped takes no part", item(u("x"), inboxT0.addSecs(-60 * kDay), std::nullopt, false, "skipped"), D::active, "", false, false},
    };
    for (const auto& c : cases) {
        const L::Report report = L::evaluate({c.item}, inboxT0, policy);
        EXPECT_EQ(report.disposition(c.item.id), c.disposition) << c.name;
        EXPECT_EQ(report.reasons.value(c.item.id), u(c.reason)) << c.name;
        EXPECT_EQ(report.archivedIDs.contains(c.item.id), c.inArchived) << c.name;
        EXPECT_EQ(report.unknownAgeIDs.contains(c.item.id), c.unknownAge) << c.name;
        EXPECT_EQ(report.sunkIDs.contains(c.item.id), c.disposition == D::sunk) << c.name;
    }
    EXPECT_EQ(L::evaluate({}, inboxT0, policy), L::Report{});
    EXPECT_EQ(L::Report{}.disposition(u("never")), D::active);
    EXPECT_EQ(L::sinkReason({36 * 3600.0, 0, 0, 0}), u("超过 1 天没有新进展"));
    EXPECT_EQ(pendingLifecycleDispositionFromRaw(u("sunk")), D::sunk);
    EXPECT_EQ(pendingLifecycleDispositionFromRaw(u("Sunk")), std::nullopt);
}

TEST(PendingLifecycleTest, VisibleMaximum)
{
    // 205 visible: v000 is the oldest created; a sunk one among the oldest; one archived by age
    // first; one without dates and one done, neither counted.
    const auto build = [](qsizetype editedOldest) {
        QList<L::Item> items;
        items.append(item(u("aged"), inboxT0.addSecs(-31 * kDay)));
        items.append(item(u("nodate"), std::nullopt));
        items.append(item(u("done"), inboxT0.addSecs(-100 * kDay), std::nullopt, false, "done"));
        for (int i = 0; i < 205; ++i) {
            const QString id = u("v%1").arg(i, 3, 10, QLatin1Char('0'));
            // v001 sank (no news for 15 days) but was created after v000.
            L::Item it = i == 1 ? item(id, inboxT0.addSecs(-10 * kDay + 1), inboxT0.addSecs(-15 * kDay))
                                : item(id, inboxT0.addSecs(-10 * kDay + i));
            it.userEdited = i < editedOldest;
            items.append(it);
        }
        return items;
    };

    L::Report report = L::evaluate(build(0), inboxT0, policy);
    EXPECT_EQ(report.archivedIDs, (QStringList{u("aged"), u("v000"), u("v001"), u("v002"), u("v003"), u("v004")}));
    EXPECT_EQ(report.reasons.value(u("v001")), u("未归档建议超过 200 条，按最旧归档"));
    EXPECT_TRUE(report.sunkIDs.isEmpty()); // the sunk one was archived after all
    EXPECT_EQ(report.disposition(u("v005")), D::active);
    EXPECT_EQ(report.disposition(u("nodate")), D::active);
    EXPECT_EQ(report.unknownAgeIDs, QStringList{u("nodate")});

    report = L::evaluate(build(3), inboxT0, policy);
    EXPECT_EQ(report.archivedIDs, (QStringList{u("aged"), u("v003"), u("v004"), u("v005"), u("v006"), u("v007")}));
    EXPECT_EQ(report.sunkIDs, QStringList{u("v001")}); // user-edited: passed over, still sunk

    report = L::evaluate(build(204), inboxT0, policy);
    EXPECT_EQ(report.archivedIDs, (QStringList{u("aged"), u("v204")}));

    // Equal creation times: the smaller identifier goes first; lastActivityAt stands in for a
    // missing creation time.
    const L::Policy one{14 * 86400.0, 30 * 86400.0, 1, 0};
    EXPECT_EQ(L::evaluate({item(u("b"), inboxT0), item(u("a"), inboxT0)}, inboxT0, one).archivedIDs, QStringList{u("a")});
    EXPECT_EQ(L::evaluate({item(u("a"), inboxT0), item(u("b"), std::nullopt, inboxT0.addSecs(-5))}, inboxT0, one).archivedIDs,
              QStringList{u("b")});
}

TEST(PendingLifecycleTest, NewestFirst)
{
    struct E {
        const char* id;
        std::optional<QDateTime> created;
        std::optional<QDateTime> active;
    };
    const QList<E> input = {{"none", {}, {}}, {"old", inboxT0.addSecs(-100), {}}, {"tie1", inboxT0, {}},
                            {"byActivity", {}, inboxT0.addSecs(-50)}, {"tie2", inboxT0, inboxT0.addSecs(-999)}};
    const QList<E> out = L::newestFirst(input, [](const E& e) { return e.created; }, [](const E& e) { return e.active; });
    QStringList ids;
    for (const auto& e : out)
        ids.append(u(e.id));
    EXPECT_EQ(ids, (QStringList{u("tie1"), u("tie2"), u("byActivity"), u("old"), u("none")}));
}

} // namespace
} // namespace vesk
