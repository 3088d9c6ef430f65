#pragma once

#include "core/tools/conversation_json.h"
#include "core/tools/work_item_reference.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace vesk {

// One edit of one field of a work item. Written as an object with one key, the case name, holding
// an object ("_0" for the payload, "name" for the agent). Read tolerantly, because the model writes
// it by hand. Dates take the tool bridge's form: seconds since 2001 as a number.
struct ConversationEditField {
    struct Title {
        QString text;
        bool operator==(const Title&) const = default;
    };
    struct Detail {
        QString text;
        bool operator==(const Detail&) const = default;
    };
    struct ScheduledAt {
        QDateTime date;
        bool operator==(const ScheduledAt&) const = default;
    };
    struct ExecutorAgent {
        QString name;
        bool operator==(const ExecutorAgent&) const = default;
    };
    struct ExecutorMe {
        bool operator==(const ExecutorMe&) const = default;
    };

    std::variant<Title, Detail, ScheduledAt, ExecutorAgent, ExecutorMe> value;

    bool operator==(const ConversationEditField&) const = default;

    QJsonObject toJson() const;
    // The first key (in the reader's order) that yields a field decides; none throws DecodeError
    // "无法解析 ConversationEditField".
    static ConversationEditField fromJson(const QJsonValue& value);
};

// What the chat last read of one work item, to detect that it changed in between.
struct ConversationEditExpectation {
    WorkItemReference ref;
    std::optional<QString> title;
    std::optional<QString> detail;
    std::optional<QDateTime> scheduledAt;

    bool operator==(const ConversationEditExpectation&) const = default;

    // "ref" required; the others left out when absent, read from missing or null as absent.
    QJsonObject toJson() const;
    static ConversationEditExpectation fromJson(const QJsonObject& object);
};

// The argument object of edit_tasks: the same field edits for every reference.
struct ConversationEditRequest {
    QList<WorkItemReference> refs;
    QList<ConversationEditField> fields;
    bool allowOverwriteUserEdits = false;
    std::optional<QList<ConversationEditExpectation>> expected; // absent differs from empty

    bool operator==(const ConversationEditRequest&) const = default;

    QJsonObject toJson() const;
    // Never fails on its four keys: an unreadable "refs" is empty, an unreadable "expected" absent,
    // "fields" a list, else one field, else empty; "allowOverwriteUserEdits" only a JSON true.
    // DecodeError only when the value is not an object.
    static ConversationEditRequest fromJson(const QJsonValue& value);

    // A `fields` argument as a list of fields, else as one field; absent when neither (or absent).
    static std::optional<QList<ConversationEditField>> decodeFields(const std::optional<ConversationJSON>& value);
    // The first expectation for this reference.
    std::optional<ConversationEditExpectation> expectation(const WorkItemReference& reference) const;
};

} // namespace vesk
