#pragma once

#include "core/base/date_coding.h"
#include "core/tools/work_context_item.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>

#include <optional>

namespace vesk {

struct ConversationDraftTask;

// The item that stands for a conversation's task draft: the draft's id as canonical upper-case
// UUID text, its title, detail (present even when empty), scheduled time, deliverable, criteria
// and notes; status "草案", never scheduled, no priority.
WorkContextItem workContextItem(const ConversationDraftTask& draft);

// The chat's picture of the user's work at one moment, in seven sections. A plain value: built
// whole, passed by value, never updated by its readers; any thread. A reference may occur more
// than once; every lookup takes the first occurrence in section order.
struct WorkContextSnapshot {
    QList<WorkContextItem> todayItems;
    QList<WorkContextItem> unfinishedHistory;
    QList<WorkContextItem> upcomingItems;
    QList<WorkContextItem> pendingSuggestions;
    QList<WorkContextItem> sessionDrafts;
    QList<WorkContextItem> recentRuns;
    QList<WorkContextItem> unscheduledItems;
    QDateTime generatedAt;

    bool operator==(const WorkContextSnapshot&) const = default;

    // The seven sections concatenated in declaration order, duplicates kept.
    QList<WorkContextItem> allItems() const;
    // The first item with exactly that source and identifier text.
    std::optional<WorkContextItem> item(const WorkItemReference& ref) const;
    // A non-empty identifier that some item carries.
    bool isValidReference(const WorkItemReference& ref) const;
    qsizetype totalCount() const;
    bool isEmpty() const { return totalCount() == 0; }

    // A fingerprint of what the chat may cite: twelve lower-case hex digits of SHA-256 over each
    // section's header line and, per item, source, id, title, date and status text. Detail,
    // priority, deliverable, criteria, notes, isScheduled and generatedAt do not enter it, so a
    // later step can tell whether the facts it acted on changed. Computed on every call.
    QString revision() const;

    // A copy whose drafts are exactly these, one item each, in the given order.
    WorkContextSnapshot scoped(const QList<ConversationDraftTask>& drafts) const;

    // All eight keys, every list even when empty. Reading requires the first six lists and
    // "generatedAt"; a missing "unscheduledItems" reads as empty. Failures throw DecodeError.
    QJsonObject toJson(DateEncoding encoding = DateEncoding::referenceSeconds) const;
    static WorkContextSnapshot fromJson(const QJsonObject& object, DateEncoding encoding = DateEncoding::referenceSeconds);
};

} // namespace vesk
