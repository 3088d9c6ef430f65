// An accepted inbox suggestion through the plan, with the session store wired to the plan store's
// callbacks as the application hub wires them: the suggestion is adopted onto its day, edited,
// completed (settling a duplicate suggestion of the inbox), deleted to the recycle bin and
// restored; a new plan store reads the same plan back, and the inbox file keeps the decisions.

#include "core/segmentation/app_colors.h"
#include "core/sessions/session_store.h"
#include "core/timeline/timeline_store.h"
#include "timeline/timeline_fixtures.h"

#include <QThreadPool>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::at;
using test::u;

PendingAction card(const char* id, const char* title, const QDateTime& createdAt)
{
    PendingAction action;
    action.id = QString::fromLatin1(id);
    action.title = u(title);
    action.actionType = ActionType::communication;
    action.priority = 1;
    action.detail = u("确认续约条款，发出合同");
    action.deliverable = u("续约合同");
    action.confidence = 0.8;
    action.projectID = QStringLiteral("p-renewal");
    action.createdAt = createdAt;
    action.lastActivityAt = createdAt;
    return action;
}

// What the work-item actions hand the plan for an accepted suggestion.
TimelineStore::SuggestedItemInput adoptionOf(const PendingAction& action, const QDateTime& day)
{
    TimelineStore::SuggestedItemInput input;
    input.id = action.id;
    input.title = action.title;
    input.detail = action.detail;
    input.deliverable = action.deliverable;
    input.category = action.actionType == ActionType::communication ? TimelineCategory::communication
                                                                    : TimelineCategory::deepWork;
    input.priority = taskPriorityFromRaw(action.priority);
    input.projectID = action.projectID;
    input.recipientName = action.recipientName;
    input.sourceTaskName = action.sourceTaskName;
    input.suggestionConfidence = double(action.confidence);
    input.acceptanceCriteria = action.acceptanceCriteria;
    input.confirmationNotes = action.confirmationNotes;
    input.targetDate = day;
    return input;
}

class TimelineEndToEndTest : public test::TimelineStoreFixture {
protected:
    void SetUp() override
    {
        TimelineStoreFixture::SetUp();
        pool.setMaxThreadCount(2);
        SessionStore::Dependencies deps;
        deps.dataDirectory = dir.path();
        deps.clock = &clock;
        deps.ledger = ledger;
        deps.pool = &pool;
        deps.colors = &colors;
        deps.moveToTrash = [](const QString&, QString*) { return false; };
        sessions = std::make_unique<SessionStore>(deps);
        ASSERT_TRUE(test::spinUntil([&] { return sessions->decisionCacheComplete(); }));
    }
    void TearDown() override
    {
        sessions.reset();
        pool.waitForDone();
        TimelineStoreFixture::TearDown();
    }
    // The plan store as the application hub wires it to the session store.
    std::unique_ptr<TimelineStore> wiredPlan()
    {
        auto plan = makeStore();
        plan->onTaskCreated = [this](const TimelineItem& item) {
            created.append(item.id);
            sessions->resolveSuggestions(item, false, clock.now());
        };
        plan->onTaskCompleted = [this](const TimelineItem& item) {
            completed.append(item.id);
            sessions->resolveSuggestions(item, true, clock.now());
        };
        sessions->scheduledTaskIDs = [raw = plan.get()] { return raw->allItemIDs(); };
        return plan;
    }
    std::optional<PendingAction> inboxCard(const QString& id) const
    {
        for (const PendingAction& action : sessions->currentPendingActions()) {
            if (action.id == id)
                return action;
        }
        return std::nullopt;
    }
    QString storedStatus(const QString& id)
    {
        const QList<PendingActionsSnapshotItem> items =
            sessions->inboxPersistence().load().value_or(QList<PendingActionsSnapshotItem>());
        for (const PendingActionsSnapshotItem& item : items) {
            if (item.id == id)
                return item.status;
        }
        return {};
    }

    QThreadPool pool;
    AppColors colors;
    std::unique_ptr<SessionStore> sessions;
};

TEST_F(TimelineEndToEndTest, AnAcceptedSuggestionLivesThroughThePlan)
{
    writePlan({{}}); // a stored plan with an empty window: no demo items
    auto plan = wiredPlan();
    sessions->setCurrentPendingActions({card("s-accepted", "跟进客户续约", at(-1, 16)),
                                        card("s-duplicate", "跟进客户续约", at(0, 9)),
                                        card("s-other", "整理发票", at(0, 9))});
    sessions->persistCurrentAnalysis();
    ASSERT_EQ(storedStatus(QStringLiteral("s-accepted")), QStringLiteral("pending"));

    // Accept: the user's decision is logged, the card leaves the open inbox, and the suggestion
    // becomes a plan item tomorrow at a free time.
    const PendingAction accepted = *inboxCard(QStringLiteral("s-accepted"));
    sessions->updatePendingActionStatus(accepted.id, ActionStatus::done, QStringLiteral("user"));
    sessions->recordDecision({QStringLiteral("d-1"), accepted.id, accepted.title, accepted.actionType,
                              DecisionType::accepted, clock.now(), std::nullopt});
    const auto outcomes = plan->addSuggestedItems({adoptionOf(accepted, at(1, 0))});
    ASSERT_EQ(outcomes.first().kind, TimelineStore::SuggestedItemOutcome::Kind::created);
    ASSERT_EQ(plan->days()[1].items.size(), 1);
    EXPECT_EQ(plan->days()[1].items.first().scheduledDate, at(1, 9));
    EXPECT_EQ(confirmed, QStringList{QStringLiteral("s-accepted")});
    EXPECT_TRUE(sessions->hasAcceptedDecision(accepted.id));
    EXPECT_TRUE(sessions->scheduledTaskIDs().contains(accepted.id));

    // Edit: a new note and an afternoon start the user fixed.
    TimelineItem edited = *plan->workItem(QStringLiteral("s-accepted"));
    edited.detail = u("先确认 A 公司的续约条款");
    edited.contentIsUserEdited = true;
    edited.scheduledDate = at(1, 15);
    edited.timeIsUserSpecified = true;
    plan->updateItem(edited);
    EXPECT_EQ(plan->storedItem(QStringLiteral("s-accepted"))->scheduledDate, at(1, 15));

    // Complete: the session store settles the duplicate suggestion with the finished item.
    EXPECT_TRUE(plan->markItemDone(QStringLiteral("s-accepted")));
    EXPECT_EQ(completed, QStringList{QStringLiteral("s-accepted")});
    EXPECT_EQ(inboxCard(QStringLiteral("s-duplicate"))->status, ActionStatus::done);
    EXPECT_EQ(inboxCard(QStringLiteral("s-other"))->status, ActionStatus::pending);
    EXPECT_EQ(storedStatus(QStringLiteral("s-duplicate")), QStringLiteral("done"));
    EXPECT_EQ(storedStatus(QStringLiteral("s-accepted")), QStringLiteral("done"));
    EXPECT_EQ(plan->workItem(QStringLiteral("s-duplicate"))->id, QStringLiteral("s-accepted"));

    // Delete to the recycle bin, then restore.
    EXPECT_TRUE(plan->softDeleteItem(QStringLiteral("s-accepted")));
    EXPECT_FALSE(plan->workItem(QStringLiteral("s-accepted")));
    EXPECT_EQ(deleted, QStringList{QStringLiteral("s-accepted")});
    EXPECT_TRUE(plan->restoreDeletedItem(QStringLiteral("s-accepted")));
    const TimelineItem restored = *plan->storedItem(QStringLiteral("s-accepted"));
    EXPECT_EQ(restored.status, TimelineItemStatus::done);
    EXPECT_EQ(restored.detail, u("先确认 A 公司的续约条款"));
    EXPECT_EQ(restored.scheduledDate, at(1, 15));

    // A new plan store reads the same plan; accepting the suggestion again finds it there.
    const QList<TimelineItem> before = plan->allStoredItems();
    const QList<TimelineDay> days = plan->days();
    sessions->scheduledTaskIDs = nullptr;
    plan.reset();
    auto reopened = wiredPlan();
    EXPECT_EQ(reopened->allStoredItems(), before);
    EXPECT_EQ(reopened->days(), days);
    EXPECT_EQ(test::fileMode(path(TimelinePersistence::fileName)), 0600);
    EXPECT_EQ(test::fileMode(path(DeletedTimelineItemStore::fileName)), 0600);
    EXPECT_EQ(reopened->addSuggestedItems({adoptionOf(accepted, at(2, 0))}).first(),
              TimelineStore::SuggestedItemOutcome::alreadyExists(QStringLiteral("s-accepted")));
    EXPECT_EQ(reopened->addSuggestedItems({adoptionOf(*inboxCard(QStringLiteral("s-duplicate")), at(2, 0))}).first(),
              TimelineStore::SuggestedItemOutcome::alreadyExists(QStringLiteral("s-accepted")));
}

} // namespace
} // namespace vesk
