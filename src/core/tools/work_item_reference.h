#pragma once

#include <QHashFunctions>
#include <QJsonArray>
#include <QList>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace vesk {

// Names one task across the stores: which store holds it and its identifier there. The one way
// every chat tool, panel, message, result set and checkpoint refers to a task.
struct WorkItemReference {
    enum class Source { timeline, suggestion, sessionDraft, execution };

    Source source = Source::timeline;
    QString id;

    static QString toRaw(Source source);
    static std::optional<Source> sourceFromRaw(const QString& raw);

    // Equal sources and identifiers equal under Unicode canonical equivalence (no case folding,
    // no trimming).
    bool operator==(const WorkItemReference& other) const;

    // {"source": raw value, "id": text}; both required, an unknown source fails (DecodeError).
    QJsonObject toJson() const;
    static WorkItemReference fromJson(const QJsonObject& object);
    static WorkItemReference fromJsonValue(const QJsonValue& value);

    // Lists of references: an array of the objects above; one bad element fails the list.
    static QJsonArray toJsonArray(const QList<WorkItemReference>& references);
    static QList<WorkItemReference> listFromJson(const QJsonValue& value);
    // The list under `key`; absent when the key is missing or null, DecodeError when it is no list.
    static std::optional<QList<WorkItemReference>> optionalList(const QJsonObject& object, const char* key);
};

size_t qHash(const WorkItemReference& reference, size_t seed = 0);

} // namespace vesk
