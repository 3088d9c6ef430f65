#pragma once

#include "core/relationships/relationship_records.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// What the correction sheet asks of the user about a suggestion that got a person or a project
// wrong: one of the reasons, in the order of RelationshipCorrectionReason, and an optional note.
// The sheet stores nothing; its host records the correction. Any thread.
namespace RelationshipCorrectionSheet {

// The label the sheet shows for a reason (in the running language).
QString reasonLabel(RelationshipCorrectionReason reason);
// Every reason's label, in declaration order: the radio group's options.
QStringList reasonLabels();
// The reason at a radio index; the first reason for an index out of range.
RelationshipCorrectionReason reasonAt(int index);
// The note as handed on: trimmed of white space and line breaks at both ends, absent when
// nothing is left; inner line breaks stay.
std::optional<QString> submittedNote(const QString& typed);

} // namespace RelationshipCorrectionSheet

} // namespace vesk
