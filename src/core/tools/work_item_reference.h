#pragma once

#include <QHashFunctions>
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
};

size_t qHash(const WorkItemReference& reference, size_t seed = 0);

} // namespace vesk
