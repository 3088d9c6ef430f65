#pragma once

#include "core/base/date_coding.h"
#include "core/timeline/process_narrative.h"
#include "core/timeline/timeline_item.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace vesk {

struct TimelineSnapshot;

// The one reader of the plan's files ("timeline.json", its archive, its recycle bin) and of the
// records they hold. The files are a few megabytes after long use and are read at every start, so
// they are read in one pass straight into the records (simdjson's on-demand reader over the
// file's bytes), never through a document tree.
//
// The rules are the plan's strict ones: a required key must be present, not null and of its type;
// an optional key reads missing and null alike as absent, but a present value of the wrong type
// fails the record; unknown keys are ignored. Every failure, text that is not JSON included
// (trailing content too), is a DecodeError naming the key. Bytes that are not valid UTF-8 read as
// Qt reads them, each bad sequence as U+FFFD.
//
// Stateless; any thread.
namespace planjson {

TimelineSnapshot snapshot(const QByteArray& text);
// The items of "timeline-archive.json"; its "savedAt" must be a date.
QList<TimelineItem> archiveItems(const QByteArray& text);
// Only the ids of the archive's items (each must have one).
QSet<QString> archiveIDs(const QByteArray& text);
// The entries of the recycle bin, in order: each entry's item, its deletion time and its
// "unscheduled" flag when stored.
void binEntries(const QByteArray& text, DateEncoding encoding,
                const std::function<void(TimelineItem, QDateTime, std::optional<bool>)>& entry);

// The records alone, each a JSON object's text.
TimelineItem item(const QByteArray& text, DateEncoding encoding);
FlowStatus flowStatus(const QByteArray& text);
ProcessNarrative narrative(const QByteArray& text);
MigrationSuggestion migrationSuggestion(const QByteArray& text);
DraftAction draftAction(const QByteArray& text, DateEncoding encoding);

} // namespace planjson

} // namespace vesk
