#pragma once

#include "core/tools/conversation_tool_result.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace vesk {

// What a host answers for a call: the finished result, or a producer that finishes it later on the
// main thread (tools whose completion is deferred, such as the confirmed dispatch). Not compared.
class ConversationToolExecution {
public:
    using Producer = std::function<QCoro::Task<ConversationToolResult>()>;

    static ConversationToolExecution done(ConversationToolResult result);
    static ConversationToolExecution pending(Producer producer);

    bool isPending() const { return !result_; }
    // The result of a done execution; nothing for a pending one.
    const std::optional<ConversationToolResult>& doneResult() const { return result_; }

    // The result: at once when done, else the producer's, called once and awaited on the calling
    // (main) thread. Takes the execution by value, since the caller's copy may be gone by then.
    static QCoro::Task<ConversationToolResult> completed(ConversationToolExecution execution);

private:
    std::optional<ConversationToolResult> result_;
    Producer producer_;
};

} // namespace vesk
