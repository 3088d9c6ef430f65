#pragma once

// Shared by the source files of AppState; not part of its interface: the log tag, what the session
// store asks of the insights, and the task memory that travels with its folder to the import worker.

#include "app/app_state.h"
#include "core/episodes/task_episode_loop.h"
#include "core/insights/insight_engine.h"
#include "core/insights/insight_manager.h"
#include "core/sessions/session_seams.h"

#include <QString>

namespace vesk {

inline const QString kAppStateTag = QStringLiteral("AppState");
// The index could not be saved after a recording was listed (at its stop, or when a crash's
// recording was closed at start): it is listed for this run and closed from its files again at the
// next start.
inline const QString kRecordingListNotSaved = QStringLiteral("录制列表没有保存：%@。这次录制下次启动时会按盘上文件重新列出。");

// What the user reads of recordings the last run left without a stop, closed at this start from
// their files (newest first): one names the time its last frame was taken.
QString closedRecordingsText(const QList<RecordingSession>& closed);

// What the session store asks of the insights: the insight manager with the engine's metrics.
class AppStateInsights final : public SessionInsights {
public:
    explicit AppStateInsights(InsightManager& manager) : manager_(manager) {}

    void showWorkMetrics(const QList<FrameAnalysis>& frameAnalyses, const QMap<QString, qint64>& appUsage,
                         const QList<RecordingSession>& sessions, double captureInterval) override
    {
        manager_.setWorkMetrics(InsightEngine::computeMetrics(frameAnalyses, appUsage, sessions, captureInterval));
    }
    void clearWorkMetrics() override { manager_.setWorkMetrics(std::nullopt); }
    void refreshTodayInsights(const QList<RecordingSession>& sessions) override
    {
        manager_.refreshTodayInsights(sessions);
    }
    void refreshWorkspaceSummary(const QList<RecordingSession>& sessions, const QString& ownerName,
                                 const QStringList& ownerNames) override
    {
        // Reads every analysed session's file: never on the main thread's time.
        manager_.refreshWorkspaceSummary(sessions, ownerName, ownerNames, InsightManager::SummaryRefresh::inBackground);
    }

private:
    InsightManager& manager_;
};

// The task memory and its folder travel together to the worker that imports the history.
struct AppState::TaskMemory {
    TaskMemory(const QString& directory, Clock& clock)
        : repository(directory)
        , loop(repository, clock)
    {
    }
    JSONTaskEpisodeRepository repository;
    TaskEpisodeLoop loop;
};

} // namespace vesk
