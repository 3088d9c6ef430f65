#include "core/recovery/agent_dispatch_stage_text.h"

namespace vesk {

QString displayName(AgentDispatchStage stage)
{
    switch (stage) {
    case AgentDispatchStage::accessibilityCheck: return QStringLiteral("权限检查");
    case AgentDispatchStage::activateApp: return QStringLiteral("激活应用");
    case AgentDispatchStage::newSession: return QStringLiteral("新建会话");
    case AgentDispatchStage::findComposer: return QStringLiteral("定位输入框");
    case AgentDispatchStage::paste: return QStringLiteral("粘贴");
    case AgentDispatchStage::readback: return QStringLiteral("回读校验");
    case AgentDispatchStage::submit: return QStringLiteral("提交");
    }
    return {};
}

} // namespace vesk
