#include "core/sessions/open_relation_suspicions.h"

namespace vesk {

bool OpenRelationSuspicions::assign(const QList<SuspectedRelation>& relations)
{
    if (open_ == relations)
        return false;
    open_ = relations;
    return true;
}

std::optional<SuspectedRelation> OpenRelationSuspicions::forSuggestion(const QString& suggestionID) const
{
    for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
        if (it->targetID == suggestionID)
            continue;
        if (it->candidateID == suggestionID || it->carriedLiveID == suggestionID)
            return *it;
    }
    return std::nullopt;
}

} // namespace vesk
