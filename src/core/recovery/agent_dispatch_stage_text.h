#pragma once

#include "core/tools/operation_receipt.h"  // AgentDispatchStage

#include <QString>

namespace vesk {

// The label of a delivery step, shown next to a failure: "权限检查", "激活应用", "新建会话",
// "定位输入框", "粘贴", "回读校验", "提交".
QString displayName(AgentDispatchStage stage);

} // namespace vesk
