#pragma once

#include "core/tools/conversation_json.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace vesk {

// Names one changed object: its object-kind key ("timelineItem", "memoryEntry", ...) and its id.
struct OperationObjectRef {
    QString kind;
    QString id;

    bool operator==(const OperationObjectRef&) const = default;
    QJsonObject toJson() const;
    static OperationObjectRef fromJson(const QJsonObject& object);
};

// The recorded state of one object: some of its fields, or `absent` (the object did not or does
// not exist). An empty field map is a valid state of an existing object.
struct OperationState {
    bool exists = true;
    QMap<QString, ConversationJSON> fields;

    static OperationState absent() { return OperationState{false, {}}; }
    // The recorded field names; none for `absent`.
    QSet<QString> fieldNames() const
    {
        return exists ? QSet<QString>(fields.keyBegin(), fields.keyEnd()) : QSet<QString>{};
    }
    bool operator==(const OperationState& other) const
    {
        return exists == other.exists && (!exists || fields == other.fields);
    }
    // {"fields": {...}} or {"exists": false}. Reading: "exists" false means absent whatever else;
    // otherwise the map under "fields", empty when missing. A non-boolean "exists", or a "fields"
    // that is not an object, fails.
    QJsonObject toJson() const;
    static OperationState fromJson(const QJsonObject& object);
};

// The change of one object: its state before and after.
struct OperationChange {
    OperationObjectRef object;
    OperationState before;
    OperationState after;

    bool operator==(const OperationChange&) const = default;
    QJsonObject toJson() const;
    static OperationChange fromJson(const QJsonObject& object);

    // The change of `object` between two full recorded states: a creation or removal keeps the
    // whole map; between two maps only the keys whose values differ (a missing key reads as null,
    // so a key holding null against no key is no change). Nothing when no key differs.
    static std::optional<OperationChange> diff(const OperationObjectRef& object, const OperationState& before,
                                               const OperationState& after);
};

// One user-visible operation: a kind (raw text, kept even when this build does not know it), a
// short title, and the objects it changed in order.
struct OperationEffect {
    QString kind;
    QString title;
    QList<OperationChange> changes;

    bool operator==(const OperationEffect&) const = default;
    // All three keys required.
    QJsonObject toJson() const;
    static OperationEffect fromJson(const QJsonObject& object);
};

} // namespace vesk
