#pragma once

#include <QString>

namespace vesk {

class AgentDiscoveryService;
class AgentExecutionStore;
struct ConversationDraftTask;

// The one line the chat shows for a confirmed draft handed to an outside agent tool, composed from
// the draft, its run (by `runID`, first match in the store's order) and the tools installed now:
// the tool's own receipt while the run is delivered or waits for the user, else a line by status
// ("分发失败", "执行中", "已发往"), else "已交接给" with the status's name or "处理中" when no run is
// found. The discovery rescans first, so a tool installed or removed a moment ago counts. Main thread.
QString dispatchReceiptLine(const ConversationDraftTask& draft, const QString& runID, const AgentExecutionStore& runs,
                            AgentDiscoveryService& discovery);

} // namespace vesk
