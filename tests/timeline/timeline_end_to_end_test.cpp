// An accepted inbox suggestion through the plan: adopted onto its day, edited, completed (settling
// a duplicate suggestion in the inbox), deleted to the recycle bin and restored; a new store
// instance reads the same plan back. The inbox is its own file, as the session store keeps it.

#include "core/inbox/pending_inbox_persistence.h"
#include "core/inbox/suggestion_resolution.h"
#include "core/timeline/timeline_store.h"
#include "timeline/timeline_fixtures.h"

#include <QDir>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::at;
using test::u;

PendingActionsSnapshotItem suggestion(const QString& id, const QString& title, const QDateTime& createdAt)
{
    PendingActionsSnapshotItem item;
    item.id = id;
    item.title = title;
    item.actionType = QStringLiteral("communication");
    item.priority = 1;
    item.detail = u("确认续约条款");
    item.confidence = 0.8;
    item.projectID = QStringLiteral("p-renewal");
    item.status = QStringLiteral("pending");
    item.userEdited = false;
    item.createdAt = createdAt;
    item.lastActivityAt = createdAt;
    return item;
}

// What the work-item actions hand the plan for an accepted suggestion.
TimelineStore::SuggestedItemInput adoptionOf(const PendingActionsSnapshotItem& item, const QDateTime& day)
{
    TimelineStore::SuggestedItemInput input;
    input.id = item.id;
    input.title = item.title;
    input.detail = item.detail;
    input.deliverable = item.deliverable;
    input.category = item.actionType == QStringLiteral("communication") ? TimelineCategory::communication
                                                                        : TimelineCategory::deepWork;
    input.priority = taskPriorityFromRaw(item.priority);
    input.projectID = item.projectID;
    input.recipientName = item.recipientName;
    input.sourceTaskName = item.sourceTaskName;
    input.suggestionConfidence = item.confidence;
    input.acceptanceCriteria = item.acceptanceCriteria;
    input.confirmationNotes = item.confirmationNotes;
    input.targetDate = day;
    return input;
}

class TimelineEndToEndTest : public test::TimelineStoreFixture {
protected:
    void SetUp() override
    {
        TimelineStoreFixture::SetUp();
        inbox = std::make_unique<PendingInboxPersistence>(dir.filePath(PendingInboxPersistence::fileName));
        inbox->save({suggestion(QStringLiteral("s-accepted"), u("跟进客户续约"), at(-1, 16)),
                     suggestion(QStringLiteral("s-duplicate"), u("跟进客户续约"), at(0, 9)),
                     suggestion(QStringLiteral("s-other"), u("整理发票"), at(0, 9))});
    }
    // The session store's side of the plan callbacks: a created or completed plan item settles the
    // pending suggestions that ask for the same work.
    void settleSuggestions(const TimelineItem& item)
    {
        QList<PendingActionsSnapshotItem> items = *inbox->load();
        QList<SuggestionResolution::Candidate> candidates;
        for (const PendingActionsSnapshotItem& pending : std::as_const(items)) {
            if (pending.status == QStringLiteral("pending"))
                candidates.append({pending.id, pending.title, pending.detail, pending.deliverable, pending.projectID,
                                   pending.recipientName, pending.createdAt, false});
        }
        const QStringList settled =
            SuggestionResolution::matchingSuggestionIDs(candidates, item.identityFields(), item.createdAt, clock.now());
        for (PendingActionsSnapshotItem& pending : items) {
            if (settled.contains(pending.id)) {
                pending = pending.withStatus(QStringLiteral("done"));
                ledger->record(pending.id, item.id, QStringLiteral("resolution"), pending.title, pending.detail, clock.now());
            }
        }
        inbox->save(items);
    }
    QString statusOf(const QString& id)
    {
        const QList<PendingActionsSnapshotItem> items = inbox->load().value_or(QList<PendingActionsSnapshotItem>());
        for (const PendingActionsSnapshotItem& item : items) {
            if (item.id == id)
                return item.status;
        }
        return {};
    }

    std::unique_ptr<PendingInboxPersistence> inbox;
};

TEST_F(TimelineEndToEndTest, AnAcceptedSuggestionLivesThroughThePlan)
{
    writePlan({{}}); // a plan of an empty window: no demo items
    auto store = makeStore();
    store->onTaskCompleted = [&](const TimelineItem& item) {
        completed.append(item.id);
        settleSuggestions(item);
    };

    // Accept: the suggestion leaves the inbox and becomes a plan item tomorrow at a free time.
    QList<PendingActionsSnapshotItem> items = *inbox->load();
    const PendingActionsSnapshotItem accepted = items.first();
    items.first() = accepted.withStatus(QStringLiteral("done"));
    inbox->save(items);
    const auto outcomes = store->addSuggestedItems({adoptionOf(accepted, at(1, 0))});
    ASSERT_EQ(outcomes.first().kind, TimelineStore::SuggestedItemOutcome::Kind::created);
    ASSERT_EQ(store->days()[1].items.size(), 1);
    EXPECT_EQ(store->days()[1].items.first().scheduledDate, at(1, 9));
    EXPECT_EQ(confirmed, QStringList{QStringLiteral("s-accepted")});

    // Edit: the user rewrites the note and moves it to the afternoon.
    TimelineItem edited = *store->workItem(QStringLiteral("s-accepted"));
    edited.detail = u("先确认 A 公司的续约条款");
    edited.contentIsUserEdited = true;
    edited.scheduledDate = at(1, 15);
    edited.timeIsUserSpecified = true;
    store->updateItem(edited);
    EXPECT_EQ(store->storedItem(QStringLiteral("s-accepted"))->scheduledDate, at(1, 15));

    // Complete: the duplicate suggestion in the inbox is settled by the finished item.
    store->markItemDone(QStringLiteral("s-accepted"));
    EXPECT_EQ(completed, QStringList{QStringLiteral("s-accepted")});
    EXPECT_EQ(statusOf(QStringLiteral("s-duplicate")), QStringLiteral("done"));
    EXPECT_EQ(statusOf(QStringLiteral("s-other")), QStringLiteral("pending"));
    EXPECT_EQ(store->workItem(QStringLiteral("s-duplicate"))->id, QStringLiteral("s-accepted"));

    // Delete to the recycle bin, then restore.
    EXPECT_TRUE(store->softDeleteItem(QStringLiteral("s-accepted")));
    EXPECT_FALSE(store->workItem(QStringLiteral("s-accepted")));
    EXPECT_EQ(deleted, QStringList{QStringLiteral("s-accepted")});
    EXPECT_TRUE(store->restoreDeletedItem(QStringLiteral("s-accepted")));
    const TimelineItem restored = *store->storedItem(QStringLiteral("s-accepted"));
    EXPECT_EQ(restored.status, TimelineItemStatus::done);
    EXPECT_EQ(restored.detail, u("先确认 A 公司的续约条款"));
    EXPECT_EQ(restored.scheduledDate, at(1, 15));

    // A new instance reads the same plan.
    const QList<TimelineItem> before = store->allStoredItems();
    const QList<TimelineDay> days = store->days();
    store.reset();
    auto reopened = makeStore();
    EXPECT_EQ(reopened->allStoredItems(), before);
    EXPECT_EQ(reopened->days(), days);
    EXPECT_EQ(test::fileMode(path(TimelinePersistence::fileName)), 0600);
    EXPECT_EQ(test::fileMode(path(DeletedTimelineItemStore::fileName)), 0600);
    // Accepting the same suggestion again finds it on the plan.
    EXPECT_EQ(reopened->addSuggestedItems({adoptionOf(accepted, at(2, 0))}).first(),
              TimelineStore::SuggestedItemOutcome::alreadyExists(QStringLiteral("s-accepted")));
}

} // namespace
} // namespace vesk
