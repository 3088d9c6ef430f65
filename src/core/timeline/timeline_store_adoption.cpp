// Adoption of accepted suggestions into the plan.

#include "core/timeline/timeline_store.h"

#include "core/base/log.h"
#include "core/identity/action_text_rules.h"
#include "core/identity/task_identity_rules.h"
#include "core/inbox/incremental_suggestion_merge.h"
#include "core/inbox/task_merge_policy.h"
#include "core/timeline/timeline_day_rules.h"

#include <QHash>
#include <QMap>
#include <QSet>

namespace vesk {

namespace {

const QString adoptSource = QStringLiteral("adopt");

qint64 contentPriority(const std::optional<TaskPriority>& priority)
{
    return priority ? toRaw(*priority) : 2;
}

IncrementalSuggestionMerge::Content contentOf(const TimelineStore::SuggestedItemInput& input)
{
    IncrementalSuggestionMerge::Content content;
    content.title = input.title;
    content.actionType = toRaw(input.category);
    content.priority = contentPriority(input.priority);
    content.sourceTaskName = input.sourceTaskName;
    content.detail = input.detail;
    content.deliverable = input.deliverable;
    content.confidence = input.suggestionConfidence.value_or(0.5);
    content.projectID = input.projectID;
    content.recipientName = input.recipientName;
    content.acceptanceCriteria = input.acceptanceCriteria;
    content.confirmationNotes = input.confirmationNotes;
    return content;
}

IncrementalSuggestionMerge::Content contentOf(const TimelineItem& item)
{
    IncrementalSuggestionMerge::Content content;
    content.title = item.title;
    content.actionType = toRaw(item.category);
    content.priority = contentPriority(item.priority);
    content.sourceTaskName = item.sourceTaskName;
    content.detail = item.detail;
    content.deliverable = item.deliverable;
    content.confidence = item.suggestionConfidence.value_or(0.5);
    content.projectID = item.projectID;
    content.recipientName = item.recipientName;
    content.acceptanceCriteria = item.acceptanceCriteria;
    content.confirmationNotes = item.confirmationNotes;
    return content;
}

TaskIdentityFields identityOf(const TimelineStore::SuggestedItemInput& input)
{
    return TaskIdentityFields(input.id, input.title, input.detail, input.deliverable, input.projectID,
                              input.recipientName, input.sourceTaskName, std::nullopt, std::nullopt, std::nullopt,
                              false, input.explicitNewInstance);
}

// The first position whose start is strictly later than `start`, so a new item goes after every
// item that starts at the same moment.
qsizetype insertionPosition(const QList<TimelineItem>& items, const QDateTime& start)
{
    qsizetype low = 0;
    qsizetype high = items.size();
    while (low < high) {
        const qsizetype middle = (low + high) / 2;
        if (items[middle].scheduledDate > start)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

} // namespace

QList<TimelineStore::SuggestedItemOutcome> TimelineStore::addSuggestedItems(const QList<SuggestedItemInput>& inputs)
{
    QList<SuggestedItemOutcome> outcomes;
    if (inputs.isEmpty())
        return outcomes;
    outcomes.reserve(inputs.size());
    const std::shared_ptr<TaskMergeLedger> mergeLedger = ledger();
    const QDateTime current = now();

    // The item that already carries a ledger primary: one given to an item in this call (the
    // latest), else the first item on a day or in the archive that the ledger, as it stood when the
    // call began, maps to it. Looked for item by item, not indexed: a call adopts one or a few.
    const TaskMergeLedger::Resolver resolver = mergeLedger->resolver();
    QHash<QString, QString> adopted;
    QSet<QString> createdIDs;
    const auto carrier = [&](const QString& primary) -> std::optional<QString> {
        if (const auto it = adopted.constFind(primary); it != adopted.cend())
            return *it;
        const auto carries = [&](const TimelineItem& item) {
            return resolver.primaryID(item.id) == primary && !createdIDs.contains(item.id);
        };
        for (const QList<TimelineDay>* buckets : {&days_, &laterDays_}) {
            for (const TimelineDay& day : *buckets) {
                for (const TimelineItem& item : day.items) {
                    if (carries(item))
                        return item.id;
                }
            }
        }
        for (const TimelineItem& item : std::as_const(storedArchive())) {
            if (carries(item))
                return item.id;
        }
        return std::nullopt;
    };
    QHash<QDate, qsizetype> dayCache;
    QHash<qsizetype, QHash<QString, QList<qsizetype>>> titleIndexes;
    const auto lookupDay = [&](const QDateTime& date) -> qsizetype {
        const QDate key = localDate(date);
        if (const auto cached = dayCache.constFind(key); cached != dayCache.cend())
            return *cached;
        const qsizetype index = dayIndex(date);
        if (index < 0)
            return -1;
        dayCache.insert(key, index);
        QHash<QString, QList<qsizetype>>& titles = titleIndexes[index];
        const QList<TimelineItem>& items = days_[index].items;
        for (qsizetype i = 0; i < items.size(); ++i)
            titles[titleDedupKey(items[i].title)].append(i);
        return index;
    };

    QList<TimelineItem> created;
    bool changed = false;
    for (const SuggestedItemInput& input : inputs) {
        const qsizetype index = lookupDay(input.targetDate);
        if (index < 0) {
            logLine(logTag, QStringLiteral("addSuggestedItem: ") + logDescription(input.targetDate)
                                + QStringLiteral(" 不在窗口内，放弃"));
            outcomes.append(SuggestedItemOutcome::dayOutOfWindow());
            continue;
        }
        if (const std::optional<QString> existing = carrier(mergeLedger->primaryID(input.id))) {
            outcomes.append(SuggestedItemOutcome::alreadyExists(*existing));
            continue;
        }
        QList<TimelineItem>& items = days_[index].items;
        QHash<QString, QList<qsizetype>>& titles = titleIndexes[index];
        const QString titleKey = ActionTextRules::dedupKey(input.title);

        bool folded = false;
        if (!input.explicitNewInstance) {
            const TaskIdentityFields inputFields = identityOf(input);
            const IncrementalSuggestionMerge::Content inputContent = contentOf(input);
            for (const qsizetype candidate : titles.value(titleKey)) {
                if (candidate >= items.size())
                    continue;
                TimelineItem& existing = items[candidate];
                const TaskIdentityFields existingFields = existing.identityFields();
                if (TaskIdentityRules::assess(existingFields, inputFields).verdict != TaskIdentityRules::Verdict::same)
                    continue;
                const TaskMergeOutcome outcome =
                    TaskMergePolicy::merge(contentOf(existing), existingFields.userEdited, inputContent, false);
                const IncrementalSuggestionMerge::Content* merged = outcome.merged();
                if (!merged)
                    continue;
                existing.detail = merged->detail;
                existing.deliverable = merged->deliverable;
                existing.projectID = merged->projectID;
                existing.recipientName = merged->recipientName;
                existing.sourceTaskName = merged->sourceTaskName;
                existing.acceptanceCriteria = merged->acceptanceCriteria;
                existing.confirmationNotes = merged->confirmationNotes;
                recordMerge(input.id, existing.id, adoptSource, input.title, input.detail, current);
                adopted.insert(mergeLedger->primaryID(input.id), existing.id);
                outcomes.append(SuggestedItemOutcome::alreadyExists(existing.id));
                changed = true;
                folded = true;
                break;
            }
        }
        if (folded)
            continue;

        TimelineItem item;
        item.id = input.id;
        item.title = input.title;
        item.detail = input.detail;
        item.deliverable = input.deliverable;
        item.scheduledDate = defaultStart(days_[index]);
        item.category = input.category;
        item.status = TimelineItemStatus::planned;
        item.source = TimelineItemSource::aiInferred;
        item.createdAt = current;
        item.priority = input.priority;
        item.timeIsUserSpecified = false;
        item.projectID = input.projectID;
        item.recipientName = input.recipientName;
        item.sourceTaskName = input.sourceTaskName;
        item.suggestionConfidence = input.suggestionConfidence;
        item.acceptanceCriteria = input.acceptanceCriteria;
        item.confirmationNotes = input.confirmationNotes;
        item.scheduledDate = TimelineDayRules::resolveConflictInSorted(item, items, days_[index].date, timeZone_);
        const qsizetype position = insertionPosition(items, item.scheduledDate);
        items.insert(position, item);
        for (QList<qsizetype>& positions : titles) {
            for (qsizetype& listed : positions) {
                if (listed >= position)
                    ++listed;
            }
        }
        titles[titleKey].append(position);
        adopted.insert(mergeLedger->primaryID(input.id), input.id);
        createdIDs.insert(input.id);
        created.append(item);
        outcomes.append(SuggestedItemOutcome::created(input.id));
        changed = true;
        logLine(logTag, QStringLiteral("addSuggestedItem: '") + item.title + QStringLiteral("' -> ")
                            + logDescription(item.scheduledDate));
    }

    if (!changed)
        return outcomes;
    emit daysChanged();
    // The caller closes the suggestion's card in the inbox next, on the inbox's own writer: the
    // plan must hold the item on disk first.
    if (created.isEmpty()) {
        persistAndWait();
        return outcomes;
    }
    sortDayItems();
    persistAndWait();
    if (onTaskConfirmed) {
        for (const TimelineItem& item : std::as_const(created))
            onTaskConfirmed(item);
    }
    return outcomes;
}

QString TimelineStore::titleDedupKey(const QString& title) const
{
    if (const auto known = titleKeys_.constFind(title); known != titleKeys_.cend())
        return *known;
    // A bound far above the titles of a plan of long use: the keys of titles gone from the plan
    // do not pile up for ever.
    if (titleKeys_.size() >= 50000)
        titleKeys_.clear();
    return *titleKeys_.insert(title, ActionTextRules::dedupKey(title));
}

int TimelineStore::sameDaySiblingCount(const QString& title, const std::optional<QString>& sourceTaskName,
                                       const QDateTime& on) const
{
    if (!sourceTaskName || sourceTaskName->isEmpty())
        return 0;
    const qsizetype index = dayIndex(on);
    if (index < 0)
        return 0;
    int count = 0;
    for (const TimelineItem& item : days_[index].items) {
        if (SuggestionDuplicateRules::isSameSourceTask(item.sourceTaskName, sourceTaskName)
            && !SuggestionDuplicateRules::isSameTitle(item.title, title))
            ++count;
    }
    return count;
}

} // namespace vesk
