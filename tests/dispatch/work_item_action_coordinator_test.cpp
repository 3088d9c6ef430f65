#include "core/dispatch/work_item_action_coordinator.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(WorkItemActionCoordinatorTest, SuggestionInputCarriesTheCardOntoTheDay)
{
    PendingAction card;
    card.id = QStringLiteral("card-1");
    card.title = QStringLiteral("写周报");
    card.detail = QStringLiteral("细节");
    card.deliverable = QStringLiteral("一份周报");
    card.sourceTaskName = QStringLiteral("周报");
    card.projectID = QStringLiteral("p");
    card.recipientName = QStringLiteral("王经理");
    card.confidence = 0.7;
    card.acceptanceCriteria = QStringList{QStringLiteral("发出")};
    card.confirmationNotes = QStringList{QStringLiteral("发给谁")};
    const QDateTime day(QDate(2026, 3, 12), QTime(9, 0));

    struct Case {
        ActionType type;
        qint64 priority;
        TimelineCategory category;
        std::optional<TaskPriority> mapped;
    };
    const Case cases[] = {
        {ActionType::communication, 1, TimelineCategory::communication, TaskPriority::high},
        {ActionType::documentation, 2, TimelineCategory::review, TaskPriority::medium},
        {ActionType::action, 3, TimelineCategory::routine, TaskPriority::low},
        {ActionType::attention, 0, TimelineCategory::routine, std::nullopt},
        {ActionType::meeting, 4, TimelineCategory::communication, std::nullopt},
    };
    for (const Case& c : cases) {
        card.actionType = c.type;
        card.priority = c.priority;
        const TimelineStore::SuggestedItemInput input = WorkItemActionCoordinator::suggestionInput(card, day);
        EXPECT_EQ(input.category, c.category) << toRaw(c.type).toStdString();
        EXPECT_EQ(input.priority, c.mapped) << c.priority;
        EXPECT_EQ(input.id, card.id);
        EXPECT_EQ(input.title, card.title);
        EXPECT_EQ(input.detail, card.detail);
        EXPECT_EQ(input.deliverable, card.deliverable);
        EXPECT_EQ(input.projectID, card.projectID);
        EXPECT_EQ(input.recipientName, card.recipientName);
        EXPECT_EQ(input.sourceTaskName, card.sourceTaskName);
        EXPECT_EQ(input.suggestionConfidence, 0.7);
        EXPECT_EQ(input.acceptanceCriteria, card.acceptanceCriteria);
        EXPECT_EQ(input.confirmationNotes, card.confirmationNotes);
        EXPECT_FALSE(input.explicitNewInstance);
        EXPECT_EQ(input.targetDate, day);
    }
}

} // namespace
} // namespace vesk
