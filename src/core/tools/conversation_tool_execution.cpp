#include "core/tools/conversation_tool_execution.h"

namespace vesk {

ConversationToolExecution ConversationToolExecution::done(ConversationToolResult result)
{
    ConversationToolExecution execution;
    execution.result_ = std::move(result);
    return execution;
}

ConversationToolExecution ConversationToolExecution::pending(Producer producer)
{
    ConversationToolExecution execution;
    execution.producer_ = std::move(producer);
    return execution;
}

QCoro::Task<ConversationToolResult> ConversationToolExecution::completed(ConversationToolExecution execution)
{
    if (execution.result_)
        co_return *execution.result_;
    co_return co_await execution.producer_();
}

} // namespace vesk
