#pragma once

#include "core/tools/conversation_edit_request.h"
#include "core/tools/conversation_json.h"
#include "core/tools/conversation_tool_result.h"
#include "core/tools/work_context_item.h"
#include "core/tools/work_item_reference.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// The arguments of ignore_suggestions.
struct ConversationIgnoreSuggestionsRequest {
    QList<WorkItemReference> refs;
    std::optional<QList<ConversationEditExpectation>> expected; // title and detail as the chat read them

    bool operator==(const ConversationIgnoreSuggestionsRequest&) const = default;
    // "refs" missing or null is empty, "expected" missing or null absent; any other shape under
    // either key, or an unreadable element, fails (DecodeError).
    QJsonObject toJson() const;
    static ConversationIgnoreSuggestionsRequest fromJson(const QJsonObject& object);
};

// What the store knows of one suggestion.
struct SuggestionLookup {
    enum class Case { pending, ignored, adopted, missing };
    Case kind = Case::missing;
    QString title; // pending only
    std::optional<QString> detail;

    static SuggestionLookup pending(const QString& title, const std::optional<QString>& detail)
    {
        return {Case::pending, title, detail};
    }
    bool operator==(const SuggestionLookup&) const = default;
};

// The store through which ignore_suggestions reads and changes suggestions. Main thread.
class SuggestionIgnoring {
public:
    virtual ~SuggestionIgnoring() = default;
    virtual SuggestionLookup lookupSuggestion(const WorkItemReference& ref) = 0;
    // True when the change was written.
    virtual bool ignoreSuggestion(const WorkItemReference& ref) = 0;
};

// The outcome for one reference. Lives in memory only.
struct ConversationIgnoreResult {
    struct Outcome {
        enum class Case { ignored, alreadyIgnored, notPending, notSuggestion, conflict, failed, sourceGone };
        Case kind = Case::sourceGone;
        QString payload; // the id, the reason or the changed fact

        bool operator==(const Outcome&) const = default;
    };

    WorkItemReference ref;
    Outcome outcome;

    bool operator==(const ConversationIgnoreResult&) const = default;

    // The tool result: failed with "没有指定要忽略的建议，没有改动任何内容" for no outcomes; else one
    // item per outcome ("ignored", "already_ignored" ok; "not_pending", "not_suggestion",
    // "ignore_conflict", "failed", "source_gone" failed), the status derived from the items.
    static ConversationToolResult toolResult(const QString& callID, const QList<ConversationIgnoreResult>& results);
};

namespace ConversationIgnoreSuggestions {

// One outcome per distinct reference, in order of first appearance. Main thread (the store's).
QList<ConversationIgnoreResult> perform(const ConversationIgnoreSuggestionsRequest& request, SuggestionIgnoring& store);
// Without repeats, keeping the first occurrence and the order.
QList<WorkItemReference> uniqueRefs(const QList<WorkItemReference>& refs);
// The conflict text when the suggestion changed since the chat read it: a different title first,
// then a different detail (absent counts as empty); the time is not compared.
std::optional<QString> changedFact(const WorkItemReference& ref, const QString& title, const std::optional<QString>& detail,
                                   const std::optional<QList<ConversationEditExpectation>>& expected);
// The expectations (title and detail, no time) of the references the turn read, as a JSON list;
// references not in the baseline are left out; an absent or unreadable `refs` gives an empty list.
ConversationJSON expectedJSON(const std::optional<ConversationJSON>& refs,
                              const QHash<WorkItemReference, WorkContextItem>& baseline);

} // namespace ConversationIgnoreSuggestions

} // namespace vesk
