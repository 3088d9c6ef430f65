#include "core/execution/agent_execution_status.h"

namespace vesk {

namespace {

using S = AgentExecutionStatus;

struct StatusInfo {
    const char* raw;
    const char* displayName;
    const char* systemImage;
};

const StatusInfo statusInfo[] = {
    {"preparing", "准备中", "arrow.triangle.2.circlepath"},
    {"awaitingConfirmation", "等待确认", "person.crop.circle.badge.questionmark"},
    {"openingTool", "正在打开", "arrow.triangle.2.circlepath"},
    {"locatingSession", "正在定位会话", "arrow.triangle.2.circlepath"},
    {"delivered", "已送达", "paperplane.fill"},
    {"running", "执行中", "arrow.triangle.2.circlepath"},
    {"awaitingUser", "等待用户", "person.crop.circle.badge.questionmark"},
    {"completed", "已完成", "checkmark.circle.fill"},
    {"partiallyCompleted", "部分完成", "questionmark.circle.fill"},
    {"failed", "失败", "exclamationmark.triangle.fill"},
    {"cancelled", "已取消", "xmark.circle.fill"},
    {"resultUnknown", "结果未知", "questionmark.circle.fill"},
    {"verified", "已验证", "checkmark.circle.fill"},
};

const StatusInfo displayStateInfo[] = {
    {"inProgress", "进行中", "arrow.triangle.2.circlepath"},
    {"needsAttention", "待处理", "questionmark.circle.fill"},
    {"failed", "失败", "exclamationmark.triangle.fill"},
    {"completed", "已完成", "checkmark.circle.fill"},
    {"cancelled", "已取消", "xmark.circle.fill"},
};

// One bit per allowed target, indexed by the source status. Built at compile time, so it is
// read-only and needs no guarding on first use.
constexpr unsigned bit(S status)
{
    return 1u << static_cast<unsigned>(status);
}

constexpr std::array<unsigned, 13> allowedTransitions{
    /* preparing */ bit(S::awaitingConfirmation) | bit(S::failed) | bit(S::cancelled),
    /* awaitingConfirmation */ bit(S::openingTool) | bit(S::cancelled),
    /* openingTool */ bit(S::locatingSession) | bit(S::delivered) | bit(S::failed) | bit(S::cancelled),
    /* locatingSession */ bit(S::delivered) | bit(S::failed) | bit(S::cancelled),
    /* delivered */ bit(S::running) | bit(S::awaitingUser) | bit(S::completed) | bit(S::partiallyCompleted)
        | bit(S::failed) | bit(S::cancelled) | bit(S::resultUnknown),
    /* running */ bit(S::awaitingUser) | bit(S::completed) | bit(S::partiallyCompleted) | bit(S::failed)
        | bit(S::cancelled) | bit(S::resultUnknown),
    /* awaitingUser */ bit(S::delivered) | bit(S::running) | bit(S::completed) | bit(S::partiallyCompleted)
        | bit(S::failed) | bit(S::cancelled) | bit(S::resultUnknown),
    /* completed */ bit(S::verified) | bit(S::partiallyCompleted),
    /* partiallyCompleted */ bit(S::running) | bit(S::verified) | bit(S::completed),
    /* failed */ bit(S::preparing) | bit(S::completed),
    /* cancelled */ bit(S::preparing) | bit(S::completed),
    /* resultUnknown */ bit(S::running) | bit(S::completed) | bit(S::partiallyCompleted) | bit(S::failed)
        | bit(S::cancelled),
    /* verified */ 0u,
};

} // namespace

QString toRaw(AgentExecutionStatus status)
{
    return QString::fromLatin1(statusInfo[static_cast<int>(status)].raw);
}

std::optional<AgentExecutionStatus> agentExecutionStatusFromRaw(const QString& raw)
{
    for (int i = 0; i < 13; ++i) {
        if (raw == QLatin1String(statusInfo[i].raw))
            return static_cast<AgentExecutionStatus>(i);
    }
    return std::nullopt;
}

QString displayName(AgentExecutionStatus status)
{
    return QString::fromUtf8(statusInfo[static_cast<int>(status)].displayName);
}

QString systemImage(AgentExecutionStatus status)
{
    return QString::fromLatin1(statusInfo[static_cast<int>(status)].systemImage);
}

bool isTerminal(AgentExecutionStatus status)
{
    return static_cast<int>(status) >= static_cast<int>(S::completed);
}

bool isAllowedTransition(AgentExecutionStatus from, AgentExecutionStatus to)
{
    return (allowedTransitions[static_cast<size_t>(from)] & bit(to)) != 0;
}

QString toRaw(AgentExecutionDisplayState state)
{
    return QString::fromLatin1(displayStateInfo[static_cast<int>(state)].raw);
}

std::optional<AgentExecutionDisplayState> agentExecutionDisplayStateFromRaw(const QString& raw)
{
    for (int i = 0; i < 5; ++i) {
        if (raw == QLatin1String(displayStateInfo[i].raw))
            return static_cast<AgentExecutionDisplayState>(i);
    }
    return std::nullopt;
}

QString title(AgentExecutionDisplayState state)
{
    return QString::fromUtf8(displayStateInfo[static_cast<int>(state)].displayName);
}

QString systemImage(AgentExecutionDisplayState state)
{
    return QString::fromLatin1(displayStateInfo[static_cast<int>(state)].systemImage);
}

} // namespace vesk
