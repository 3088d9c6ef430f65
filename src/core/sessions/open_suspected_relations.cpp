#include "core/sessions/open_suspected_relations.h"

namespace vesk {

bool OpenSuspectedRelations::assign(const QList<SuspectedRelation>& relations)
{
    if (open_ == relations)
        return false;
    open_ = relations;
    return true;
}

std::optional<SuspectedRelation> OpenSuspectedRelations::forSuggestion(const QString& suggestionID) const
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
