#include "core/identity/action_dedup_ledger.h"

#include "core/base/json.h"
#include "core/base/text_units.h"

#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using S = ActionDedupLedger::Stance;
using R = ActionDedupLedger::Record;

using text::u;

const QDateTime dedupT0 = QDateTime(QDate(2024, 3, 5), QTime(8, 0), Qt::UTC);

QDateTime at(double seconds)
{
    return dedupT0.addMSecs(static_cast<qint64>(seconds * 1000));
}

TEST(ActionDedupLedgerTest, LivenessWindows)
{
    struct Case {
        S stance;
        double age;
        bool live;
    };
    const Case cases[] = {
        {S::surfaced, 1800, true},     {S::surfaced, 1800.001, false}, {S::adopted, 604800, true},
        {S::adopted, 604800.001, false}, {S::skipped, 1209600, true},  {S::skipped, 1209600.001, false},
        {S::surfaced, -86400, true}, // dated in the future
    };
    for (const auto& c : cases) {
        const ActionDedupLedger ledger({R{u("整理季度预算表"), std::nullopt, c.stance, dedupT0}});
        EXPECT_EQ(ledger.suppressionStance(u("整理季度预算表"), at(c.age)).has_value(), c.live) << toRaw(c.stance).toStdString() << " " << c.age;
        EXPECT_EQ(ledger.liveRecordCount(at(c.age)), c.live ? 1 : 0);
        EXPECT_EQ(ledger.records().size(), 1); // counting removes nothing
    }
    const ActionDedupLedger empty;
    EXPECT_FALSE(empty.suppresses(u("整理季度预算表"), dedupT0));
    const ActionDedupLedger one({R{u("整理季度预算表"), std::nullopt, S::skipped, dedupT0}});
    EXPECT_FALSE(one.suppresses(QString(), dedupT0));
}

TEST(ActionDedupLedgerTest, ExactAndContainmentMatches)
{
    struct Case {
        const char* name;
        QList<R> records;
        QString query;
        std::optional<S> expected;
    };
    const QString six = u("季度预算报表"); // six characters
    const QString five = u("季度预算表");  // five characters
    const QList<Case> cases = {
        {"skipped record contained in query", {R{six, {}, S::skipped, dedupT0}}, u("整理") + six, S::skipped},
        {"query contained in skipped record", {R{u("整理") + six, {}, S::skipped, dedupT0}}, six, S::skipped},
        {"five-character shorter key: no containment", {R{five, {}, S::skipped, dedupT0}}, u("整理") + five, std::nullopt},
        {"five-character query: no containment", {R{u("整理") + five, {}, S::adopted, dedupT0}}, five, std::nullopt},
        {"surfaced only exact", {R{six, {}, S::surfaced, dedupT0}}, u("整理") + six, std::nullopt},
        {"surfaced exact", {R{six, {}, S::surfaced, dedupT0}}, six, S::surfaced},
        {"later exact surfaced overrides containing skipped",
         {R{u("整理") + six, {}, S::skipped, dedupT0}, R{six, {}, S::surfaced, at(1)}}, six, S::surfaced},
        {"earlier exact surfaced, later containing skipped",
         {R{six, {}, S::surfaced, dedupT0}, R{u("整理") + six, {}, S::skipped, at(1)}}, six, S::skipped},
        {"containment never overrides adopted",
         {R{six, {}, S::adopted, dedupT0}, R{u("整理") + six, {}, S::skipped, at(1)}}, six, S::adopted},
        {"emoji count as characters",
         {R{u("👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧"), {}, S::skipped, dedupT0}}, u("x👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧"), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ActionDedupLedger(c.records).suppressionStance(c.query, at(10)), c.expected) << c.name;
}

TEST(ActionDedupLedgerTest, NoteKeepsTheStrongerStanceAndPrunes)
{
    ActionDedupLedger ledger;
    ledger.note(QString(), S::skipped, dedupT0);
    EXPECT_TRUE(ledger.records().isEmpty());

    ledger.note(u("周报"), S::skipped, dedupT0, u("a1"));
    ledger.note(u("周报"), S::surfaced, at(60), u("a2"));
    EXPECT_EQ(ledger.records(), (QList<R>{R{u("周报"), u("a1"), S::skipped, dedupT0}})); // no downgrade, time kept

    ledger.note(u("预算"), S::surfaced, at(1));
    ledger.note(u("预算"), S::skipped, at(2));
    ledger.note(u("复盘"), S::adopted, at(3), u("t1"));
    ledger.note(u("复盘"), S::adopted, at(4));
    EXPECT_EQ(ledger.records(), (QList<R>{R{u("周报"), u("a1"), S::skipped, dedupT0}, R{u("预算"), std::nullopt, S::skipped, at(2)},
                                          R{u("复盘"), std::nullopt, S::adopted, at(4)}}));

    ledger.noteTitle(u("！！"), S::skipped, at(5)); // empty key: nothing, not even pruning
    EXPECT_EQ(ledger.records().size(), 3);

    // Noting far later prunes every expired record.
    ledger.note(u("新的"), S::surfaced, at(30 * 86400));
    EXPECT_EQ(ledger.records(), (QList<R>{R{u("新的"), std::nullopt, S::surfaced, at(30 * 86400)}}));
}

TEST(ActionDedupLedgerTest, MaxRecordsDropsTheOldestAndSorts)
{
    QList<R> records;
    for (int i = 0; i < 512; ++i)
        records.append(R{u("key") + QString::number(i), std::nullopt, S::adopted, at(i)});
    ActionDedupLedger ledger(records);
    // Refresh key0 in place so that the list is no longer in time order, then overflow it.
    ledger.note(u("key0"), S::adopted, at(600));
    EXPECT_EQ(ledger.records().front().key, u("key0")); // replaced in place; no re-sort below the limit
    ledger.note(u("fresh"), S::adopted, at(601));
    ASSERT_EQ(ledger.records().size(), 512);
    EXPECT_EQ(ledger.records().front().key, u("key2"));
    EXPECT_EQ(ledger.records()[ledger.records().size() - 2].key, u("key0"));
    EXPECT_EQ(ledger.records().back().key, u("fresh"));

    ActionDedupLedger::Policy none;
    none.maxRecords = 0;
    ActionDedupLedger empty({}, none);
    empty.note(u("x"), S::skipped, dedupT0);
    EXPECT_TRUE(empty.records().isEmpty());
}

TEST(ActionDedupLedgerTest, ConstructionSortsStablyByTime)
{
    const ActionDedupLedger ledger({R{u("b"), {}, S::adopted, at(5)}, R{u("a"), {}, S::adopted, at(1)}, R{u("c"), {}, S::skipped, at(5)}});
    EXPECT_EQ(ledger.records()[0].key, u("a"));
    EXPECT_EQ(ledger.records()[1].key, u("b"));
    EXPECT_EQ(ledger.records()[2].key, u("c"));
}

TEST(ActionDedupLedgerTest, TaskIdentityBeforeTitle)
{
    const ActionDedupLedger ledger({R{u("发周报给老板"), u("old-1"), S::skipped, dedupT0}, R{u("别的标题"), u("old-2"), S::adopted, at(1)},
                                    R{u("第三个"), std::nullopt, S::skipped, at(2)}});
    const auto resolve = [](const QString& id) { return id.startsWith(u("old-")) ? u("primary") : id; };
    // Both records resolve to the queried task: the last one in list order answers.
    EXPECT_EQ(ledger.suppressionStance(u("primary"), u("完全不同的标题"), at(10), resolve), S::adopted);
    // No record for this task: the title key answers.
    EXPECT_EQ(ledger.suppressionStance(u("other"), u("第三个"), at(10), resolve), S::skipped);
    EXPECT_EQ(ledger.suppressionStance(u("other"), u("无关"), at(10), resolve), std::nullopt);
    EXPECT_EQ(ledger.suppressionStanceFor(u("发 周报 给老板！"), at(10)), S::skipped);
}

TEST(ActionDedupLedgerTest, RecordJson)
{
    const R record{u("周报"), std::nullopt, S::adopted, dedupT0};
    const QJsonObject object = record.toJson(DateEncoding::iso8601);
    EXPECT_FALSE(object.contains(u("taskID")));
    EXPECT_EQ(R::fromJson(object, DateEncoding::iso8601), record);

    QJsonObject withNull = object;
    withNull.insert(u("taskID"), QJsonValue::Null);
    EXPECT_EQ(R::fromJson(withNull, DateEncoding::iso8601).taskID, std::nullopt);

    for (const auto& [key, value] : {std::pair{u("taskID"), QJsonValue(3)}, std::pair{u("stance"), QJsonValue(u("Skipped"))},
                                     std::pair{u("key"), QJsonValue(QJsonValue::Null)}}) {
        QJsonObject bad = object;
        bad.insert(key, value);
        EXPECT_THROW(R::fromJson(bad, DateEncoding::iso8601), DecodeError) << key.toStdString();
    }
}

} // namespace
} // namespace vesk
