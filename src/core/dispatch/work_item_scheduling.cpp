// Scheduling, unscheduling and adopting work items for the chat and the state hub.
#include "core/dispatch/work_item_action_coordinator.h"

#include "core/config/l10n.h"
#include "core/identity/task_merge_ledger.h"
#include "core/segmentation/suggestion_decision.h"
#include "core/sessions/session_store.h"

#include <QTimeZone>

namespace vesk::WorkItemActionCoordinator {

namespace {

using ScheduleOutcome = ConversationScheduleResult::Outcome;
using ReferenceSource = WorkItemReference::Source;

const QString kOutOfWindow = QStringLiteral("目标日期不在可安排范围内");
const QString kExecutionNotPlannable = QStringLiteral("执行记录不是待安排任务");
const QString kDraftSourceName = QStringLiteral("对话草案");

// Closes the batch-write scopes in the order the stores expect, on every return.
class SchedulingBatch {
public:
    SchedulingBatch(TimelineStore& timeline, SessionStore& sessions)
        : timeline_(timeline)
        , sessions_(sessions)
    {
        timeline_.beginBatchWrites();
        sessions_.beginBatchWrites();
    }
    ~SchedulingBatch()
    {
        sessions_.endBatchWrites();
        timeline_.endBatchWrites();
    }
    SchedulingBatch(const SchedulingBatch&) = delete;
    SchedulingBatch& operator=(const SchedulingBatch&) = delete;

private:
    TimelineStore& timeline_;
    SessionStore& sessions_;
};

std::optional<PendingAction> pendingCardWithID(const SessionStore& sessions, const QString& id)
{
    for (const PendingAction& card : sessions.visiblePendingActions()) {
        if (card.id == id && card.status == ActionStatus::pending)
            return card;
    }
    return std::nullopt;
}

std::optional<ConversationDraftTask> draftWithID(const DraftsByID& drafts, const QString& id)
{
    const QUuid uuid(id);
    if (uuid.isNull())
        return std::nullopt;
    const auto it = drafts.constFind(uuid);
    if (it == drafts.cend())
        return std::nullopt;
    return *it;
}

// An item created a moment ago under exactly this id, on a day of the window.
std::optional<TimelineItem> dayItemWithID(const QString& id, const TimelineStore& timeline)
{
    for (const TimelineDay& day : timeline.days()) {
        for (const TimelineItem& item : day.items) {
            if (item.id == id)
                return item;
        }
    }
    return std::nullopt;
}

// The hour and minute of `source` in the zone, 09:00 without one.
std::pair<int, int> clockOfDate(const std::optional<QDateTime>& source, const QTimeZone& zone)
{
    if (!source || !source->isValid())
        return {9, 0};
    const QTime time = source->toTimeZone(zone).time();
    return {time.hour(), time.minute()};
}

std::optional<QDateTime> transferClockOnto(const std::optional<QDateTime>& clockSource, const QDateTime& day,
                                      const QTimeZone& zone)
{
    const auto [hour, minute] = clockOfDate(clockSource, zone);
    return transferClockTime(hour, minute, day.toTimeZone(zone).date(), zone);
}

// ScheduleOutcome for an item that now stands for the task: in the unscheduled list or on a day.
ScheduleOutcome standingOutcome(const TimelineStore& timeline, const QString& itemID)
{
    return timeline.isUnscheduled(itemID) ? ScheduleOutcome::alreadyUnscheduled(itemID) : ScheduleOutcome::alreadyScheduled(itemID);
}

// The item takes the clock time of `clockSource` on its own day, set by the user.
void pinClockTime(TimelineStore& timeline, const QString& itemID, const QDateTime& clockSource, const QTimeZone& zone)
{
    std::optional<TimelineItem> item = dayItemWithID(itemID, timeline);
    if (!item)
        return;
    const auto pinned = transferClockOnto(clockSource, item->scheduledDate, zone);
    if (!pinned)
        return;
    item->scheduledDate = *pinned;
    item->timeIsUserSpecified = true;
    item->source = TimelineItemSource::userInput;
    timeline.updateItem(*item);
}

void takeExplicitTime(TimelineStore& timeline, const QString& itemID, const QDateTime& time)
{
    std::optional<TimelineItem> item = timeline.workItem(itemID);
    if (!item)
        return;
    item->scheduledDate = time;
    item->timeIsUserSpecified = true;
    timeline.updateItem(*item);
}

TimelineStore::SuggestedItemInput draftPlanInput(const ConversationDraftTask& draft, const QDateTime& on)
{
    TimelineStore::SuggestedItemInput input;
    input.id = draft.id.toString(QUuid::WithoutBraces).toUpper();
    input.title = draft.title;
    if (!draft.detail.isEmpty())
        input.detail = draft.detail;
    input.category = TimelineCategory::routine;
    input.sourceTaskName = kDraftSourceName;
    input.explicitNewInstance = false;
    input.targetDate = draft.scheduledAt.value_or(on);
    return input;
}

enum class DraftAddKind { added, alreadyScheduled, outOfWindow };

std::pair<DraftAddKind, QString> addDraftToDay(const ConversationDraftTask& draft, const QDateTime& on, TimelineStore& timeline,
                                          const QTimeZone& zone)
{
    const QList<TimelineStore::SuggestedItemOutcome> outcomes = timeline.addSuggestedItems({draftPlanInput(draft, on)});
    if (outcomes.isEmpty())
        return {DraftAddKind::outOfWindow, {}};
    const auto& outcome = outcomes.first();
    switch (outcome.kind) {
    case TimelineStore::SuggestedItemOutcome::Kind::created:
        if (draft.scheduledAt)
            pinClockTime(timeline, outcome.itemID, *draft.scheduledAt, zone);
        return {DraftAddKind::added, outcome.itemID};
    case TimelineStore::SuggestedItemOutcome::Kind::alreadyExists: return {DraftAddKind::alreadyScheduled, outcome.itemID};
    case TimelineStore::SuggestedItemOutcome::Kind::dayOutOfWindow: break;
    }
    return {DraftAddKind::outOfWindow, {}};
}

void acceptCard(const PendingAction& card, SessionStore& sessions, const QDateTime& now)
{
    markAccepted(card, sessions, now);
}

TimelineStore::UnscheduledItemInput unscheduledFromCard(const PendingAction& card)
{
    const TimelineStore::SuggestedItemInput mapped = suggestionInput(card, QDateTime());
    TimelineStore::UnscheduledItemInput input;
    input.id = card.id;
    input.title = card.title;
    input.detail = card.detail;
    input.deliverable = card.deliverable;
    input.category = mapped.category;
    input.priority = mapped.priority;
    input.projectID = card.projectID;
    input.recipientName = card.recipientName;
    input.sourceTaskName = card.sourceTaskName;
    input.confidence = card.confidence;
    input.acceptanceCriteria = card.acceptanceCriteria;
    input.confirmationNotes = card.confirmationNotes;
    return input;
}

TimelineStore::UnscheduledItemInput unscheduledFromDraft(const ConversationDraftTask& draft)
{
    TimelineStore::UnscheduledItemInput input;
    input.id = draft.id.toString(QUuid::WithoutBraces).toUpper();
    input.title = draft.title;
    if (!draft.detail.isEmpty())
        input.detail = draft.detail;
    input.category = TimelineCategory::routine;
    input.sourceTaskName = kDraftSourceName;
    return input;
}

ScheduleOutcome scheduleOne(const ConversationScheduleRequest& request, const WorkItemReference& reference,
                    const DraftsByID& drafts, TimelineStore& timeline, SessionStore& sessions, const QDateTime& now,
                    const QTimeZone& zone)
{
    const std::shared_ptr<TaskMergeLedger> ledger = timeline.ledger();
    const QString primary = ledger->primaryID(reference.id);
    switch (reference.source) {
    case ReferenceSource::execution: return ScheduleOutcome::failed(kExecutionNotPlannable);
    case ReferenceSource::sessionDraft: {
        std::optional<ConversationDraftTask> draft = draftWithID(drafts, primary);
        if (!draft)
            return ScheduleOutcome::sourceGone();
        if (request.explicitTime)
            draft->scheduledAt = request.explicitTime;
        else if (request.hasExplicitDate)
            draft->scheduledAt = transferClockOnto(draft->scheduledAt, request.targetDate, zone);
        const auto [kind, itemID] = addDraftToDay(*draft, request.targetDate, timeline, zone);
        switch (kind) {
        case DraftAddKind::added: return ScheduleOutcome::added(itemID);
        case DraftAddKind::alreadyScheduled: return ScheduleOutcome::alreadyScheduled(itemID);
        case DraftAddKind::outOfWindow: break;
        }
        return ScheduleOutcome::failed(kOutOfWindow);
    }
    case ReferenceSource::suggestion: {
        if (const auto item = timeline.workItem(primary)) {
            completeAdoption(reference.id, primary, item->id, sessions, timeline, now);
            return ScheduleOutcome::alreadyScheduled(item->id);
        }
        const std::optional<PendingAction> card = pendingCardWithID(sessions, primary);
        if (!card)
            return ScheduleOutcome::sourceGone();
        const auto outcomes = timeline.addSuggestedItems({suggestionInput(*card, request.targetDate)});
        if (outcomes.isEmpty() || outcomes.first().kind == TimelineStore::SuggestedItemOutcome::Kind::dayOutOfWindow)
            return ScheduleOutcome::failed(kOutOfWindow);
        acceptCard(*card, sessions, now);
        const QString itemID = outcomes.first().itemID;
        if (request.explicitTime)
            takeExplicitTime(timeline, itemID, *request.explicitTime);
        return outcomes.first().kind == TimelineStore::SuggestedItemOutcome::Kind::created ? ScheduleOutcome::added(itemID)
                                                                                          : ScheduleOutcome::alreadyScheduled(itemID);
    }
    case ReferenceSource::timeline: {
        if (timeline.isUnscheduled(primary)) {
            const auto moved = timeline.scheduleUnscheduled(primary, request.targetDate, request.explicitTime);
            switch (moved.kind) {
            case TimelineStore::ScheduleFromUnscheduledOutcome::Kind::scheduled: return ScheduleOutcome::added(moved.itemID);
            case TimelineStore::ScheduleFromUnscheduledOutcome::Kind::dayOutOfWindow: return ScheduleOutcome::failed(kOutOfWindow);
            case TimelineStore::ScheduleFromUnscheduledOutcome::Kind::notFound: return ScheduleOutcome::sourceGone();
            }
            return ScheduleOutcome::sourceGone();
        }
        std::optional<TimelineItem> item = timeline.workItem(primary);
        if (!item)
            return ScheduleOutcome::sourceGone();
        if (!request.hasExplicitDate && !request.explicitTime)
            return ScheduleOutcome::alreadyScheduled(item->id);
        QDateTime when;
        if (request.explicitTime)
            when = *request.explicitTime;
        else
            when = transferClockOnto(item->scheduledDate, request.targetDate, zone).value_or(request.targetDate);
        const QDate day = when.toTimeZone(zone).date();
        bool inWindow = false;
        for (const TimelineDay& d : timeline.days()) {
            if (d.date.toTimeZone(zone).date() == day) {
                inWindow = true;
                break;
            }
        }
        if (!inWindow)
            return ScheduleOutcome::failed(kOutOfWindow);
        item->scheduledDate = when;
        item->timeIsUserSpecified = true;
        timeline.updateItem(*item);
        return ScheduleOutcome::added(item->id);
    }
    }
    return ScheduleOutcome::sourceGone();
}

ScheduleOutcome adoptOne(const WorkItemReference& reference, const DraftsByID& drafts, TimelineStore& timeline,
                 SessionStore& sessions, const QDateTime& now)
{
    const std::shared_ptr<TaskMergeLedger> ledger = timeline.ledger();
    const QString primary = ledger->primaryID(reference.id);
    switch (reference.source) {
    case ReferenceSource::timeline: {
        const auto item = timeline.workItem(primary);
        return item ? standingOutcome(timeline, item->id) : ScheduleOutcome::sourceGone();
    }
    case ReferenceSource::suggestion: {
        if (const auto item = timeline.workItem(primary)) {
            completeAdoption(reference.id, primary, item->id, sessions, timeline, now);
            return standingOutcome(timeline, item->id);
        }
        const std::optional<PendingAction> card = pendingCardWithID(sessions, primary);
        if (!card)
            return ScheduleOutcome::sourceGone();
        const auto added = timeline.addUnscheduledItem(unscheduledFromCard(*card));
        acceptCard(*card, sessions, now);
        return added.alreadyExisted ? standingOutcome(timeline, added.itemID) : ScheduleOutcome::unscheduled(added.itemID);
    }
    case ReferenceSource::sessionDraft: {
        const std::optional<ConversationDraftTask> draft = draftWithID(drafts, primary);
        if (!draft)
            return ScheduleOutcome::sourceGone();
        const auto added = timeline.addUnscheduledItem(unscheduledFromDraft(*draft));
        return added.alreadyExisted ? standingOutcome(timeline, added.itemID) : ScheduleOutcome::unscheduled(added.itemID);
    }
    case ReferenceSource::execution: return ScheduleOutcome::failed(kExecutionNotPlannable);
    }
    return ScheduleOutcome::sourceGone();
}

} // namespace

namespace {

// The earliest instant whose reading in the zone is exactly that day and clock time.
std::optional<QDateTime> exactClockTime(const QTime& time, const QDate& day, const QTimeZone& zone)
{
    const QDateTime utcGuess(day, time, Qt::UTC);
    std::optional<QDateTime> earliest;
    // Every offset the zone takes around that day.
    for (const qint64 hours : {-36, -12, 0, 12, 36}) {
        const int offset = zone.offsetFromUtc(utcGuess.addSecs(hours * 3600));
        const QDateTime instant = utcGuess.addSecs(-offset);
        const QDateTime local = instant.toTimeZone(zone);
        if (local.date() == day && local.time() == time && (!earliest || instant < *earliest))
            earliest = instant;
    }
    return earliest;
}

} // namespace

QString shownSourceName(const QString& storedName)
{
    return storedName == kDraftSourceName ? L10n::string(kDraftSourceName) : storedName;
}

std::optional<QDateTime> transferClockTime(int hour, int minute, const QDate& day, const QTimeZone& timeZone)
{
    const QTime wanted(hour, minute);
    if (!day.isValid() || !wanted.isValid())
        return std::nullopt;
    // A time in a daylight-saving gap moves to the first minute after it that the clock shows.
    for (int step = 0; step < 24 * 60; ++step) {
        const QTime time = wanted.addSecs(step * 60);
        if (step > 0 && time <= wanted)
            break;
        if (const auto found = exactClockTime(time, day, timeZone))
            return found->toTimeZone(timeZone);
    }
    return std::nullopt;
}

QList<ConversationScheduleResult> schedule(const ConversationScheduleRequest& request, const DraftsByID& draftsByID,
                                           TimelineStore& timeline, SessionStore& sessions, const QDateTime& now,
                                           const QTimeZone& timeZone)
{
    const SchedulingBatch batch(timeline, sessions);
    if (request.refs.isEmpty())
        return {};
    const bool allSuggestions = std::all_of(request.refs.cbegin(), request.refs.cend(),
                                            [](const WorkItemReference& r) { return r.source == ReferenceSource::suggestion; });
    if (allSuggestions)
        return scheduleSuggestionBatch(request, timeline, sessions, now);
    QList<ConversationScheduleResult> results;
    for (const WorkItemReference& reference : request.refs)
        results.append({reference, scheduleOne(request, reference, draftsByID, timeline, sessions, now, timeZone)});
    return results;
}

ConversationCreateInstanceResult createInstance(const ConversationCreateInstanceRequest& request, TimelineStore& timeline,
                                                const QDateTime& now, const QTimeZone& timeZone)
{
    using Created = ConversationCreateInstanceResult::Outcome;
    TimelineStore::SuggestedItemInput input;
    input.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    input.title = request.title;
    if (!request.detail.isEmpty())
        input.detail = request.detail;
    input.category = TimelineCategory::routine;
    input.sourceTaskName = kDraftSourceName;
    input.explicitNewInstance = true;
    input.targetDate = request.scheduledAt.value_or(now);
    const auto outcomes = timeline.addSuggestedItems({input});
    if (outcomes.isEmpty())
        return {Created::failed(kOutOfWindow)};
    const auto& outcome = outcomes.first();
    switch (outcome.kind) {
    case TimelineStore::SuggestedItemOutcome::Kind::created:
        if (request.scheduledAt)
            pinClockTime(timeline, outcome.itemID, *request.scheduledAt, timeZone);
        return {Created::created(outcome.itemID)};
    case TimelineStore::SuggestedItemOutcome::Kind::alreadyExists:
        return {Created::failed(QStringLiteral("同一天已有这条任务（") + outcome.itemID + QStringLiteral("），没有重复创建"))};
    case TimelineStore::SuggestedItemOutcome::Kind::dayOutOfWindow: break;
    }
    return {Created::failed(kOutOfWindow)};
}

QList<ConversationScheduleResult> unschedule(const ConversationUnscheduleRequest& request, TimelineStore& timeline)
{
    QList<ConversationScheduleResult> results;
    const std::shared_ptr<TaskMergeLedger> ledger = timeline.ledger();
    for (const WorkItemReference& reference : request.refs) {
        if (reference.source != ReferenceSource::timeline) {
            results.append({reference, ScheduleOutcome::failed(QStringLiteral("只有已排期的任务可以撤回到待排期；建议请用“采纳”"))});
            continue;
        }
        const auto outcome = timeline.unschedule(ledger->primaryID(reference.id));
        using Kind = TimelineStore::UnscheduleOutcome::Kind;
        switch (outcome.kind) {
        case Kind::unscheduled: results.append({reference, ScheduleOutcome::unscheduled(outcome.itemID)}); break;
        case Kind::alreadyUnscheduled: results.append({reference, ScheduleOutcome::alreadyUnscheduled(outcome.itemID)}); break;
        case Kind::refused: results.append({reference, ScheduleOutcome::failed(outcome.reason)}); break;
        case Kind::notFound: results.append({reference, ScheduleOutcome::failed(QStringLiteral("任务不存在或已删除"))}); break;
        }
    }
    return results;
}

bool materializeDispatchedDraft(const WorkItemReference& reference, const DraftsByID& draftsByID, TimelineStore& timeline,
                                SessionStore& sessions, const QDateTime& now)
{
    if (reference.source == ReferenceSource::timeline && timeline.workItem(timeline.ledger()->primaryID(reference.id)))
        return true;
    const ScheduleOutcome outcome = adoptOne(reference, draftsByID, timeline, sessions, now);
    using Case = ScheduleOutcome::Case;
    return outcome.kind == Case::added || outcome.kind == Case::alreadyScheduled || outcome.kind == Case::unscheduled
           || outcome.kind == Case::alreadyUnscheduled;
}

QList<ConversationScheduleResult> adoptToUnscheduled(const QList<WorkItemReference>& references,
                                                     const DraftsByID& draftsByID, TimelineStore& timeline,
                                                     SessionStore& sessions, const QDateTime& now)
{
    QList<ConversationScheduleResult> results;
    for (const WorkItemReference& reference : references)
        results.append({reference, adoptOne(reference, draftsByID, timeline, sessions, now)});
    return results;
}

void completeAdoption(const QString& suggestionID, const QString& resolvedID, const QString& targetID,
                      SessionStore& sessions, TimelineStore& timeline, const QDateTime& now)
{
    const QList<PendingAction> visible = sessions.visiblePendingActions();
    std::optional<PendingAction> card;
    for (const QString& id : {suggestionID, resolvedID}) {
        for (const PendingAction& candidate : visible) {
            if (candidate.id == id) {
                card = candidate;
                break;
            }
        }
        if (card)
            break;
    }
    if (!card)
        return;
    if (!(card->status == ActionStatus::done && sessions.hasAcceptedDecision(card->id)))
        markAccepted(*card, sessions, now);
    timeline.recordMerge(card->id, targetID, QStringLiteral("adopt"), card->title, card->detail, now);
}

QList<ConversationScheduleResult> scheduleSuggestionBatch(const ConversationScheduleRequest& request,
                                                          TimelineStore& timeline, SessionStore& sessions,
                                                          const QDateTime& now)
{
    const std::shared_ptr<TaskMergeLedger> ledger = timeline.ledger();
    QList<std::optional<ScheduleOutcome>> outcomes(request.refs.size());
    QMap<QString, PendingAction> pending;
    for (const PendingAction& card : sessions.visiblePendingActions()) {
        if (card.status == ActionStatus::pending && !pending.contains(card.id))
            pending.insert(card.id, card);
    }
    struct Slot {
        qsizetype position;
        PendingAction card;
    };
    QList<Slot> batchSlots;
    for (qsizetype i = 0; i < request.refs.size(); ++i) {
        const WorkItemReference& reference = request.refs.at(i);
        const QString primary = ledger->primaryID(reference.id);
        if (const auto item = timeline.workItem(primary)) {
            completeAdoption(reference.id, primary, item->id, sessions, timeline, now);
            outcomes[i] = ScheduleOutcome::alreadyScheduled(item->id);
        } else if (const auto it = pending.constFind(primary); it != pending.cend()) {
            batchSlots.append({i, *it});
        } else {
            outcomes[i] = ScheduleOutcome::sourceGone();
        }
    }
    if (!batchSlots.isEmpty()) {
        QList<TimelineStore::SuggestedItemInput> inputs;
        for (const Slot& slot : batchSlots)
            inputs.append(suggestionInput(slot.card, request.targetDate));
        const QList<TimelineStore::SuggestedItemOutcome> added = timeline.addSuggestedItems(inputs);
        for (qsizetype k = 0; k < batchSlots.size(); ++k) {
            const Slot& slot = batchSlots.at(k);
            if (k >= added.size() || added.at(k).kind == TimelineStore::SuggestedItemOutcome::Kind::dayOutOfWindow) {
                outcomes[slot.position] = ScheduleOutcome::failed(kOutOfWindow);
                continue;
            }
            acceptCard(slot.card, sessions, now);
            const QString itemID = added.at(k).itemID;
            if (added.at(k).kind == TimelineStore::SuggestedItemOutcome::Kind::created) {
                if (request.explicitTime)
                    takeExplicitTime(timeline, itemID, *request.explicitTime);
                outcomes[slot.position] = ScheduleOutcome::added(itemID);
            } else {
                outcomes[slot.position] = ScheduleOutcome::alreadyScheduled(itemID);
            }
        }
    }
    QList<ConversationScheduleResult> results;
    for (qsizetype i = 0; i < request.refs.size(); ++i)
        results.append({request.refs.at(i), outcomes.at(i).value_or(ScheduleOutcome::sourceGone())});
    return results;
}

} // namespace vesk::WorkItemActionCoordinator
