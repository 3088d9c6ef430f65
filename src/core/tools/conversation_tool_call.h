#pragma once

#include "core/tools/conversation_create_instance.h"
#include "core/tools/conversation_edit_request.h"
#include "core/tools/conversation_json.h"
#include "core/tools/conversation_unschedule_request.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace vesk {

// Who issued a call: the user's task panel, the engine on its own reply path, or the model. Only
// model calls are held to a tool's model-callable flag.
enum class ConversationToolOrigin { panel, conversation, model };

QString toRaw(ConversationToolOrigin origin); // "panel", "conversation", "model"
std::optional<ConversationToolOrigin> conversationToolOriginFromRaw(const QString& raw);

// One call of one tool. Lives in memory only.
struct ConversationToolCall {
    QString callID; // the model's tool-call id, or chosen by the caller; every result repeats it
    QString name;
    ConversationJSON arguments;
    QUuid sessionID;
    ConversationToolOrigin origin = ConversationToolOrigin::model;

    bool operator==(const ConversationToolCall&) const = default;

    // The arguments as a record; DecodeError when they do not fit (or are not an object).
    template <class T>
    T decodeArguments() const
    {
        return arguments.template decoded<T>();
    }

    // Calls the engine builds for its own task actions: the request encoded as the arguments (JSON
    // null when it cannot be encoded; the receiving host then refuses the call).
    static ConversationToolCall edit(const ConversationEditRequest& request, const QUuid& sessionID,
                                     ConversationToolOrigin origin, const QString& callID);
    static ConversationToolCall createInstance(const ConversationCreateInstanceRequest& request, const QUuid& sessionID,
                                               ConversationToolOrigin origin, const QString& callID);
    static ConversationToolCall unschedule(const ConversationUnscheduleRequest& request, const QUuid& sessionID,
                                           ConversationToolOrigin origin, const QString& callID);
};

} // namespace vesk
