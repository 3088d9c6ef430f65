#pragma once

#include "core/relationships/relationship_records.h"

#include <QByteArray>

#include <optional>

// The one JSON document form of the whole graph: the export the user saves, and the graph file of
// earlier versions that the import reads. Pure; any thread.
namespace vesk::RelationshipSnapshotDocument {

// Pretty-printed with two spaces per level, keys sorted, whole-second UTC dates. Nothing when a
// value cannot be written as JSON (a non-finite confidence); no partial document.
std::optional<QByteArray> encode(const RelationshipMemorySnapshot& snapshot);

// All six keys are required (an empty list too); any integer schema version is kept. The first
// record that does not read fails the whole document with DecodeError: nothing is skipped or
// repaired. Ids are not checked for uniqueness.
RelationshipMemorySnapshot decode(const QByteArray& bytes);

} // namespace vesk::RelationshipSnapshotDocument
