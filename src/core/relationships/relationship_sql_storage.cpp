#include "core/relationships/relationship_sql_storage.h"

#include "core/base/date_coding.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace vesk::RelationshipSQLStorage {

namespace {

// A row that lacks a required value is left out of the graph.
struct RelationshipRowSkipped {};

QString relRequiredText(const AgentSQLRow& row, const QString& column)
{
    std::optional<QString> value = row.string(column);
    if (!value)
        throw RelationshipRowSkipped{};
    return *value;
}

QDateTime relRequiredDate(const AgentSQLRow& row, const QString& column)
{
    std::optional<QDateTime> value = row.date(column);
    if (!value)
        throw RelationshipRowSkipped{};
    return *value;
}

template <class E>
E relRequiredRawCase(const AgentSQLRow& row, const QString& column, std::optional<E> (*fromRaw)(const QString&))
{
    const std::optional<E> value = fromRaw(relRequiredText(row, column));
    if (!value)
        throw RelationshipRowSkipped{};
    return *value;
}

// A malformed or missing list reads as empty without skipping the row.
QStringList relTextList(const AgentSQLRow& row, const QString& column)
{
    const std::optional<QString> text = row.string(column);
    if (!text)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
    if (!document.isArray())
        return {};
    QStringList list;
    for (const QJsonValue& element : document.array()) {
        if (!element.isString())
            return {};
        list.append(element.toString());
    }
    return list;
}

PersonRecord relPersonFromRow(const AgentSQLRow& row)
{
    return PersonRecord{relRequiredText(row, QStringLiteral("id")),           relRequiredText(row, QStringLiteral("name")),
                        relTextList(row, QStringLiteral("aliases")),          row.string(QStringLiteral("organization_role")),
                        relRequiredDate(row, QStringLiteral("created_at")),   relRequiredDate(row, QStringLiteral("updated_at"))};
}

ProjectRecord relProjectFromRow(const AgentSQLRow& row)
{
    return ProjectRecord{relRequiredText(row, QStringLiteral("id")),
                         relRequiredText(row, QStringLiteral("name")),
                         relTextList(row, QStringLiteral("aliases")),
                         relRequiredText(row, QStringLiteral("kind")),
                         relRequiredRawCase(row, QStringLiteral("visibility"), &informationVisibilityFromRaw),
                         row.string(QStringLiteral("owner_name")),
                         relRequiredDate(row, QStringLiteral("created_at")),
                         relRequiredDate(row, QStringLiteral("updated_at"))};
}

PersonProjectRelationship relLinkFromRow(const AgentSQLRow& row)
{
    std::set<RelationshipAction> actions;
    for (const QString& raw : relTextList(row, QStringLiteral("allowed_actions"))) {
        if (const std::optional<RelationshipAction> action = relationshipActionFromRaw(raw))
            actions.insert(*action);
    }
    const std::optional<double> confidence = row.real(QStringLiteral("confidence"));
    if (!confidence)
        throw RelationshipRowSkipped{};
    return PersonProjectRelationship::make({relRequiredText(row, QStringLiteral("id")),
                                            relRequiredText(row, QStringLiteral("person_id")),
                                            relRequiredText(row, QStringLiteral("project_id")),
                                            relRequiredText(row, QStringLiteral("relation")),
                                            std::move(actions),
                                            relRequiredRawCase(row, QStringLiteral("source"), &relationshipFactSourceFromRaw),
                                            *confidence,
                                            relRequiredRawCase(row, QStringLiteral("status"), &relationshipStatusFromRaw),
                                            row.string(QStringLiteral("evidence")),
                                            row.date(QStringLiteral("valid_until")),
                                            relRequiredDate(row, QStringLiteral("created_at")),
                                            relRequiredDate(row, QStringLiteral("updated_at"))});
}

RelationshipCorrection relCorrectionFromRow(const AgentSQLRow& row)
{
    return RelationshipCorrection{relRequiredText(row, QStringLiteral("id")),
                                  relRequiredText(row, QStringLiteral("action_id")),
                                  relRequiredText(row, QStringLiteral("original_title")),
                                  relRequiredRawCase(row, QStringLiteral("reason"), &relationshipCorrectionReasonFromRaw),
                                  row.string(QStringLiteral("person_id")),
                                  row.string(QStringLiteral("project_id")),
                                  row.string(QStringLiteral("note")),
                                  relRequiredDate(row, QStringLiteral("created_at"))};
}

RelationshipInvalidation relInvalidationFromRow(const AgentSQLRow& row)
{
    return RelationshipInvalidation{relRequiredText(row, QStringLiteral("id")),
                                    relRequiredText(row, QStringLiteral("record_kind")),
                                    relRequiredText(row, QStringLiteral("record_id")),
                                    relRequiredText(row, QStringLiteral("original_text")),
                                    relRequiredText(row, QStringLiteral("reason")),
                                    relRequiredDate(row, QStringLiteral("created_at"))};
}

template <class Record, class Map>
QList<Record> loadRelationshipTable(AgentSQLSession& session, const QString& table, Map map)
{
    QList<Record> records;
    session.forEachRow(QStringLiteral("SELECT * FROM %1 ORDER BY seq").arg(table), {}, [&](const AgentSQLRow& row) {
        try {
            records.append(map(row));
        } catch (const RelationshipRowSkipped&) {
            // Left in its table: later writes only touch the records that were loaded.
        }
    });
    return records;
}

AgentSQLValue relOptionalText(const std::optional<QString>& value) { return AgentSQLValue::text(value); }

} // namespace

RelationshipMemorySnapshot load(AgentSQLSession& session)
{
    RelationshipMemorySnapshot snapshot;
    snapshot.people = loadRelationshipTable<PersonRecord>(session, QStringLiteral("relationship_people"), &relPersonFromRow);
    snapshot.projects =
        loadRelationshipTable<ProjectRecord>(session, QStringLiteral("relationship_projects"), &relProjectFromRow);
    snapshot.relationships =
        loadRelationshipTable<PersonProjectRelationship>(session, QStringLiteral("relationship_links"), &relLinkFromRow);
    snapshot.corrections = loadRelationshipTable<RelationshipCorrection>(
        session, QStringLiteral("relationship_corrections"), &relCorrectionFromRow);
    snapshot.invalidations = loadRelationshipTable<RelationshipInvalidation>(
        session, QStringLiteral("relationship_invalidations"), &relInvalidationFromRow);
    return snapshot;
}

void persist(const RelationshipMemorySnapshot& after, const RelationshipMemorySnapshot& before,
             AgentSQLSession& session)
{
    sync<PersonRecord>(QStringLiteral("relationship_people"), before.people, after.people, session, &personParams,
                       peopleColumns);
    sync<ProjectRecord>(QStringLiteral("relationship_projects"), before.projects, after.projects, session,
                        &projectParams, projectColumns);
    sync<PersonProjectRelationship>(QStringLiteral("relationship_links"), before.relationships, after.relationships,
                                    session, &linkParams, linkColumns);
    sync<RelationshipCorrection>(QStringLiteral("relationship_corrections"), before.corrections, after.corrections,
                                 session, &correctionParams, correctionColumns);
    sync<RelationshipInvalidation>(QStringLiteral("relationship_invalidations"), before.invalidations,
                                   after.invalidations, session, &invalidationParams, invalidationColumns);
}

namespace {

const QString relationshipSeededKey = QStringLiteral("relationship_seeded");

bool relationshipStateExists(AgentSQLSession& session, const QString& key)
{
    return !session.query(QStringLiteral("SELECT 1 FROM agent_state WHERE key = ?"), {key}).isEmpty();
}

template <class Record>
void insertRelationshipRowsIfNew(AgentSQLSession& session, const QString& table, const QString& columns,
                                 const QList<Record>& records,
                                 const std::function<QList<AgentSQLValue>(const Record&)>& params)
{
    QStringList placeholders;
    for (qsizetype i = 0; i < columns.split(QStringLiteral(", ")).size(); ++i)
        placeholders.append(QStringLiteral("?"));
    const QString statement = QStringLiteral("INSERT OR IGNORE INTO %1(%2) VALUES (%3)")
                                  .arg(table, columns, placeholders.join(QStringLiteral(", ")));
    for (const Record& record : records)
        session.execute(statement, params(record));
}

} // namespace

bool importLegacy(const RelationshipMemorySnapshot& snapshot, const QString& fingerprint, AgentDatabase& database,
                  const QDateTime& now)
{
    const QString key = QStringLiteral("relationship_import:") + fingerprint;
    return database.transaction([&](AgentSQLSession& session) {
        if (relationshipStateExists(session, key))
            return false;
        // Plain inserts that skip known ids: an import never overwrites what the user has now.
        insertRelationshipRowsIfNew<PersonRecord>(session, QStringLiteral("relationship_people"), peopleColumns,
                                                  snapshot.people, &personParams);
        insertRelationshipRowsIfNew<ProjectRecord>(session, QStringLiteral("relationship_projects"), projectColumns,
                                                   snapshot.projects, &projectParams);
        insertRelationshipRowsIfNew<PersonProjectRelationship>(session, QStringLiteral("relationship_links"),
                                                               linkColumns, snapshot.relationships, &linkParams);
        insertRelationshipRowsIfNew<RelationshipCorrection>(session, QStringLiteral("relationship_corrections"),
                                                            correctionColumns, snapshot.corrections, &correctionParams);
        insertRelationshipRowsIfNew<RelationshipInvalidation>(session, QStringLiteral("relationship_invalidations"),
                                                              invalidationColumns, snapshot.invalidations,
                                                              &invalidationParams);
        session.execute(QStringLiteral("INSERT OR IGNORE INTO agent_state(key, value) VALUES (?, ?)"),
                        {relationshipSeededKey, QStringLiteral("imported")});
        session.execute(QStringLiteral("INSERT INTO agent_state(key, value) VALUES (?, ?)"),
                        {key, dates::toIso8601(now)});
        return true;
    });
}

bool seedOnce(const RelationshipMemorySnapshot& seed, AgentDatabase& database)
{
    return database.transaction([&](AgentSQLSession& session) {
        if (relationshipStateExists(session, relationshipSeededKey))
            return false;
        const RelationshipMemorySnapshot stored = load(session);
        const bool empty = stored.people.isEmpty() && stored.projects.isEmpty() && stored.relationships.isEmpty()
            && stored.corrections.isEmpty() && stored.invalidations.isEmpty();
        if (empty)
            persist(seed, RelationshipMemorySnapshot{}, session);
        session.execute(QStringLiteral("INSERT INTO agent_state(key, value) VALUES (?, ?)"),
                        {relationshipSeededKey, empty ? QStringLiteral("seeded") : QStringLiteral("existing")});
        return empty;
    });
}

QString json(const QStringList& list)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact));
}

QList<AgentSQLValue> personParams(const PersonRecord& person)
{
    return {person.id,
            person.name,
            json(person.aliases),
            relOptionalText(person.organizationRole),
            AgentSQLValue::date(person.createdAt),
            AgentSQLValue::date(person.updatedAt)};
}

QList<AgentSQLValue> projectParams(const ProjectRecord& project)
{
    return {project.id,
            project.name,
            json(project.aliases),
            project.kind,
            toRaw(project.visibility),
            relOptionalText(project.ownerName),
            AgentSQLValue::date(project.createdAt),
            AgentSQLValue::date(project.updatedAt)};
}

QList<AgentSQLValue> linkParams(const PersonProjectRelationship& relation)
{
    QStringList actions;
    for (const RelationshipAction action : relation.allowedActions)
        actions.append(toRaw(action));
    std::sort(actions.begin(), actions.end());
    return {relation.id,
            relation.personID,
            relation.projectID,
            relation.relation,
            json(actions),
            toRaw(relation.source),
            AgentSQLValue::real(relation.confidence),
            toRaw(relation.status),
            relOptionalText(relation.evidence),
            AgentSQLValue::date(relation.validUntil),
            AgentSQLValue::date(relation.createdAt),
            AgentSQLValue::date(relation.updatedAt)};
}

QList<AgentSQLValue> correctionParams(const RelationshipCorrection& correction)
{
    return {correction.id,
            correction.actionID,
            correction.originalTitle,
            toRaw(correction.reason),
            relOptionalText(correction.personID),
            relOptionalText(correction.projectID),
            relOptionalText(correction.note),
            AgentSQLValue::date(correction.createdAt)};
}

QList<AgentSQLValue> invalidationParams(const RelationshipInvalidation& invalidation)
{
    return {invalidation.id,
            invalidation.recordKind,
            invalidation.recordID,
            invalidation.originalText,
            invalidation.reason,
            AgentSQLValue::date(invalidation.createdAt)};
}

} // namespace vesk::RelationshipSQLStorage
