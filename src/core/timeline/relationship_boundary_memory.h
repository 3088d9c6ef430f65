#pragma once

#include "core/segmentation/relationship_context.h"

#include <QString>

#include <optional>

namespace vesk {

// What the plan's boundary check asks of the relationship memory beyond what suggestion cards
// ask: exact look-ups of a person and a project, and the record of a withdrawal. The relationship
// area, above this one, implements it over its store; tests use a fake. Every call is answered
// under the store's own lock.
class RelationshipBoundaryMemory : public RelationshipContext {
public:
    // The name of the first stored person whose name or alias equals `name` once both are
    // lower-cased and stripped of white space.
    virtual std::optional<QString> personNamed(const QString& name) const = 0;
    // The id of the project with exactly this id; nothing for an absent or unknown id.
    virtual std::optional<QString> projectWithID(const std::optional<QString>& id) const = 0;
    // Records the withdrawal; a second record of the same kind and record id changes nothing.
    virtual void addInvalidation(const RelationshipInvalidation& invalidation) = 0;
};

} // namespace vesk
