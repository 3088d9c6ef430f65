#pragma once

#include "core/base/date_coding.h"
#include "core/base/optional_box.h"
#include "core/conversation/agent_stop_reason.h"
#include "core/conversation/conversation_attachment.h"
#include "core/tools/work_item_reference.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace vesk {

// One chat message: the user's, the assistant's, or a reply an external agent tool sent back.
struct ConversationMessage {
    enum class Role { user, vesk };
    // Only value: the text is a reply an external agent tool sent back (untrusted material).
    enum class Origin { externalAgent };

    // The fields most messages leave absent are boxed (a pointer each): a whole store's messages
    // are held at once, and as plain optionals these took more than the text of a typical message.
    QUuid id;
    Role role = Role::user;
    QString text;
    QDateTime createdAt;
    OptionalBox<QList<WorkItemReference>> recommendedRefs;
    OptionalBox<QUuid> quotedMessageID;
    OptionalBox<QString> quotedSnippet;
    std::optional<qint64> turn;
    OptionalBox<QList<ConversationAttachment>> attachments;
    std::optional<ConversationAgentStopReason> stopReason;
    std::optional<Origin> origin;
    // The external run a receipt reports on; only such a receipt carries one. It is what ties the
    // message to its run: a title or a tool's name is no identity.
    OptionalBox<QString> runID;

    static QString toRaw(Role role);              // "user", "vesk"
    static std::optional<Role> roleFromRaw(const QString& raw);
    static QString toRaw(Origin origin);          // "externalAgent"
    static std::optional<Origin> originFromRaw(const QString& raw);

    // Every field; texts under canonical equivalence; an absent list differs from an empty one.
    bool operator==(const ConversationMessage& other) const;

    // Absent optionals are left out. Reading is strict except for "origin", which reads as absent
    // whenever it is not exactly "externalAgent". Dates in the form of the carrying document.
    QJsonObject toJson(DateEncoding encoding) const;
    static ConversationMessage fromJson(const QJsonObject& object, DateEncoding encoding);
};

// One chat conversation as the sidebar lists it.
struct ConversationSession {
    QUuid id;
    QString title;
    QDateTime createdAt;
    QDateTime updatedAt;
    QList<ConversationMessage> messages; // oldest first
    QList<QUuid> draftTaskIDs;
    std::optional<QDateTime> pinnedAt;
    std::optional<QDateTime> archivedAt;
    std::optional<QDateTime> unreadAt;

    bool isPinned() const { return pinnedAt.has_value(); }
    bool isArchived() const { return archivedAt.has_value(); }
    bool isUnread() const { return unreadAt.has_value(); }

    bool operator==(const ConversationSession& other) const;

    // "id", "title", "createdAt", "updatedAt", "messages" and "draftTaskIDs" required; one failing
    // message fails the session.
    QJsonObject toJson(DateEncoding encoding) const;
    static ConversationSession fromJson(const QJsonObject& object, DateEncoding encoding);
};

// Agree with the equality of the records: every field, texts after canonical normalisation, so the
// agent database's change detection sees a re-normalised text as unchanged.
size_t qHash(const ConversationMessage& message, size_t seed = 0);
size_t qHash(const ConversationSession& session, size_t seed = 0);

} // namespace vesk
