#pragma once

#include "core/planning/work_context_query.h"
#include "core/tools/work_item_reference.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// What one chat message asks for on the local path, beyond what the keyword classification of the
// work context sees: a pending review's bare confirmation, refusals, questions of method or reason,
// polite change requests, references to the last answer and ordinals (第二项) into the last
// recommendation list. Everything else falls through to WorkContextQuery::classifyIntent. Pure;
// any thread.
namespace ConversationIntentResolver {

struct Context {
    std::optional<QString> quotedSnippet;
    std::optional<QString> lastAssistantText;
    QList<WorkItemReference> lastRecommendedRefs; // in displayed order; ordinals count here
    bool reviewPending = false;
    std::optional<WorkContextQuery::Intent> lastIntent; // carried for callers; no rule reads it
};

struct Resolution {
    WorkContextQuery::Intent intent = WorkContextQuery::Intent::conversation;
    // Items named by ordinal in a message without an operation verb.
    QList<WorkItemReference> referentRefs;
    // The earlier answer a why-question or a "just said" phrase points at.
    std::optional<QString> referentText;
    // Items named by ordinal in a message with an operation verb: that operation's target.
    QList<WorkItemReference> ordinalHint;
    // An outright refusal: the caller drops the review without the cancellation notice.
    bool cancelsReviewSilently = false;

    bool operator==(const Resolution&) const = default;
};

// Total: every message resolves to some intent. Looks at the message trimmed at both ends.
Resolution resolve(const QString& message, const Context& context);

// The candidates the ordinals 第N项/个/条 (Chinese numeral 一…十 with 两, or digits) pick, in match
// order without repeats; nothing when the text has no ordinal or any one of them is unreadable or
// outside the list.
std::optional<QList<WorkItemReference>> ordinalRefs(const QString& text, const QList<WorkItemReference>& candidates);

} // namespace ConversationIntentResolver

} // namespace vesk
