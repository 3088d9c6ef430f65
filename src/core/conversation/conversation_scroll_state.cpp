#include "core/conversation/conversation_scroll_state.h"

#include <algorithm>
#include <cmath>

namespace vesk {

void ConversationScrollState::update(double distanceFromBottom)
{
    isFollowingLatest = !(std::isfinite(distanceFromBottom) && std::max(distanceFromBottom, 0.0) > bottomThreshold);
}

bool ConversationAutoScrollPolicy::shouldScroll(double now, bool contentChanged, bool progressChanged)
{
    if (contentChanged || (progressChanged && now - lastScrollAt_ >= progressMinInterval)) {
        lastScrollAt_ = now;
        return true;
    }
    return false;
}

} // namespace vesk
