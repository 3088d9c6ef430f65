#pragma once

#include "core/chat_actions/conversation_intent_resolver.h"
#include "core/conversation/conversation_draft_task.h"
#include "core/conversation/conversation_model_message.h"
#include "core/execution/agent_execution_run.h"
#include "core/execution/agent_tool_registry.h"
#include "core/planning/work_context_snapshot.h"
#include "core/tools/conversation_edit_request.h"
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

// What the model proposes to do instead of only answering; never persisted.
struct ProposedAction {
    QString type; // "schedule", "prepareDispatch", "select", "edit" or "createInstance"
    QList<WorkItemReference> refs; // empty for "createInstance"
    std::optional<QString> agentName; // as the model wrote it, unchecked
    QList<ConversationEditField> fields; // "edit" only
    std::optional<QString> createTitle; // "createInstance" only
    QString createDetail; // "createInstance" only
    bool operator==(const ProposedAction&) const = default;
};
// One answer of the local path: the model's, after the strict parser, or the local path's own.
struct Reply {
    QString text;
    QList<ConversationDraftTask> drafts;
    std::optional<QList<WorkItemReference>> refs; // absent: no recommendation list at all
    std::optional<ProposedAction> action;
    bool operator==(const Reply&) const = default;
};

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
