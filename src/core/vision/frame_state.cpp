#include "core/vision/frame_state.h"

namespace vesk {

QString toRaw(FrameState state)
{
    switch (state) {
    case FrameState::activeWork:
        return QStringLiteral("active_work");
    case FrameState::communication:
        return QStringLiteral("communication");
    case FrameState::browsing:
        return QStringLiteral("browsing");
    case FrameState::systemIdle:
        return QStringLiteral("system_idle");
    case FrameState::transition:
        return QStringLiteral("transition");
    }
    return {};
}

std::optional<FrameState> frameStateFromRaw(const QString& raw)
{
    for (const FrameState state : allFrameStates) {
        if (toRaw(state) == raw)
            return state;
    }
    return std::nullopt;
}

QString label(FrameState state)
{
    switch (state) {
    case FrameState::activeWork:
        return QStringLiteral("深度工作");
    case FrameState::communication:
        return QStringLiteral("沟通协作");
    case FrameState::browsing:
        return QStringLiteral("浏览信息");
    case FrameState::systemIdle:
        return QStringLiteral("空闲");
    case FrameState::transition:
        return QStringLiteral("切换中");
    }
    return {};
}

bool isActiveState(FrameState state)
{
    return state == FrameState::activeWork || state == FrameState::communication || state == FrameState::browsing;
}

} // namespace vesk
