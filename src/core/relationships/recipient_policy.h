#pragma once

#include "core/relationships/relationship_memory_store.h"

namespace vesk {

// Whether an outward suggestion may name a person as the recipient of an action, decided from
// the relationship graph with a reason in Chinese. Keeps no state and writes nothing; each store
// call takes the store's lock for itself. What a caller does with the decision is its own.
namespace RecipientPolicy {

// In order: no settled project needs confirmation; a private project rejects every third party,
// known to the graph or not (so the less known recipient never gets the weaker refusal); an
// unknown person needs confirmation; no usable relation allowing the action removes the
// recipient; the strongest usable relation is allowed from a direct source at confidence 0.7 or
// more, and otherwise needs confirmation.
RecipientPolicyDecision evaluate(const QString& personName, const std::optional<QString>& projectID,
                                 RelationshipAction action, const RelationshipMemoryStore& store);

} // namespace RecipientPolicy

namespace ProjectScopePolicy {

// Two pieces of work may merge when neither has a project or both have the same one (exact ids).
bool canMerge(const std::optional<QString>& currentProjectID, const std::optional<QString>& priorProjectID);

} // namespace ProjectScopePolicy

} // namespace vesk
