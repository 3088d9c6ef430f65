#include "sessions/session_store_fixture.h"

namespace vesk {
namespace {

using namespace test;

// A recording with three analysed frames and two suggestions goes through the store as the
// application uses it, and survives two restarts with the user's decisions.
class SessionStoreEndToEnd : public SessionStoreFixture {
protected:
    SessionStore& restart()
    {
        SessionStore& s = makeStore();
        s.loadSessions();
        s.rebuildInboxFromSnapshots(7);
        return s;
    }
};

TEST_F(SessionStoreEndToEnd, SuggestionsSurviveRestartsUntilTheUserDecidesOnThem)
{
    const QDateTime start = clock.now().addSecs(-3600);
    RecordingSession recording = session(start, false);
    const QString id = recording.sessionId;
    const PendingAction report = card("s1", "提交季度预算报告");
    const PendingAction meeting = card("s2", "预约下周的评审会议");
    {
        SessionStore& s = makeStore();
        s.loadSessions();
        s.rebuildInboxFromSnapshots(7);
        s.setLivePendingActionsBySession({{id, {}}});
        s.setActiveLiveSessionID(id);

        SessionAnalysis analysed = analysis(id, QList<PendingAction>{report, meeting});
        for (int i = 0; i < 3; ++i) {
            FrameAnalysis frame;
            frame.frameIndex = i;
            frame.appName = u("Numbers");
            frame.timestamp = start.addSecs(10 * i);
            analysed.frameAnalyses.append(frame);
        }
        analysed.appUsage = {{u("Numbers"), 3}};
        ASSERT_TRUE(s.saveAnalysis(analysed));
        TaskObservationSource source;
        source.kind = TaskObservationSource::Kind::final;
        source.sessionID = id;
        const FinalReconciliationOutcome outcome =
            runTask(s.reconcileFinalObservations({report, meeting}, id, source, false, false, clock.now()));
        ASSERT_TRUE(runTask(s.mergeInbox(outcome.pendingActions, outcome.receipt, outcome.notifyIDs, true, std::nullopt,
                                         std::nullopt, std::nullopt)));
        s.endLiveSession(id);
        recording.hasAnalysis = true;
        s.setSessions({recording});
        ASSERT_TRUE(s.saveSessions());
    }

    SessionStore& second = restart();
    ASSERT_EQ(second.sessions().size(), 1);
    EXPECT_EQ(ids(second.activePendingSuggestions()), (QStringList{"s1", "s2"}));
    EXPECT_EQ(second.analysisSnapshot(id)->frameAnalyses.size(), 3);

    second.updatePendingActionStatus(u("s1"), ActionStatus::done, std::nullopt);
    second.recordDecision({u("d-accept"), u("s1"), report.title, report.actionType, DecisionType::accepted, clock.now(), u("inbox")});
    second.updatePendingActionStatus(u("s2"), ActionStatus::skipped, std::nullopt);
    second.recordDecision({u("d-skip"), u("s2"), meeting.title, meeting.actionType, DecisionType::skipped, clock.now(), u("inbox")});
    EXPECT_EQ(readDecisions(decisionFile(clock.now())).size(), 2);

    SessionStore& third = restart();
    EXPECT_TRUE(third.pendingConfirmationActions().isEmpty());
    EXPECT_TRUE(third.pendingActions(QSet<QString>{u("s1"), u("s2")}).isEmpty());

    // Even an inbox rebuilt from the analyses alone keeps them out: the decision log decides.
    QFile::remove(data.filePath(PendingInboxPersistence::fileName));
    SessionStore& fourth = restart();
    EXPECT_TRUE(fourth.currentPendingActions().isEmpty());
}

} // namespace
} // namespace vesk
