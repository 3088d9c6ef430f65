#include "core/toolhost/engine_scoped_tool_host.h"

#include "core/tools/conversation_tool_catalog.h"

namespace vesk {

namespace {

const QString cancelReviewName = QStringLiteral("cancel_review");
const QString undoOperationName = QStringLiteral("undo_operation");

} // namespace

EngineScopedToolHost::EngineScopedToolHost(std::shared_ptr<ConversationToolHost> base, QUuid sessionID,
                                           CancelReview cancelReview, std::optional<Undo> undo)
    : base_(std::move(base))
    , sessionID_(sessionID)
    , cancelReview_(std::move(cancelReview))
    , undo_(std::move(undo))
{
}

QList<ConversationToolDescriptor> EngineScopedToolHost::listTools()
{
    QList<ConversationToolDescriptor> tools = base_->listTools();
    const bool listsUndo = std::any_of(tools.cbegin(), tools.cend(),
                                       [](const ConversationToolDescriptor& tool) { return tool.name == undoOperationName; });
    if (!listsUndo) {
        const QList<ConversationToolDescriptor> catalog =
            ConversationToolCatalog::descriptors([](const QString&) { return ConversationToolAvailability::available(); });
        for (const ConversationToolDescriptor& tool : catalog) {
            if (tool.name == undoOperationName) {
                tools.append(tool);
                break;
            }
        }
    }
    for (ConversationToolDescriptor& tool : tools) {
        if (tool.name == cancelReviewName) {
            tool.availability = ConversationToolAvailability::available();
        } else if (tool.name == undoOperationName) {
            tool.availability = undo_ ? ConversationToolAvailability::available()
                                      : ConversationToolAvailability::unavailable(QStringLiteral("操作日志暂不可用，无法撤销"));
        }
    }
    return tools;
}

ConversationToolExecution EngineScopedToolHost::execute(const ConversationToolCall& call)
{
    const bool isUndo = call.name == undoOperationName;
    if (!isUndo && call.name != cancelReviewName)
        return base_->execute(call);
    if (std::optional<ConversationToolResult> refused = ConversationToolCatalog::preflight(call, listTools()))
        return ConversationToolExecution::done(*refused);
    if (call.sessionID != sessionID_) {
        return ConversationToolExecution::done(ConversationToolResult::failed(
            call.callID, isUndo ? QStringLiteral("不能撤销其它会话的操作") : QStringLiteral("不能取消其它会话的核对")));
    }
    if (isUndo)
        return ConversationToolExecution::done((*undo_)(call));
    const qint64 count = cancelReview_();
    ConversationToolItemResult item;
    item.status = ConversationToolItemResult::Status::ok;
    if (count < 1) {
        item.code = QStringLiteral("no_review");
    } else {
        item.code = QStringLiteral("review_cancelled");
        item.entityID = QString::number(count);
    }
    ConversationToolResult result;
    result.callID = call.callID;
    result.status = ConversationToolStatus::ok;
    result.items = {item};
    return ConversationToolExecution::done(result);
}

} // namespace vesk
