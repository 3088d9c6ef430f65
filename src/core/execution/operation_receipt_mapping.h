#pragma once

#include "core/execution/agent_execution_run.h"
#include "core/tools/operation_receipt.h"

namespace vesk {

// The receipt state a run shows, from its last event (with the submit phase, the failure stage and
// the events' notes where the event alone does not tell). Pure; never fails.
namespace OperationReceiptMapping {

OperationReceiptStatus dispatchStatus(const AgentExecutionRun& run);

} // namespace OperationReceiptMapping

} // namespace vesk
