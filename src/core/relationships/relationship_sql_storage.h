#pragma once

#include "core/agentdb/agent_sql.h"
#include "core/agentdb/agent_database.h"
#include "core/relationships/relationship_records.h"

#include <QHash>
#include <QSet>

#include <functional>

namespace vesk {

// Reads the graph from the five relationship tables of the agent database and writes a changed
// graph back as its difference against the stored one. Stateless; every operation runs on a
// session its caller opened under the database's lock, writes inside the caller's transaction, and
// passes statement failures (AgentDatabaseError) on unchanged.
namespace RelationshipSQLStorage {

inline const QString peopleColumns = QStringLiteral("id, name, aliases, organization_role, created_at, updated_at");
inline const QString projectColumns =
    QStringLiteral("id, name, aliases, kind, visibility, owner_name, created_at, updated_at");
inline const QString linkColumns = QStringLiteral("id, person_id, project_id, relation, allowed_actions, source, "
                                                  "confidence, status, evidence, valid_until, created_at, updated_at");
inline const QString correctionColumns =
    QStringLiteral("id, action_id, original_title, reason, person_id, project_id, note, created_at");
inline const QString invalidationColumns =
    QStringLiteral("id, record_kind, record_id, original_text, reason, created_at");

// The whole graph in each table's insertion order. A row that does not map to a record is
// skipped (and stays in its table untouched by later writes).
RelationshipMemorySnapshot load(AgentSQLSession& session);

// Writes `after` over `before`, which the caller loaded in the same transaction: table by table
// (people, projects, links, corrections, invalidations), deletions first, then one upsert per new
// or changed record. An unchanged record costs no statement.
void persist(const RelationshipMemorySnapshot& after, const RelationshipMemorySnapshot& before,
             AgentSQLSession& session);

// A compact JSON array of the texts.
QString json(const QStringList& list);

QList<AgentSQLValue> personParams(const PersonRecord& person);
QList<AgentSQLValue> projectParams(const ProjectRecord& project);
// The allowed actions as their raw values sorted ascending, so equal sets give equal text.
QList<AgentSQLValue> linkParams(const PersonProjectRelationship& relation);
QList<AgentSQLValue> correctionParams(const RelationshipCorrection& correction);
QList<AgentSQLValue> invalidationParams(const RelationshipInvalidation& invalidation);

// Adds an earlier version's graph once per file content, in one transaction: records whose id
// already has a row are left as stored; records the fingerprint and that an import came first (so
// the seed never follows). False, writing nothing, when the fingerprint is recorded already.
bool importLegacy(const RelationshipMemorySnapshot& snapshot, const QString& fingerprint, AgentDatabase& database,
                  const QDateTime& now);
// Writes the seed graph once per database, and only into empty tables; either way records that
// the decision was made. True only when it wrote the seed.
bool seedOnce(const RelationshipMemorySnapshot& seed, AgentDatabase& database);

// Writes one table: deletes the rows of `before` whose id `after` lacks, then upserts every record
// of `after` that is new or differs from the record of its id in `before` (the first of a repeated
// id counts). Upserts keep a row's `seq`, so an updated record keeps its place.
template <class Record>
void sync(const QString& table, const QList<Record>& before, const QList<Record>& after, AgentSQLSession& session,
          const std::function<QList<AgentSQLValue>(const Record&)>& params, const QString& columns)
{
    if (before.size() == after.size() && before.constData() == after.constData())
        return; // one shared list: a copy nobody changed
    // The usual change edits records in place and appends: then the lists line up by position and
    // nothing was deleted, so no index is needed.
    bool aligned = before.size() <= after.size();
    for (qsizetype i = 0; aligned && i < before.size(); ++i)
        aligned = before.at(i).id == after.at(i).id;
    QHash<QString, const Record*> stored;
    if (!aligned) {
        stored.reserve(before.size());
        for (const Record& record : before) {
            if (!stored.contains(record.id))
                stored.insert(record.id, &record);
        }
        QSet<QString> kept;
        kept.reserve(after.size());
        for (const Record& record : after)
            kept.insert(record.id);
        const QString deletion = QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(table);
        for (const Record& record : before) {
            if (!kept.contains(record.id))
                session.execute(deletion, {AgentSQLValue(record.id)});
        }
    }
    const QStringList names = columns.split(QStringLiteral(", "));
    QStringList placeholders;
    QStringList assignments;
    for (qsizetype i = 0; i < names.size(); ++i) {
        placeholders.append(QStringLiteral("?"));
        if (i > 0)
            assignments.append(QStringLiteral("%1 = excluded.%1").arg(names.at(i)));
    }
    const QString upsert = QStringLiteral("INSERT INTO %1(%2) VALUES (%3) ON CONFLICT(id) DO UPDATE SET %4")
                               .arg(table, columns, placeholders.join(QStringLiteral(", ")),
                                    assignments.join(QStringLiteral(", ")));
    for (qsizetype i = 0; i < after.size(); ++i) {
        const Record& record = after.at(i);
        const Record* old = aligned ? (i < before.size() ? &before.at(i) : nullptr) : stored.value(record.id);
        if (old && *old == record)
            continue;
        session.execute(upsert, params(record));
    }
}

} // namespace RelationshipSQLStorage

} // namespace vesk
