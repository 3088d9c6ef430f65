// The context brief the application hands every chat prompt: which plan items and drafts it
// lists, in which order, and how each is described.
#include "app/app_conversation_wiring.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace vesk {
namespace {

TimelineItem planItem(const QString& title, const QDateTime& at, TimelineItemStatus status = TimelineItemStatus::planned,
                      TimelineItemSource source = TimelineItemSource::userInput, std::optional<int> minutes = std::nullopt)
{
    TimelineItem item;
    item.id = title;
    item.title = title;
    item.scheduledDate = at;
    item.status = status;
    item.source = source;
    item.estimatedMinutes = minutes;
    item.category = TimelineCategory::deepWork;
    return item;
}

TEST(ConversationContextBriefWiringTest, ListsTheEarliestOpenItemsAndTheWaitingDraftsOfOpenConversations)
{
    const QDateTime base(QDate(2026, 3, 10), QTime(8, 0), QTimeZone::utc());
    TimelineDay today;
    TimelineDay tomorrow;
    // Fifteen open items across two days, stored out of order, and an earlier finished one.
    for (int i = 14; i >= 0; --i)
        (i % 2 ? tomorrow : today).items.append(planItem(QStringLiteral("任务%1").arg(i, 2, 10, QLatin1Char('0')), base.addSecs(i * 600)));
    today.items.append(planItem(QStringLiteral("已完成"), base.addSecs(-600), TimelineItemStatus::done));
    today.items.append(planItem(QStringLiteral("日历会议"), base.addSecs(-300), TimelineItemStatus::active, TimelineItemSource::calendar));
    today.items.append(planItem(QStringLiteral("模型推断"), base.addSecs(-200), TimelineItemStatus::planned,
                                TimelineItemSource::aiInferred, 90));

    ConversationDraftTask scheduled;
    scheduled.id = QUuid::createUuid();
    scheduled.title = QStringLiteral("已排的草案");
    scheduled.scheduledAt = base;
    scheduled.estimatedMinutes = 30;
    ConversationDraftTask open;
    open.id = QUuid::createUuid();
    open.title = QStringLiteral("未排的草案");
    open.estimatedMinutes = 0;
    ConversationDraftTask archivedOnly;
    archivedOnly.id = QUuid::createUuid();
    archivedOnly.title = QStringLiteral("归档里的草案");
    const QHash<QUuid, ConversationDraftTask> drafts{{scheduled.id, scheduled}, {open.id, open}, {archivedOnly.id, archivedOnly}};
    ConversationSession first;
    first.id = QUuid::createUuid();
    first.draftTaskIDs = {scheduled.id, QUuid::createUuid(), open.id};
    ConversationSession second;
    second.id = QUuid::createUuid();
    second.draftTaskIDs = {open.id};
    ConversationSession archived;
    archived.id = QUuid::createUuid();
    archived.archivedAt = base;
    archived.draftTaskIDs = {archivedOnly.id};

    const QString brief = conversationContextBrief({today, tomorrow}, {first, second, archived}, drafts);
    const QStringList lines = brief.split(QLatin1Char('\n'));
    EXPECT_FALSE(brief.contains(QStringLiteral("已完成")));
    EXPECT_TRUE(lines.contains(QStringLiteral("- 日历会议；状态：active"))) << brief.toStdString();
    // A model-inferred item whose duration the user never set shows its category's default.
    EXPECT_TRUE(lines.contains(QStringLiteral("- 模型推断；状态：planned；预计：45 分钟"))) << brief.toStdString();
    // Twelve items, the earliest first: the two above and the first ten of the fifteen.
    EXPECT_TRUE(brief.contains(QStringLiteral("任务09")));
    EXPECT_FALSE(brief.contains(QStringLiteral("任务10")));
    EXPECT_LT(brief.indexOf(QStringLiteral("日历会议")), brief.indexOf(QStringLiteral("任务00")));
    EXPECT_LT(brief.indexOf(QStringLiteral("任务00")), brief.indexOf(QStringLiteral("任务01")));
    EXPECT_TRUE(lines.contains(QStringLiteral("- 已排的草案；状态：已排期；预计：30 分钟")));
    EXPECT_TRUE(lines.contains(QStringLiteral("- 未排的草案；状态：未排期")));
    EXPECT_EQ(brief.count(QStringLiteral("未排的草案")), 1) << "a draft in two conversations is listed once";
    EXPECT_FALSE(brief.contains(QStringLiteral("归档里的草案")));

    EXPECT_TRUE(conversationContextBrief({}, {first}, {}).isEmpty());
}

} // namespace
} // namespace vesk
