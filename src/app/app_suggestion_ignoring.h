#pragma once

#include "core/tools/conversation_ignore_suggestions.h"

#include "core/base/clock.h"

#include <QPointer>

#include <optional>

namespace vesk {

class SessionStore;
struct PendingAction;

// The chat's ignore_suggestions over the session store: finds a suggestion among those the inbox
// shows (by id alone, whatever the reference's source), reports its authoritative state, and sets
// it to skipped with a logged decision. A store that is gone answers as if the suggestion were
// missing. Made for one call; holds the store weakly. Main thread.
class AppSuggestionIgnoring final : public SuggestionIgnoring {
public:
    // `clock` stamps the logged decisions.
    explicit AppSuggestionIgnoring(QPointer<SessionStore> sessions, const Clock& clock = systemClock());

    SuggestionLookup lookupSuggestion(const WorkItemReference& ref) override;
    // Does not consult the authority: callers that must not ignore an adopted suggestion look it up
    // first, as the tool does.
    bool ignoreSuggestion(const WorkItemReference& ref) override;

private:
    std::optional<PendingAction> action(const WorkItemReference& ref) const;

    QPointer<SessionStore> sessions_;
    const Clock& clock_;
};

} // namespace vesk
