#pragma once

#include "core/startup/release_notes_parser.h"

#include <optional>

namespace vesk {

enum class ReleaseAnnouncementReason {
    disabled,
    firstRunSeed,
    alreadyAnnounced,
    feedUnavailable,
    missingBuild,
    emptyNote,
    currentBuildUnknown,
    announce,
};
QString toRaw(ReleaseAnnouncementReason reason);
std::optional<ReleaseAnnouncementReason> releaseAnnouncementReasonFromRaw(const QString& raw);

struct ReleaseAnnouncementDecision {
    bool shouldAnnounce = false;
    // Write the running build as the last announced one, so it is never evaluated again.
    bool shouldRecord = false;
    ReleaseAnnouncementReason reason = ReleaseAnnouncementReason::currentBuildUnknown;

    bool operator==(const ReleaseAnnouncementDecision&) const = default;
};

// Whether the running build's release note is announced. A fresh installation only records the
// build it was installed with; nothing is recorded while the feed is out of reach, so a later
// launch tries again. Pure; any thread.
class ReleaseAnnouncementPolicy {
public:
    ReleaseAnnouncementPolicy() = delete;

    static ReleaseAnnouncementDecision decide(std::optional<qint64> currentBuild,
                                              std::optional<qint64> lastAnnouncedBuild, bool isEnabled,
                                              const ReleaseNoteFeed& feed);
};

} // namespace vesk
