#include "core/inbox/task_merge_policy.h"

#include "core/identity/action_text_rules.h"

namespace vesk {

namespace {

std::optional<QString> ownFirst(const std::optional<QString>& own, const std::optional<QString>& fallback)
{
    return own ? own : fallback;
}

} // namespace

TaskMergeOutcome TaskMergePolicy::merge(const IncrementalSuggestionMerge::Content& primary, bool primaryUserEdited,
                                        const IncrementalSuggestionMerge::Content& absorbed, bool absorbedUserEdited)
{
    if (primaryUserEdited && absorbedUserEdited) {
        QStringList fields;
        const auto check = [&fields](const char* name, const std::optional<QString>& a, const std::optional<QString>& b) {
            if (SuggestionDuplicateRules::isDifferent(a, b))
                fields.append(QString::fromLatin1(name));
        };
        check("title", primary.title, absorbed.title);
        check("detail", primary.detail, absorbed.detail);
        check("deliverable", primary.deliverable, absorbed.deliverable);
        check("projectID", primary.projectID, absorbed.projectID);
        check("recipientName", primary.recipientName, absorbed.recipientName);
        check("recipientReason", primary.recipientReason, absorbed.recipientReason);
        check("sourceTaskName", primary.sourceTaskName, absorbed.sourceTaskName);
        check("relatedApp", primary.relatedApp, absorbed.relatedApp);
        if (primary.actionType != absorbed.actionType)
            fields.append(QStringLiteral("actionType"));
        if (!fields.isEmpty())
            return {TaskMergeOutcome::Conflict{fields}};
    }

    IncrementalSuggestionMerge::Content result = IncrementalSuggestionMerge::merge(primary, absorbed);
    result.title = primary.title;
    if (primaryUserEdited) {
        result.actionType = primary.actionType;
        result.sourceTaskName = ownFirst(primary.sourceTaskName, result.sourceTaskName);
        result.relatedApp = ownFirst(primary.relatedApp, result.relatedApp);
        result.detail = ownFirst(primary.detail, result.detail);
        result.deliverable = ownFirst(primary.deliverable, result.deliverable);
        result.projectID = ownFirst(primary.projectID, result.projectID);
        result.recipientName = ownFirst(primary.recipientName, result.recipientName);
        result.recipientReason = ownFirst(primary.recipientReason, result.recipientReason);
    }
    return {result};
}

} // namespace vesk
