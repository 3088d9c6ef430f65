#pragma once

#include "core/vision/frame_state.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <array>
#include <optional>

namespace vesk {

// What kind of work the use of an application counts towards.
enum class WorkCategory { deepWork, communication, information, organization, other };

inline constexpr std::array<WorkCategory, 5> allWorkCategories{WorkCategory::deepWork, WorkCategory::communication,
                                                               WorkCategory::information, WorkCategory::organization,
                                                               WorkCategory::other};

// Raw value, also the JSON form: "deepWork", "communication", "information", "organization", "other".
QString toRaw(WorkCategory category);
std::optional<WorkCategory> workCategoryFromRaw(const QString& raw);

inline size_t qHash(WorkCategory category, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(category), seed);
}

// Work statistics over a set of analysed frames; the insight engine fills it. Memory only.
struct WorkMetrics {
    QHash<WorkCategory, qint64> categoryDistribution;
    qint64 totalFrames = 0;
    qint64 focusScore = 0;
    double deepWorkRatio = 0;
    double avgFocusSpanSeconds = 0;
    double longestFocusSpanSeconds = 0;
    qint64 contextSwitchCount = 0;
    double contextSwitchesPerHour = 0;
    double communicationToDeepWorkRatio = 0;
    double informationProcessingRatio = 0;
    double totalDurationSeconds = 0;
    qint64 idleFrameCount = 0;
    double idleTimeSeconds = 0;
    qint64 activeFrameCount = 0;
    double activeTimeSeconds = 0;

    bool operator==(const WorkMetrics&) const = default;

    // Empty distribution, every number zero.
    static const WorkMetrics& empty();
    // "2分钟", "2分5秒", "45秒": minutes only above 59 seconds, no hours.
    static QString formatSeconds(qint64 seconds);
};

// Fixed knowledge of which application does what kind of work. Names are exact, case-sensitive
// application names as the other desktop reports them (Linux callers translate theirs first, see
// desktop_app_aliases.h). Pure; the lists are built once on first use; any thread.
class WorkCategoryClassifier {
public:
    struct SceneTag {
        WorkCategory category = WorkCategory::other;
        QString defaultTopic;
        FrameState defaultStateType = FrameState::activeWork;
        QString sceneHint; // empty when there is no hint
        bool isLowValue = false;

        bool operator==(const SceneTag&) const = default;
    };

    static WorkCategory classify(const QString& appName);
    static SceneTag sceneTag(const QString& appName);

    static const QSet<QString>& systemIdleApps();
    static const QSet<QString>& transitionApps();
};

} // namespace vesk
