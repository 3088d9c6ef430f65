#include "core/conversation/conversation_session.h"

#include "core/base/json_strict.h"
#include "core/base/text_units.h"
#include "core/base/uuid.h"
#include "core/conversation/record_hashing.h"

namespace vesk {

using namespace json::strict;

namespace {

bool sessionSameOptionalText(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || text::canonicallyEqual(*a, *b);
}

} // namespace

QString ConversationMessage::toRaw(Role role)
{
    return role == Role::user ? QStringLiteral("user") : QStringLiteral("vesk");
}

std::optional<ConversationMessage::Role> ConversationMessage::roleFromRaw(const QString& raw)
{
    if (raw == QLatin1String("user"))
        return Role::user;
    if (raw == QLatin1String("vesk"))
        return Role::vesk;
    return std::nullopt;
}

QString ConversationMessage::toRaw(Origin)
{
    return QStringLiteral("externalAgent");
}

std::optional<ConversationMessage::Origin> ConversationMessage::originFromRaw(const QString& raw)
{
    if (raw == QLatin1String("externalAgent"))
        return Origin::externalAgent;
    return std::nullopt;
}

bool ConversationMessage::operator==(const ConversationMessage& other) const
{
    return id == other.id && role == other.role && text::canonicallyEqual(text, other.text)
        && createdAt == other.createdAt && recommendedRefs == other.recommendedRefs
        && quotedMessageID == other.quotedMessageID && sessionSameOptionalText(quotedSnippet, other.quotedSnippet)
        && turn == other.turn && attachments == other.attachments && stopReason == other.stopReason
        && origin == other.origin && runID == other.runID;
}

QJsonObject ConversationMessage::toJson(DateEncoding encoding) const
{
    QJsonObject object{{QStringLiteral("id"), uuidString(id)},
                       {QStringLiteral("role"), toRaw(role)},
                       {QStringLiteral("text"), text},
                       {QStringLiteral("createdAt"), dates::toJson(createdAt, encoding)}};
    if (recommendedRefs) {
        object.insert(QStringLiteral("recommendedRefs"),
                      arrayOf(*recommendedRefs, [](const WorkItemReference& r) { return r.toJson(); }));
    }
    insertIfPresent(object, "quotedMessageID", quotedMessageID);
    insertIfPresent(object, "quotedSnippet", quotedSnippet);
    insertIfPresent(object, "turn", turn);
    if (origin)
        object.insert(QStringLiteral("origin"), toRaw(*origin));
    if (attachments) {
        object.insert(QStringLiteral("attachments"),
                      arrayOf(*attachments, [](const ConversationAttachment& a) { return a.toJson(); }));
    }
    if (stopReason)
        object.insert(QStringLiteral("stopReason"), vesk::toRaw(*stopReason));
    insertIfPresent(object, "runID", runID);
    return object;
}

ConversationMessage ConversationMessage::fromJson(const QJsonObject& object, DateEncoding encoding)
{
    ConversationMessage message;
    message.id = requiredUUID(object, "id");
    const std::optional<Role> role = roleFromRaw(requiredString(object, "role"));
    if (!role)
        throw DecodeError("unknown message role");
    message.role = *role;
    message.text = requiredString(object, "text");
    message.createdAt = requiredDate(object, "createdAt", encoding);
    if (const auto refs = optionalArray(object, "recommendedRefs"))
        message.recommendedRefs = listOf<WorkItemReference>(*refs, WorkItemReference::fromJsonValue);
    message.quotedMessageID = optionalUUID(object, "quotedMessageID");
    message.quotedSnippet = optionalString(object, "quotedSnippet");
    message.turn = optionalInt(object, "turn");
    if (const auto attachments = optionalArray(object, "attachments")) {
        message.attachments = listOf<ConversationAttachment>(*attachments, [](const QJsonValue& v) {
            return ConversationAttachment::fromJson(asObject(v, "attachments"));
        });
    }
    if (const auto stop = optionalString(object, "stopReason")) {
        message.stopReason = conversationAgentStopReasonFromRaw(*stop);
        if (!message.stopReason)
            throw DecodeError("unknown stop reason");
    }
    // The one tolerant field: anything but the exact text reads as no origin.
    const QJsonValue origin = object.value(QStringLiteral("origin"));
    if (origin.isString())
        message.origin = originFromRaw(origin.toString());
    message.runID = optionalString(object, "runID");
    return message;
}

bool ConversationSession::operator==(const ConversationSession& other) const
{
    return id == other.id && text::canonicallyEqual(title, other.title) && createdAt == other.createdAt
        && updatedAt == other.updatedAt && messages == other.messages && draftTaskIDs == other.draftTaskIDs
        && pinnedAt == other.pinnedAt && archivedAt == other.archivedAt && unreadAt == other.unreadAt;
}

QJsonObject ConversationSession::toJson(DateEncoding encoding) const
{
    QJsonObject object{
        {QStringLiteral("id"), uuidString(id)},
        {QStringLiteral("title"), title},
        {QStringLiteral("createdAt"), dates::toJson(createdAt, encoding)},
        {QStringLiteral("updatedAt"), dates::toJson(updatedAt, encoding)},
        {QStringLiteral("messages"),
         arrayOf(messages, [encoding](const ConversationMessage& m) { return m.toJson(encoding); })},
        {QStringLiteral("draftTaskIDs"), uuidArray(draftTaskIDs)},
    };
    insertIfPresent(object, "pinnedAt", pinnedAt, encoding);
    insertIfPresent(object, "archivedAt", archivedAt, encoding);
    insertIfPresent(object, "unreadAt", unreadAt, encoding);
    return object;
}

ConversationSession ConversationSession::fromJson(const QJsonObject& object, DateEncoding encoding)
{
    ConversationSession session;
    session.id = requiredUUID(object, "id");
    session.title = requiredString(object, "title");
    session.createdAt = requiredDate(object, "createdAt", encoding);
    session.updatedAt = requiredDate(object, "updatedAt", encoding);
    session.messages = listOf<ConversationMessage>(requiredArray(object, "messages"), [encoding](const QJsonValue& v) {
        return ConversationMessage::fromJson(asObject(v, "messages"), encoding);
    });
    session.draftTaskIDs = asUUIDList(requiredArray(object, "draftTaskIDs"), "draftTaskIDs");
    session.pinnedAt = optionalDate(object, "pinnedAt", encoding);
    session.archivedAt = optionalDate(object, "archivedAt", encoding);
    session.unreadAt = optionalDate(object, "unreadAt", encoding);
    return session;
}

size_t qHash(const ConversationMessage& message, size_t seed)
{
    using namespace hashing;
    const size_t stop = message.stopReason ? qHashMulti(0, 1, static_cast<int>(*message.stopReason)) : 0;
    const size_t origin = message.origin ? qHashMulti(0, 1, static_cast<int>(*message.origin)) : 0;
    return qHashMulti(seed, message.id, static_cast<int>(message.role), textHash(message.text), message.createdAt,
                      optionalListHash(message.recommendedRefs), optionalHash(message.quotedMessageID),
                      optionalTextHash(message.quotedSnippet), optionalHash(message.turn),
                      optionalListHash(message.attachments), stop, origin, optionalTextHash(message.runID));
}

size_t qHash(const ConversationSession& session, size_t seed)
{
    using namespace hashing;
    return qHashMulti(seed, session.id, textHash(session.title), session.createdAt, session.updatedAt,
                      listHash(session.messages), listHash(session.draftTaskIDs), optionalHash(session.pinnedAt),
                      optionalHash(session.archivedAt), optionalHash(session.unreadAt));
}

} // namespace vesk
