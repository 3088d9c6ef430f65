#include "core/relationships/relationship_snapshot_document.h"

#include "core/base/json.h"
#include "core/base/json_strict.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace vesk::RelationshipSnapshotDocument {

namespace {

template <class T>
QJsonArray relationshipRecordArray(const QList<T>& records)
{
    QJsonArray array;
    for (const T& record : records)
        array.append(relationship_json::encode(record));
    return array;
}

template <class T, class Decode>
QList<T> relationshipRecordList(const QJsonObject& document, const char* key, Decode decode)
{
    QList<T> records;
    for (const QJsonValue& element : json::strict::requiredArray(document, key))
        records.append(decode(json::strict::asObject(element, key)));
    return records;
}

// Qt indents by four spaces; the document is written with two. JSON text never holds a raw line
// break inside a string, so every line's leading spaces are indentation.
QByteArray halveIndentation(const QByteArray& text)
{
    QByteArray result;
    result.reserve(text.size());
    qsizetype lineStart = 0;
    while (lineStart < text.size()) {
        qsizetype lineEnd = text.indexOf('\n', lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        qsizetype spaces = 0;
        while (lineStart + spaces < lineEnd && text.at(lineStart + spaces) == ' ')
            ++spaces;
        result.append(QByteArray(spaces / 2, ' '));
        result.append(text.constData() + lineStart + spaces, lineEnd - lineStart - spaces);
        if (lineEnd < text.size())
            result.append('\n');
        lineStart = lineEnd + 1;
    }
    return result;
}

} // namespace

std::optional<QByteArray> encode(const RelationshipMemorySnapshot& snapshot)
{
    for (const PersonProjectRelationship& relation : snapshot.relationships) {
        if (!std::isfinite(relation.confidence))
            return std::nullopt;
    }
    const QJsonObject document{{QStringLiteral("schemaVersion"), snapshot.schemaVersion},
                               {QStringLiteral("people"), relationshipRecordArray(snapshot.people)},
                               {QStringLiteral("projects"), relationshipRecordArray(snapshot.projects)},
                               {QStringLiteral("relationships"), relationshipRecordArray(snapshot.relationships)},
                               {QStringLiteral("corrections"), relationshipRecordArray(snapshot.corrections)},
                               {QStringLiteral("invalidations"), relationshipRecordArray(snapshot.invalidations)}};
    return halveIndentation(QJsonDocument(document).toJson(QJsonDocument::Indented));
}

RelationshipMemorySnapshot decode(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument parsed = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodeError("not JSON: " + error.errorString().toStdString());
    if (!parsed.isObject())
        throw DecodeError("the document is not a JSON object");
    const QJsonObject document = parsed.object();
    RelationshipMemorySnapshot snapshot;
    snapshot.schemaVersion = json::strict::requiredInt(document, "schemaVersion");
    snapshot.people = relationshipRecordList<PersonRecord>(document, "people", &relationship_json::decodePerson);
    snapshot.projects = relationshipRecordList<ProjectRecord>(document, "projects", &relationship_json::decodeProject);
    snapshot.relationships = relationshipRecordList<PersonProjectRelationship>(document, "relationships",
                                                                              &relationship_json::decodeRelationship);
    snapshot.corrections = relationshipRecordList<RelationshipCorrection>(document, "corrections",
                                                                          &relationship_json::decodeCorrection);
    snapshot.invalidations = relationshipRecordList<RelationshipInvalidation>(document, "invalidations",
                                                                              &relationship_json::decodeInvalidation);
    return snapshot;
}

} // namespace vesk::RelationshipSnapshotDocument
