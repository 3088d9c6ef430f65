#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace vesk {

// What the user lets Vesk observe, asked at every use so that a change in the settings applies to
// the very next frame: whether an application (by its bundle identifier; none when the desktop
// does not name it) may be observed at all, and whether screenshots may be taken, kept and sent.
// An unset member allows (every application, screenshots). Main thread.
struct CaptureScope {
    std::function<bool(const std::optional<QString>& bundleIdentifier)> observes;
    std::function<bool()> keepsScreenshots;

    bool observesApplication(const std::optional<QString>& bundleIdentifier) const
    {
        return !observes || observes(bundleIdentifier);
    }
    bool allowsScreenshots() const { return !keepsScreenshots || keepsScreenshots(); }
};

} // namespace vesk
