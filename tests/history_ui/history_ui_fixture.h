#pragma once

#include "support/analysis_test_support.h"
#include "support/manual_clock.h"
#include "support/session_store_support.h"
#include "ui/history/history_page_model.h"
#include "ui/kit/navigation_router.h"
#include "ui/kit/notice_room_hold.h"

#include <gtest/gtest.h>

#include <memory>

namespace vesk::test {

// The history page over a real session store in a temporary data folder, on a manual clock at
// Wednesday 11 March 2026, 18:00 local time, with the application's actions recorded.
class HistoryPageFixture : public AnalysisDataFolderFixture {
protected:
    static QDateTime at(int hour, int minute)
    {
        return QDateTime(QDate(2026, 3, 11), QTime(hour, minute));
    }

    // Adds a recording; with a task name it also gets a stored analysis naming that task.
    void addRecording(const QString& id, const QDateTime& start, const QDateTime& end, qint64 frames, bool analysed,
                      const QString& taskName = {})
    {
        RecordingSession session;
        session.sessionId = id;
        session.startTime = start;
        session.endTime = end;
        session.frameCount = frames;
        session.directory = recordingFolder(id);
        session.hasAnalysis = analysed;
        if (!taskName.isEmpty()) {
            SessionAnalysis analysis;
            analysis.sessionId = id;
            TaskSegment task;
            task.taskId = id + QStringLiteral("-t");
            task.taskName = taskName;
            analysis.tasks = {task};
            analysis.appUsage = {{QStringLiteral("Editor"), frames}};
            analysis.analyzedAt = end;
            analysis.totalFrames = frames;
            EXPECT_TRUE(real.store->saveAnalysis(analysis));
        }
        QList<RecordingSession> sessions = real.store->sessions();
        sessions.prepend(session);
        real.store->setSessions(sessions);
    }

    std::unique_ptr<HistoryPageModel> makePage()
    {
        HistoryPageModel::Actions actions;
        actions.selectSession = [this](const RecordingSession& session) {
            if (selectHook)
                selectHook(session);
        };
        actions.deleteSession = [this](const RecordingSession& session) {
            deleted.append(session.sessionId);
            return deleteProblems;
        };
        actions.deletionBlockReason = [this](const RecordingSession&) { return blockReason; };
        actions.analyzePending = [this](const QList<RecordingSession>& sessions) {
            QStringList ids;
            for (const RecordingSession& session : sessions)
                ids.append(session.sessionId);
            analysed.append(ids);
        };
        actions.isAnalyzing = [this] { return analyzing; };
        actions.reanalyzingProgress = [this] { return progress; };
        actions.analyzingSessionId = [this] { return analyzingId; };
        actions.currentRecording = [this] { return live; };
        actions.onSelectSession = [this](const RecordingSession& session) {
            if (openHook)
                openHook(session);
        };
        return std::make_unique<HistoryPageModel>(*real.store, router, clock, actions);
    }

    ManualClock clock{QDateTime(QDate(2026, 3, 11), QTime(18, 0))};
    // The notices' holds end on this clock.
    NoticeRoomClock holdClock{clock};
    RealSessionStore real{clock};
    NavigationRouter router;
    QStringList deleted;
    QStringList deleteProblems;
    std::optional<QString> blockReason;
    QList<QStringList> analysed;
    bool analyzing = false;
    std::optional<QString> progress;
    std::optional<QString> analyzingId;
    std::optional<RecordingSession> live; // the recording running now
    std::function<void(const RecordingSession&)> selectHook;
    std::function<void(const RecordingSession&)> openHook;
};

} // namespace vesk::test
