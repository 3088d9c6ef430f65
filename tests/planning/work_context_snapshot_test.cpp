#include "core/planning/task_query_service.h"

#include "core/base/json.h"
#include "core/conversation/conversation_draft_task.h"

#include <QCryptographicHash>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace vesk {
namespace work_context_snapshot_test {

using Source = WorkItemReference::Source;

WorkContextItem item(Source source, const QString& id, const QString& title = QStringLiteral("T"),
                     std::optional<QDateTime> date = std::nullopt, const QString& status = QStringLiteral("已计划"))
{
    WorkContextItem i;
    i.ref = WorkItemReference{source, id};
    i.title = title;
    i.date = date;
    i.statusText = status;
    return i;
}

TEST(WorkContextSnapshot, RevisionVectors)
{
    WorkContextSnapshot empty;
    EXPECT_EQ(empty.revision(), "257d79844f5a");

    WorkContextSnapshot one;
    one.todayItems = {item(Source::timeline, QStringLiteral("a"))};
    EXPECT_EQ(one.revision(), "8ab1662c788d");

    // No date reads as -1.0, the same text as one second before 1970.
    WorkContextSnapshot before = one;
    before.todayItems[0].date = QDateTime::fromSecsSinceEpoch(-1, Qt::UTC);
    EXPECT_EQ(before.revision(), "8ab1662c788d");
}

TEST(WorkContextSnapshot, WhatEntersTheRevision)
{
    WorkContextSnapshot base;
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    base.todayItems = {item(Source::timeline, QStringLiteral("a"), QStringLiteral("写周报"), at),
                       item(Source::timeline, QStringLiteral("b"))};
    base.pendingSuggestions = {item(Source::suggestion, QStringLiteral("s"))};
    base.generatedAt = at;
    const QString revision = base.revision();

    using Change = std::function<void(WorkContextSnapshot&)>;
    const std::vector<std::pair<const char*, Change>> unchanged{
        {"detail", [](auto& s) { s.todayItems[0].detail = QStringLiteral("d"); }},
        {"priority", [](auto& s) { s.todayItems[0].priority = 1; s.todayItems[0].prioritySource = QStringLiteral("任务优先级"); }},
        {"deliverable", [](auto& s) { s.todayItems[0].deliverable = QStringLiteral("x"); }},
        {"isScheduled", [](auto& s) { s.todayItems[0].isScheduled = true; }},
        {"generatedAt", [](auto& s) { s.generatedAt = s.generatedAt.addDays(1); }},
    };
    for (const auto& [name, change] : unchanged) {
        WorkContextSnapshot s = base;
        change(s);
        EXPECT_EQ(s.revision(), revision) << name;
    }
    const std::vector<std::pair<const char*, Change>> changed{
        {"title", [](auto& s) { s.todayItems[0].title = QStringLiteral("写月报"); }},
        {"status", [](auto& s) { s.todayItems[0].statusText = QStringLiteral("已完成"); }},
        {"date by a millisecond", [](auto& s) { s.todayItems[0].date = s.todayItems[0].date->addMSecs(1); }},
        {"order", [](auto& s) { s.todayItems.swapItemsAt(0, 1); }},
        {"section", [](auto& s) { s.upcomingItems.append(s.todayItems.takeLast()); }},
    };
    for (const auto& [name, change] : changed) {
        WorkContextSnapshot s = base;
        change(s);
        EXPECT_NE(s.revision(), revision) << name;
    }
}

TEST(WorkContextSnapshot, DateNumbersAreShortestFixedText)
{
    // The revision of one dated today item is the hash of its line with the date spelled so.
    const std::vector<std::pair<qint64, const char*>> cases{
        {1700000000000, "1700000000.0"},
        {1700000000500, "1700000000.5"},
        {1700000000123, "1700000000.123"},
        {0, "0.0"},
        {-1500, "-1.5"},
    };
    for (const auto& [msecs, text] : cases) {
        WorkContextSnapshot dated;
        dated.todayItems = {item(Source::timeline, QStringLiteral("a"), QStringLiteral("T"),
                                 QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC))};
        QByteArray expected = "#today\ntimeline:a|T|" + QByteArray(text) + "|已计划\n";
        for (const char* name : {"history", "upcoming", "suggestions", "drafts", "runs", "unscheduled"})
            expected += QByteArray("#") + name + '\n';
        EXPECT_EQ(dated.revision(), QString::fromLatin1(QCryptographicHash::hash(expected, QCryptographicHash::Sha256).left(6).toHex()))
            << text;
    }
}

// The revision of a large snapshot is the hash of every line as QString::toUtf8() spells it, odd
// texts (a lone surrogate inside or at the end, an emoji) included, however its input is gathered.
TEST(WorkContextSnapshot, RevisionOfALargeSnapshotHashesEachLineAsUtf8)
{
    const QString loneHigh(QChar(0xD83D));
    const QString loneLow(QChar(0xDC4D));
    const QStringList titles{QStringLiteral("季度复盘 👍🏽"), QStringLiteral("前") + loneHigh + QStringLiteral("后"),
                             QStringLiteral("结尾") + loneHigh, loneLow + QStringLiteral("开头"), QString()};
    WorkContextSnapshot large;
    QByteArray expected = "#today\n";
    for (int i = 0; i < 3000; ++i) {
        const QString title = titles.at(i % titles.size()) + QString::number(i);
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(1700000000000 + i * 250, Qt::UTC);
        large.todayItems.append(item(Source::timeline, QStringLiteral("id-%1").arg(i), i % 5 == 4 ? titles.last() : title, at,
                                     i % 2 ? QStringLiteral("进行中") + loneHigh : QString()));
        const WorkContextItem& added = large.todayItems.last();
        QByteArray seconds = QByteArray::number(double(at.toMSecsSinceEpoch()) / 1000.0, 'f', i % 4 == 0 ? 1 : (i % 2 ? 2 : 1));
        expected += "timeline:" + added.ref.id.toUtf8() + '|' + added.title.toUtf8() + '|' + seconds + '|'
                    + added.statusText.toUtf8() + '\n';
    }
    for (const char* name : {"history", "upcoming", "suggestions", "drafts", "runs", "unscheduled"})
        expected += QByteArray("#") + name + '\n';
    ASSERT_GT(expected.size(), 128 * 1024);
    EXPECT_EQ(large.revision(), QString::fromLatin1(QCryptographicHash::hash(expected, QCryptographicHash::Sha256).left(6).toHex()));
}

TEST(WorkContextSnapshot, LookupsAndCounts)
{
    WorkContextSnapshot s;
    s.todayItems = {item(Source::timeline, QStringLiteral("a"), QStringLiteral("today"))};
    s.pendingSuggestions = {item(Source::timeline, QStringLiteral("a"), QStringLiteral("later")),
                            item(Source::suggestion, QStringLiteral("s")), item(Source::suggestion, QStringLiteral("s"))};
    s.unscheduledItems = {item(Source::timeline, QStringLiteral("")), item(Source::timeline, QStringLiteral("u"))};

    EXPECT_EQ(s.item({Source::timeline, QStringLiteral("a")})->title, "today");
    EXPECT_FALSE(s.item({Source::timeline, QStringLiteral("A")}));
    EXPECT_FALSE(s.item({Source::suggestion, QStringLiteral("a")}));
    EXPECT_TRUE(s.item({Source::timeline, QString()}));
    EXPECT_FALSE(s.isValidReference({Source::timeline, QString()}));
    EXPECT_TRUE(s.isValidReference({Source::suggestion, QStringLiteral("s")}));

    EXPECT_EQ(s.totalCount(), 6);
    EXPECT_FALSE(s.isEmpty());
    EXPECT_TRUE(WorkContextSnapshot().isEmpty());
    QStringList titles;
    for (const WorkContextItem& i : s.allItems())
        titles << i.title;
    EXPECT_EQ(titles, (QStringList{"today", "later", "T", "T", "T", "T"}));

    EXPECT_EQ(TaskQueryService::counts(s, 7), (TaskQueryCounts{2, 2, 7, 0}));

    struct Relation {
        enum class Status { proposed, active, rejected } status;
    };
    using St = Relation::Status;
    EXPECT_EQ(TaskQueryService::candidateRelationshipCount(
                  QList<Relation>{{St::proposed}, {St::active}, {St::rejected}, {St::proposed}}),
              2);
}

TEST(WorkContextSnapshot, ScopedToDrafts)
{
    WorkContextSnapshot s;
    s.todayItems = {item(Source::timeline, QStringLiteral("a"))};
    s.sessionDrafts = {item(Source::sessionDraft, QStringLiteral("old"))};
    s.generatedAt = QDateTime::fromSecsSinceEpoch(100, Qt::UTC);

    ConversationDraftTask draft;
    draft.id = QUuid::fromString(QStringLiteral("{3f2504e0-4f89-11d3-9a0c-0305e82c3301}"));
    draft.title = QStringLiteral("写方案");
    draft.scheduledAt = QDateTime::fromSecsSinceEpoch(200, Qt::UTC);
    draft.estimatedMinutes = 30;
    draft.deliverable = QStringLiteral("方案.md");
    const WorkContextSnapshot scoped = s.scoped({draft, draft});
    ASSERT_EQ(scoped.sessionDrafts.size(), 2);
    const WorkContextItem& d = scoped.sessionDrafts.at(0);
    EXPECT_EQ(d.ref, (WorkItemReference{Source::sessionDraft, QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301")}));
    EXPECT_EQ(d.detail, QString());  // present though empty
    EXPECT_EQ(d.statusText, "草案");
    EXPECT_EQ(d.date, draft.scheduledAt);
    EXPECT_EQ(d.deliverable, draft.deliverable);
    EXPECT_FALSE(d.priority);
    EXPECT_FALSE(d.isScheduled);
    EXPECT_EQ(scoped.todayItems, s.todayItems);
    EXPECT_EQ(scoped.generatedAt, s.generatedAt);
    EXPECT_TRUE(s.scoped({}).sessionDrafts.isEmpty());
}

TEST(WorkContextSnapshot, Json)
{
    WorkContextSnapshot s;
    s.todayItems = {item(Source::timeline, QStringLiteral("a"), QStringLiteral("T"), QDateTime::fromSecsSinceEpoch(978307300, Qt::UTC))};
    s.generatedAt = QDateTime::fromSecsSinceEpoch(978307200, Qt::UTC);
    const QJsonObject object = s.toJson();
    EXPECT_EQ(object.keys().size(), 8);
    EXPECT_EQ(object.value("generatedAt").toDouble(), 0.0);
    const WorkContextSnapshot back = WorkContextSnapshot::fromJson(object);
    EXPECT_EQ(back.todayItems, s.todayItems);
    EXPECT_EQ(back.generatedAt, s.generatedAt);

    QJsonObject withoutUnscheduled = object;
    withoutUnscheduled.remove("unscheduledItems");
    EXPECT_TRUE(WorkContextSnapshot::fromJson(withoutUnscheduled).unscheduledItems.isEmpty());
    QJsonObject withoutRuns = object;
    withoutRuns.remove("recentRuns");
    EXPECT_THROW(WorkContextSnapshot::fromJson(withoutRuns), DecodeError);
}

} // namespace work_context_snapshot_test
} // namespace vesk
