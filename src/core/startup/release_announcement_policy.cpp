#include "core/startup/release_announcement_policy.h"

#include <array>

namespace vesk {

namespace {

const std::array<const char*, 8> kReasonRaw{"disabled",     "firstRunSeed", "alreadyAnnounced",    "feedUnavailable",
                                            "missingBuild", "emptyNote",    "currentBuildUnknown", "announce"};

} // namespace

QString toRaw(ReleaseAnnouncementReason reason) { return QString::fromLatin1(kReasonRaw.at(std::size_t(reason))); }

std::optional<ReleaseAnnouncementReason> releaseAnnouncementReasonFromRaw(const QString& raw)
{
    for (std::size_t i = 0; i < kReasonRaw.size(); ++i) {
        if (raw == QLatin1String(kReasonRaw[i]))
            return ReleaseAnnouncementReason(i);
    }
    return std::nullopt;
}

ReleaseAnnouncementDecision ReleaseAnnouncementPolicy::decide(std::optional<qint64> currentBuild,
                                                              std::optional<qint64> lastAnnouncedBuild, bool isEnabled,
                                                              const ReleaseNoteFeed& feed)
{
    using R = ReleaseAnnouncementReason;
    if (!currentBuild)
        return {false, false, R::currentBuildUnknown};
    if (!isEnabled)
        return {false, true, R::disabled};
    if (feed.kind == ReleaseNoteFeed::Kind::unavailable)
        return {false, false, R::feedUnavailable};
    if (feed.kind == ReleaseNoteFeed::Kind::missingBuild || !feed.note)
        return {false, true, R::missingBuild};
    if (!lastAnnouncedBuild)
        return {false, true, R::firstRunSeed};
    if (*lastAnnouncedBuild == *currentBuild)
        return {false, false, R::alreadyAnnounced};
    if (feed.note->hasSomethingToShow())
        return {true, true, R::announce};
    return {false, true, R::emptyNote};
}

} // namespace vesk
