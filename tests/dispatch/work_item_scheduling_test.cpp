#include "core/dispatch/work_item_action_coordinator.h"

#include "core/segmentation/app_colors.h"
#include "core/sessions/session_store.h"
#include "timeline/timeline_fixtures.h"

#include "support/kill_test.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <unistd.h>

namespace vesk {
namespace {

using test::at;
using test::planItem;
using ScheduleOutcome = ConversationScheduleResult::Outcome;
using Source = WorkItemReference::Source;
namespace W = WorkItemActionCoordinator;

PendingAction card(const QString& id, const QString& title)
{
    PendingAction c;
    c.id = id;
    c.title = title;
    c.actionType = ActionType::documentation;
    c.priority = 1;
    c.status = ActionStatus::pending;
    return c;
}

ConversationDraftTask draftWith(const QString& title, std::optional<QDateTime> at = std::nullopt)
{
    ConversationDraftTask d;
    d.id = QUuid::createUuid();
    d.title = title;
    d.scheduledAt = at;
    return d;
}

WorkItemReference ref(Source source, const QString& id)
{
    return WorkItemReference{source, id};
}

QString draftID(const ConversationDraftTask& d)
{
    return d.id.toString(QUuid::WithoutBraces);
}

class WorkItemSchedulingTest : public test::TimelineStoreFixture {
protected:
    void SetUp() override
    {
        TimelineStoreFixture::SetUp();
        writePlan({{planItem("a", at(0, 14, 30))}, {}, {}, {}, {}, {}, {}},
                  {[] {
                      TimelineItem u = planItem("u", at(0, 9));
                      u.title = QStringLiteral("Open unscheduled");
                      return u;
                  }()});
        plan = makeStore();
        pool.setMaxThreadCount(2);
        sessions = makeSessions(pool);
        ASSERT_TRUE(sessions);
    }
    std::unique_ptr<SessionStore> makeSessions(QThreadPool& on)
    {
        SessionStore::Dependencies deps;
        deps.dataDirectory = dir.path();
        deps.clock = &clock;
        deps.ledger = ledger;
        deps.pool = &on;
        deps.colors = &colors;
        deps.moveToTrash = [](const QString&, QString*) { return false; };
        auto store = std::make_unique<SessionStore>(deps);
        if (!test::spinUntil([&] { return store->decisionCacheComplete(); }))
            return nullptr;
        return store;
    }
    void TearDown() override
    {
        sessions.reset();
        plan.reset();
        pool.waitForDone();
        TimelineStoreFixture::TearDown();
    }
    ActionStatus statusOf(const QString& id) const
    {
        for (const PendingAction& c : sessions->visiblePendingActions()) {
            if (c.id == id)
                return c.status;
        }
        return ActionStatus::skipped;
    }
    QList<ScheduleOutcome> outcomes(const QList<ConversationScheduleResult>& results) const
    {
        QList<ScheduleOutcome> out;
        for (const auto& r : results)
            out.append(r.outcome);
        return out;
    }

    std::unique_ptr<TimelineStore> plan;
    QThreadPool pool;
    AppColors colors;
    std::unique_ptr<SessionStore> sessions;
};

TEST_F(WorkItemSchedulingTest, AMixedRequestGoesReferenceByReference)
{
    sessions->setCurrentPendingActions({card("s1", "写周报"), [] {
                                            PendingAction done = card("s2", "已处理");
                                            done.status = ActionStatus::skipped;
                                            return done;
                                        }()});
    const ConversationDraftTask timed = draftWith(QStringLiteral("有时间的草案"), at(2, 16, 45));
    const W::DraftsByID drafts{{timed.id, timed}};
    ConversationScheduleRequest request;
    request.refs = {ref(Source::suggestion, "s1"), ref(Source::suggestion, "s2"),  ref(Source::timeline, "a"),
                    ref(Source::execution, "r"),   ref(Source::sessionDraft, draftID(timed)),
                    ref(Source::sessionDraft, "not-a-uuid"), ref(Source::timeline, "missing")};
    request.targetDate = at(1, 8);
    request.hasExplicitDate = true;
    const auto results = W::schedule(request, drafts, *plan, *sessions, clock.now(), test::shanghai);
    ASSERT_EQ(results.size(), 7);
    for (qsizetype i = 0; i < results.size(); ++i)
        EXPECT_EQ(results.at(i).ref, request.refs.at(i));
    const QString timedID = timed.id.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(outcomes(results), (QList<ScheduleOutcome>{ScheduleOutcome::added("s1"), ScheduleOutcome::sourceGone(), ScheduleOutcome::added("a"),
                                                 ScheduleOutcome::failed("执行记录不是待安排任务"), ScheduleOutcome::added(timedID),
                                                 ScheduleOutcome::sourceGone(), ScheduleOutcome::sourceGone()}));
    EXPECT_EQ(statusOf("s1"), ActionStatus::done);
    EXPECT_TRUE(sessions->hasAcceptedDecision("s1"));
    // Only the day was named: the item keeps its clock time on the new day, marked as the user's.
    const TimelineItem moved = *plan->workItem("a");
    EXPECT_EQ(moved.scheduledDate, at(1, 14, 30));
    EXPECT_TRUE(moved.isTimeUserSpecified());
    // The draft's own time moved onto the named day, at that exact clock time.
    const TimelineItem placed = *plan->workItem(timedID);
    EXPECT_EQ(placed.scheduledDate, at(1, 16, 45));
    EXPECT_EQ(placed.source, TimelineItemSource::userInput);
    EXPECT_EQ(placed.sourceTaskName, QStringLiteral("对话草案"));

    // Without a named day or time a plan item stays where it is.
    request.refs = {ref(Source::timeline, "a"), ref(Source::timeline, "a")};
    request.hasExplicitDate = false;
    EXPECT_EQ(outcomes(W::schedule(request, drafts, *plan, *sessions, clock.now(), test::shanghai)),
              (QList<ScheduleOutcome>{ScheduleOutcome::alreadyScheduled("a"), ScheduleOutcome::alreadyScheduled("a")}));
    // Out of the window: refused, the item as it was.
    request.explicitTime = at(30, 9);
    EXPECT_EQ(outcomes(W::schedule(request, drafts, *plan, *sessions, clock.now(), test::shanghai)).first(),
              ScheduleOutcome::failed("目标日期不在可安排范围内"));
    EXPECT_EQ(plan->workItem("a")->scheduledDate, at(1, 14, 30));
    EXPECT_EQ(plan->batchWriteDepth(), 0);
}

TEST_F(WorkItemSchedulingTest, SuggestionsAloneGoThroughOneBatch)
{
    sessions->setCurrentPendingActions({card("n1", "新建议"), card("n2", "另一条"), card("n1", "同号第二张"),
                                        card("merged", "已并入")});
    ledger->record("merged", "a", "test", std::nullopt, std::nullopt, clock.now());
    ConversationScheduleRequest request;
    request.refs = {ref(Source::suggestion, "gone"), ref(Source::suggestion, "n1"), ref(Source::suggestion, "merged"),
                    ref(Source::suggestion, "n2")};
    request.targetDate = at(1, 9);
    request.explicitTime = at(1, 11, 15);
    const auto results = W::schedule(request, {}, *plan, *sessions, clock.now(), test::shanghai);
    EXPECT_EQ(outcomes(results), (QList<ScheduleOutcome>{ScheduleOutcome::sourceGone(), ScheduleOutcome::added("n1"), ScheduleOutcome::alreadyScheduled("a"),
                                                 ScheduleOutcome::added("n2")}));
    EXPECT_EQ(plan->workItem("n1")->title, QStringLiteral("新建议"));  // the first card of that id
    EXPECT_EQ(plan->workItem("n1")->scheduledDate, at(1, 11, 15));
    EXPECT_EQ(plan->workItem("a")->scheduledDate, at(0, 14, 30));  // not moved by the explicit time
    EXPECT_EQ(statusOf("merged"), ActionStatus::done);

    // A day outside the window fails the slots and leaves their cards pending.
    sessions->setCurrentPendingActions({card("late", "太远了")});
    request.refs = {ref(Source::suggestion, "late")};
    request.explicitTime.reset();
    request.targetDate = at(20, 9);
    EXPECT_EQ(outcomes(W::schedule(request, {}, *plan, *sessions, clock.now(), test::shanghai)),
              QList<ScheduleOutcome>{ScheduleOutcome::failed("目标日期不在可安排范围内")});
    EXPECT_EQ(statusOf("late"), ActionStatus::pending);
    EXPECT_FALSE(sessions->hasAcceptedDecision("late"));
}

TEST_F(WorkItemSchedulingTest, NewInstancesAndUnscheduling)
{
    ConversationCreateInstanceRequest create;
    create.title = QStringLiteral("再开一次会");
    create.scheduledAt = at(2, 15, 10);
    const auto made = W::createInstance(create, *plan, clock.now(), test::shanghai);
    ASSERT_EQ(made.outcome.kind, ConversationCreateInstanceResult::Outcome::Case::created);
    const TimelineItem item = *plan->workItem(made.outcome.payload);
    EXPECT_EQ(item.scheduledDate, at(2, 15, 10));
    EXPECT_TRUE(item.isTimeUserSpecified());
    EXPECT_FALSE(item.detail.has_value());
    create.scheduledAt = at(40, 9);
    EXPECT_EQ(W::createInstance(create, *plan, clock.now(), test::shanghai).outcome.payload,
              QStringLiteral("目标日期不在可安排范围内"));

    TimelineItem done = planItem("done", at(0, 17));
    done.status = TimelineItemStatus::done;
    plan->updateItem(done);
    ConversationUnscheduleRequest request;
    request.refs = {ref(Source::timeline, "a"), ref(Source::timeline, "u"), ref(Source::suggestion, "s"),
                    ref(Source::timeline, "nothing")};
    EXPECT_EQ(outcomes(W::unschedule(request, *plan)),
              (QList<ScheduleOutcome>{ScheduleOutcome::unscheduled("a"), ScheduleOutcome::alreadyUnscheduled("u"),
                              ScheduleOutcome::failed("只有已排期的任务可以撤回到待排期；建议请用“采纳”"),
                              ScheduleOutcome::failed("任务不存在或已删除")}));
}

TEST_F(WorkItemSchedulingTest, AdoptionIntoTheUnscheduledList)
{
    const ConversationDraftTask draft = draftWith(QStringLiteral("派出去的草案"), at(3, 10));
    const W::DraftsByID drafts{{draft.id, draft}};
    const QString draftItem = draft.id.toString(QUuid::WithoutBraces).toUpper();
    sessions->setCurrentPendingActions({card("same", "  OPEN unscheduled ")});
    const auto first = W::adoptToUnscheduled({ref(Source::sessionDraft, draftID(draft)), ref(Source::suggestion, "same"),
                                              ref(Source::execution, "r"), ref(Source::timeline, "a")},
                                             drafts, *plan, *sessions, clock.now());
    EXPECT_EQ(outcomes(first), (QList<ScheduleOutcome>{ScheduleOutcome::unscheduled(draftItem), ScheduleOutcome::alreadyUnscheduled("u"),
                                               ScheduleOutcome::failed("执行记录不是待安排任务"), ScheduleOutcome::alreadyScheduled("a")}));
    const TimelineItem adopted = *plan->workItem(draftItem);
    EXPECT_EQ(adopted.sourceTaskName, QStringLiteral("对话草案"));
    EXPECT_EQ(adopted.category, TimelineCategory::routine);
    EXPECT_FALSE(adopted.detail.has_value());
    EXPECT_EQ(ledger->primaryID("same"), QStringLiteral("u"));
    EXPECT_EQ(statusOf("same"), ActionStatus::done);

    // Again: found by the draft's id.
    EXPECT_EQ(outcomes(W::adoptToUnscheduled({ref(Source::sessionDraft, draftID(draft))}, drafts, *plan, *sessions,
                                             clock.now())),
              QList<ScheduleOutcome>{ScheduleOutcome::alreadyUnscheduled(draftItem)});
    // A dispatched draft stands in the plan; a plan reference that exists is left alone.
    EXPECT_TRUE(W::materializeDispatchedDraft(ref(Source::sessionDraft, draftID(draft)), drafts, *plan, *sessions, clock.now()));
    EXPECT_TRUE(W::materializeDispatchedDraft(ref(Source::timeline, "a"), {}, *plan, *sessions, clock.now()));
    EXPECT_FALSE(W::materializeDispatchedDraft(ref(Source::sessionDraft, QUuid::createUuid().toString()), drafts, *plan,
                                               *sessions, clock.now()));
}

// Adopting a suggestion writes the plan on its writer and closes the card in the inbox on another:
// a kill right after finds the task in the plan or the card still open, however late the plan's
// writer is, onto a day and into the unscheduled list alike.
TEST_F(WorkItemSchedulingTest, AKillRightAfterAnAdoptionLosesNothing)
{
    const std::function<void(TimelineStore&, SessionStore&)> adoptions[] = {
        [&](TimelineStore& timeline, SessionStore& store) {
            ConversationScheduleRequest request;
            request.refs = {ref(Source::suggestion, "s1")};
            request.targetDate = at(1, 9);
            request.hasExplicitDate = true;
            W::schedule(request, {}, timeline, store, clock.now(), test::shanghai);
        },
        [&](TimelineStore& timeline, SessionStore& store) {
            W::adoptToUnscheduled({ref(Source::suggestion, "s1")}, {}, timeline, store, clock.now());
        },
    };
    for (size_t k = 0; k < std::size(adoptions); ++k) {
        SCOPED_TRACE(k);
        sessions.reset();
        plan.reset();
        PendingInboxPersistence(dir.filePath(PendingInboxPersistence::fileName))
            .save(SessionStore::snapshotItems({card("s1", "写周报")}));
        test::expectKilledIn([&] {
            QThreadPool childPool;
            auto timeline = makeStore();
            auto store = makeSessions(childPool);
            if (!store)
                ::_exit(1);
            store->rebuildInboxFromSnapshots(7);
            timeline->writer().hold(); // the plan's writer lags behind
            adoptions[k](*timeline, *store);
            if (!store->hasAcceptedDecision("s1"))
                ::_exit(2);
            store->inboxPersistence().flush(); // the card's close is on disk
            test::killNow();
        });
        plan = makeStore();
        sessions = makeSessions(pool);
        ASSERT_TRUE(sessions);
        sessions->rebuildInboxFromSnapshots(7);
        EXPECT_TRUE(plan->workItem("s1") || statusOf("s1") == ActionStatus::pending) << "lost";
        plan->removeStoredItem("s1");
    }
}

TEST(WorkItemClockTransferTest, GapsMoveForwardAndRepeatsTakeTheFirst)
{
    const QTimeZone york(QByteArrayLiteral("America/New_York"));
    // 2026-03-08 02:30 does not exist in New York: 03:00 EDT.
    EXPECT_EQ(W::transferClockTime(2, 30, QDate(2026, 3, 8), york)->toUTC(), QDateTime(QDate(2026, 3, 8), QTime(7, 0), Qt::UTC));
    // 2026-11-01 01:30 exists twice: the first is EDT (UTC-4).
    EXPECT_EQ(W::transferClockTime(1, 30, QDate(2026, 11, 1), york)->toUTC(), QDateTime(QDate(2026, 11, 1), QTime(5, 30), Qt::UTC));
    EXPECT_EQ(W::transferClockTime(9, 0, QDate(2026, 6, 1), york)->toUTC(), QDateTime(QDate(2026, 6, 1), QTime(13, 0), Qt::UTC));
    EXPECT_FALSE(W::transferClockTime(9, 0, QDate(), york).has_value());
}

} // namespace
} // namespace vesk
