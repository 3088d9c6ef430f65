#pragma once

#include <limits>

namespace vesk {

// Whether the chat's message list follows the newest message, and whether the button that jumps
// to it is due. Distances in points.
struct ConversationScrollState {
    static constexpr double bottomThreshold = 50.0;

    bool isFollowingLatest = true;

    // Stops following only for a finite distance over 50 (negative distances count as 0).
    void update(double distanceFromBottom);
    void resumeFollowingLatest() { isFollowingLatest = true; }
    bool shouldAutoScrollOnUpdate() const { return isFollowingLatest; }
    bool shouldShowScrollToBottomButton(long long messageCount) const { return messageCount >= 1 && !isFollowingLatest; }

    bool operator==(const ConversationScrollState&) const = default;
};

// Whether the view scrolls to the bottom now: content changes always, progress changes of a
// running turn at most once every 0.4 s. Times in seconds on any steady scale.
class ConversationAutoScrollPolicy {
public:
    static constexpr double progressMinInterval = 0.4;

    bool shouldScroll(double now, bool contentChanged, bool progressChanged);

private:
    double lastScrollAt_ = -std::numeric_limits<double>::max();
};

} // namespace vesk
