#pragma once

#include "core/segmentation/pending_action.h"
#include "core/timeline/timeline_store.h"

#include <QDateTime>

namespace vesk {

class SessionStore;

// Accepting a suggestion card onto a day of the plan, in two halves: the plan input made from the
// card, and the marking of the card once the plan store has taken it (created, or found the same
// task already there). Main thread.
namespace WorkItemActionCoordinator {

// The card's fields as a plan input for `on` (only its calendar day counts): the kind maps to a
// category (communication and meeting to communication, documentation to review, the rest to
// routine), the priority 1/2/3 to high/medium/low and any other number to none. Pure.
TimelineStore::SuggestedItemInput suggestionInput(const PendingAction& action, const QDateTime& on);

// The card becomes done (no resolver, so the store records the user) and an accepted decision
// without source, stamped `at`, lands in that day's decision log.
void markAccepted(const PendingAction& action, SessionStore& sessions, const QDateTime& at);

} // namespace WorkItemActionCoordinator

} // namespace vesk
