#pragma once

#include "core/chat_actions/conversation_intent_resolver.h"
#include "core/conversation/conversation_model_message.h"
#include "core/engine/conversation_engine.h"
#include "core/execution/agent_execution_run.h"
#include "core/planning/work_context_snapshot.h"
#include "core/tools/operation_receipt.h"
#include "core/tools/work_context_item.h"
#include "core/tools/work_item_reference.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace vesk {

// The texts of the chat's local reply path that need nothing but their arguments: the strict reader
// of the model's local reply JSON, the replies and lines the local path writes itself, and the
// completion question's words and receipt lines. Pure; any thread.
namespace LocalReplyText {

using ProposedAction = ConversationEngine::ProposedAction;
using Reply = ConversationEngine::Reply;

// Nothing when the answer must be thrown away whole (a reference outside `allowed`, a leaked
// identifier, an action the user's words do not ask for); a bad draft only drops itself. `now` and
// `timeZone` read the dates of an edit.
std::optional<Reply> parse(const QString& modelText, const QSet<WorkItemReference>& allowed, const WorkContextSnapshot& snapshot,
                           bool allowsDrafts, const QList<AgentTarget>& available, const QString& userText, const QDateTime& now,
                           const QTimeZone& timeZone);
// The reply when no model answer can be used.
Reply localReply(WorkContextQueryIntent intent, const WorkContextSnapshot& snapshot, const std::optional<QString>& referentText);
// The count sentence in front of a query answer.
QString queryHeader(WorkContextQueryIntent intent, const WorkContextSnapshot& snapshot);
// The numbered lines of the items the snapshot holds ("暂无符合条件的任务。" without any).
QString taskList(const QList<WorkItemReference>& refs, const WorkContextSnapshot& snapshot);
// "M月d日 HH:mm" in Chinese, in the device's time zone.
QString dateText(const QDateTime& date);
// The user message telling the model what "what you just said" or an ordinal refers to.
ConversationModelMessage referentMessage(const ConversationIntentResolver::Resolution& resolution, const WorkContextSnapshot& snapshot);
// One work item as a fact line of the local reply prompt.
QString factLine(const WorkContextItem& item);
// Whether the text asks if something is already done (完成了吗, 派发了吗, ...).
bool isCompletionQuestion(const QString& text);
// One receipt as a completion answer line: a dispatch counts only with its run among `runs`.
QString completionReceiptLine(const OperationReceipt& receipt, const QList<AgentExecutionRun>& runs);

} // namespace LocalReplyText

} // namespace vesk
