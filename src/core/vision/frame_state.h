#pragma once

#include <QString>

#include <array>
#include <optional>

namespace vesk {

// What one analysed frame shows. Deep work, communication and browsing are active states; idle
// and switching frames are not.
enum class FrameState { activeWork, communication, browsing, systemIdle, transition };

inline constexpr std::array<FrameState, 5> allFrameStates{FrameState::activeWork, FrameState::communication,
                                                          FrameState::browsing, FrameState::systemIdle,
                                                          FrameState::transition};

// The raw value, also the JSON form: "active_work", "communication", "browsing", "system_idle",
// "transition".
QString toRaw(FrameState state);
// Exact, case-sensitive match of a raw value; any other text gives no state.
std::optional<FrameState> frameStateFromRaw(const QString& raw);
// The state's Chinese name ("深度工作", "沟通协作", "浏览信息", "空闲", "切换中").
QString label(FrameState state);
bool isActiveState(FrameState state);

} // namespace vesk
