#pragma once

#include "core/conversation/conversation_model_message.h"
#include "core/conversation/conversation_session.h"
#include "core/tools/conversation_json.h"
#include "core/tools/conversation_tool_result.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// What the model reads of tool results and stored chat messages. Pure functions; the agent turn
// runner, the turn records and the conversation compaction share them.
namespace ConversationAgentProtocol {

inline constexpr int currentVersion = 1;

// The compact JSON text (keys sorted at every level, "/" written as "\/") that answers one tool
// call: version, type, call id, tool name, status, failure reason, the items' status, code,
// reference, entity id and reason, and the data object without its "allRefs". Receipts, effects
// and summaries never reach the model.
QString toolResultPayload(const QString& callID, const QString& name, const ConversationToolResult& result);
// A "tool" message carrying that payload and answering `callID`.
ConversationModelMessage makeNativeToolMessage(const QString& callID, const QString& name,
                                               const ConversationToolResult& result);

// The canonical text of a call's arguments: JSON with object keys sorted at every level, no
// white space, "/" written as "\/". Equal values give equal texts, whatever their member order;
// it identifies calls for idempotent reuse, write steps and progress fingerprints. A value that
// cannot be written (a non-finite number) gives a plain description of it.
QString argumentsDigest(const ConversationJSON& arguments);

// Removes every "（本轮没有改动任何任务或日程。）"-like remark and trims the text.
QString removingNoChangeFact(const QString& text);
// A stored message's text as the model reads it: an assistant text without the no-change remark
// or its trailing sentence; a user text unchanged.
QString historyText(ConversationMessage::Role role, const QString& text);
// historyText followed, after a blank line, by one block per attachment separated by blank lines.
QString textForModel(const ConversationMessage& message);
// The message's attachments as the model receives them (images as Base64, no text for an image);
// absent when the message has none, also for an empty list.
std::optional<QList<ConversationModelAttachment>> modelAttachments(const ConversationMessage& message);

} // namespace ConversationAgentProtocol

} // namespace vesk
