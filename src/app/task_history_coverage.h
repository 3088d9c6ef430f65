#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

namespace vesk {

// What the last history import into the task memory covered, so that the next start hands the
// memory only what was added or changed since. Per unit of history (a recording's suggestions and
// feedback, a plan item, a run, a lesson; keyed by its source reference, "session:<id>",
// "timeline:<id>", "execution-run:<id>", "tool-memory:<id>") the digest of the facts it gave the
// memory; for a recording also the digest of the stamps of the files those facts were read from,
// and for the plan the stamps of its two files, so that files unchanged since are not read again.
//
// Kept beside the episodes as "history-import.record" (no ".json": the cloud sync takes every JSON
// file of that folder for an episode), written when an import has handed everything to the memory
// or stopped in order, never in the middle of one: a killed import is done again at the next start.
// A record that is missing or cannot be read covers nothing (everything is imported again, which
// the memory's merge makes harmless). A value; one import at a time.
struct TaskHistoryCoverage {
    static inline const QString fileName = QStringLiteral("history-import.record");

    struct Unit {
        QByteArray facts;   // digest of the unit's facts, as handed to the memory
        QByteArray sources; // digest of its files' stamps; empty: read them again next time
        bool operator==(const Unit&) const = default;
    };
    QHash<QString, Unit> units;
    QByteArray planSources; // digest of the plan files' stamps; empty: read them again next time

    bool operator==(const TaskHistoryCoverage&) const = default;

    // The record in `folder`; empty when there is none or it cannot be read (logged).
    static TaskHistoryCoverage load(const QString& folder);
    // Replaces the record in `folder` atomically; false (logged) when it could not be written.
    bool save(const QString& folder) const;
};

} // namespace vesk
