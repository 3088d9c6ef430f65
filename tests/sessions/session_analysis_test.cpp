#include "sessions/session_store_fixture.h"

#include "core/base/json_tree.h"
#include "core/base/log.h"
#include "core/base/ordered_writer.h"

#include <QSignalSpy>

namespace vesk {
namespace {

using namespace test;

using test::frame;

class SessionAnalysisTest : public SessionStoreFixture {
protected:
    const QDateTime start = QDateTime(QDate(2025, 3, 4), QTime(8, 0), Qt::UTC);
    const QString id = sessionName(start);
};

TEST_F(SessionAnalysisTest, ASavedAnalysisLeavesAbsentKeysOutAndItsSnapshotFiltersUnusableCards)
{
    SessionStore& s = makeStore();
    QList<SessionAnalysis> fed;
    s.recognitionHistoryFeed = [&](const SessionAnalysis& a) { fed.append(a); };
    SessionAnalysis bare = analysis(id);
    ASSERT_TRUE(s.saveAnalysis(bare));
    const QJsonObject json = readObject(analysisFile(u("session_"), id));
    for (const char* key : {"pendingActions", "decisions", "sessionNarrative", "sessionCoreGoal", "storylines"})
        EXPECT_FALSE(json.contains(u(key))) << key;
    EXPECT_EQ(fed.size(), 1);
    auto snapshot = s.analysisSnapshot(id);
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->pendingActions.isEmpty());
    EXPECT_FALSE(snapshot->narrative);

    PendingAction unusable = card("bad", "短");
    SessionAnalysis withCards = analysis(id, QList<PendingAction>{card("a1", "整理季度报告并发送"), unusable});
    ASSERT_TRUE(s.saveAnalysis(withCards));
    snapshot = s.analysisSnapshot(id);
    EXPECT_EQ(ids(snapshot->pendingActions), QStringList{"a1"});
    EXPECT_EQ(readObject(analysisFile(u("session_"), id)).value(u("pendingActions")).toArray().size(), 2)
        << "the file keeps what the snapshot hides";
}

TEST_F(SessionAnalysisTest, AFailedWriteIsReportedAndNeitherCachedNorFed)
{
    SessionStore& s = makeStore();
    bool fed = false;
    s.recognitionHistoryFeed = [&](const SessionAnalysis&) { fed = true; };
    ASSERT_TRUE(QDir().mkpath(analysisFile(u("session_"), id))); // a folder where the file belongs
    LogCapture log;
    EXPECT_FALSE(s.saveAnalysis(analysis(id)));
    EXPECT_TRUE(log.contains(u("[SessionStore][WARN]")));
    ASSERT_TRUE(s.backfillNotice());
    EXPECT_TRUE(s.backfillNotice()->startsWith(u("会话分析保存失败：")));
    EXPECT_FALSE(fed);
    EXPECT_FALSE(s.isAnalysisCached(id));
}

TEST_F(SessionAnalysisTest, SnapshotsComeFromTheModernFileElseTheLegacyTasksButNeverFromACorruptFile)
{
    SessionStore& s = makeStore();
    EXPECT_FALSE(s.analysisSnapshot(id));
    EXPECT_FALSE(s.isAnalysisCached(id));

    QJsonArray tasks;
    for (int i = 0; i < 3; ++i)
        tasks.append(TaskSegment{u("t%1").arg(i), u("任务"), {}, i, i, {}, 0.5}.toJson());
    writeJson(analysisFile(u("tasks_"), id), QJsonDocument(tasks));
    auto legacy = s.analysisSnapshot(id);
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->tasks.size(), 3);
    QFile::remove(analysisFile(u("tasks_"), id));
    EXPECT_TRUE(s.analysisSnapshot(id)) << "the second call is answered from the cache";

    const QString other = sessionName(start.addSecs(60));
    QJsonObject broken = analysis(other).toJson();
    broken.remove(u("totalFrames"));
    writeJson(analysisFile(u("session_"), other), QJsonDocument(broken));
    writeJson(analysisFile(u("tasks_"), other), QJsonDocument(tasks));
    EXPECT_FALSE(s.analysisSnapshot(other));
    EXPECT_FALSE(s.isAnalysisCached(other));
}

// A screen that reads an analysis for its tasks and cards gets its frames when it reads them; a
// damaged frame costs that screen the frames alone.
TEST_F(SessionAnalysisTest, ASnapshotReadsItsFramesWhenAskedAndADamagedFrameCostsOnlyThem)
{
    SessionStore& s = makeStore();
    SessionAnalysis stored = analysis(id);
    stored.frameAnalyses = {frame(0, start, "Safari"), frame(1, start.addSecs(5), "微信")};
    writeAnalysis(stored);
    const auto snapshot = s.analysisSnapshot(id);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->frameAnalyses.size(), 2);
    EXPECT_EQ(snapshot->frameAnalyses.list(), stored.frameAnalyses);

    const QString other = sessionName(start.addSecs(60));
    SessionAnalysis withTask = analysis(other);
    withTask.tasks = {TaskSegment{u("t0"), u("整理周报"), {}, 0, 1, {}, 0.5}};
    withTask.frameAnalyses = stored.frameAnalyses;
    QJsonObject damaged = withTask.toJson();
    QJsonArray frames = damaged.value(u("frameAnalyses")).toArray();
    QJsonObject first = frames.at(0).toObject();
    first.insert(u("frameState"), u("sleeping"));
    frames.replace(0, first);
    damaged.insert(u("frameAnalyses"), frames);
    writeJson(analysisFile(u("session_"), other), QJsonDocument(damaged));
    LogCapture log;
    const auto partial = s.analysisSnapshot(other);
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->tasks, withTask.tasks);
    EXPECT_TRUE(partial->frameAnalyses.list().isEmpty());
    EXPECT_TRUE(partial->frameAnalyses.decodeError());
    EXPECT_TRUE(log.contains(u("[WARN]")));
}

TEST_F(SessionAnalysisTest, PersistingFoldsInboxStatusesAndTodaysDecisionsIntoTheSelectedAnalysis)
{
    SessionStore& s = makeStore();
    s.persistCurrentAnalysis();
    EXPECT_TRUE(storedInbox().isEmpty()) << "without a selection only the inbox is saved";

    PendingAction stored = card("a1", "整理季度报告并发送");
    writeAnalysis(analysis(id, QList<PendingAction>{stored, card("a2", "预约下周的评审会议")}));
    PendingAction edited = stored;
    edited.status = ActionStatus::done;
    edited.title = u("改过的标题");
    s.setCurrentPendingActions({edited, card("inbox-only", "只在收件箱里的建议")});
    s.setSelectedSessionId(id);
    s.recordDecision(decisionOn("d1", "a1", DecisionType::accepted, clock.now()));
    s.recordDecision(decisionOn("d2", "elsewhere", DecisionType::skipped, clock.now()));

    const SessionAnalysis rewritten = SessionAnalysis::fromJson(readObject(analysisFile(u("session_"), id)));
    ASSERT_TRUE(rewritten.pendingActions);
    EXPECT_EQ(ids(*rewritten.pendingActions), (QStringList{"a1", "a2"}));
    EXPECT_EQ(rewritten.pendingActions->first().status, ActionStatus::done);
    EXPECT_EQ(rewritten.pendingActions->first().title, stored.title) << "only the status is folded in";
    ASSERT_TRUE(rewritten.decisions);
    EXPECT_EQ(rewritten.decisions->size(), 1);
    s.persistCurrentAnalysis();
    EXPECT_EQ(SessionAnalysis::fromJson(readObject(analysisFile(u("session_"), id))).decisions->size(), 1)
        << "a decision is copied once";
    EXPECT_EQ(storedInbox().size(), 2);

    const QString cardless = sessionName(start.addSecs(120));
    writeAnalysis(analysis(cardless));
    s.setSelectedSessionId(cardless);
    s.persistCurrentAnalysis();
    const QJsonObject json = readObject(analysisFile(u("session_"), cardless));
    EXPECT_FALSE(json.contains(u("pendingActions")));
    EXPECT_EQ(json.value(u("decisions")).toArray().size(), 0);
    EXPECT_TRUE(json.contains(u("decisions")));
}

// The selected analysis is rewritten in the background; its kept snapshot takes a status of its
// own cards at once, and a decision about another recording's card leaves the screens alone.
TEST_F(SessionAnalysisTest, TheKeptSnapshotTakesItsCardsStatusesAtOnceAndOnlyThose)
{
    SessionStore& s = makeStore();
    writeAnalysis(analysis(id, QList<PendingAction>{card("a1", "整理季度报告并发送")}));
    s.setCurrentPendingActions({card("a1", "整理季度报告并发送"), card("other", "预约下周的评审会议")});
    s.setSelectedSessionId(id);
    ASSERT_TRUE(s.analysisSnapshot(id));
    flushStore();
    QSignalSpy changed(&s, &SessionStore::analysisSnapshotChanged);

    s.updatePendingActionStatus(u("other"), ActionStatus::skipped, std::nullopt);
    flushStore();
    EXPECT_EQ(changed.size(), 0) << "nothing of the selected recording changed";

    s.updatePendingActionStatus(u("a1"), ActionStatus::done, std::nullopt);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(s.analysisSnapshot(id)->pendingActions.first().status, ActionStatus::done) << "before the file has it";
    const SessionAnalysis rewritten = SessionAnalysis::fromJson(readObject(analysisFile(u("session_"), id)));
    EXPECT_EQ(rewritten.pendingActions->first().status, ActionStatus::done);
    EXPECT_EQ(changed.size(), 1) << "the snapshot already showed it";
}

// The lists over every recording read the summary beside each analysis: it is written with the
// analysis and with each write-back, so that it names the file as it is on disk.
TEST_F(SessionAnalysisTest, TheSummaryIsWrittenWithTheAnalysisAndWithEachWriteBack)
{
    SessionStore& s = makeStore();
    const auto storedStamp = [&] {
        const QJsonObject file = readObject(analysisFile(u("summary_"), id)).value(u("analysisFile")).toObject();
        return FileStamp{file.value(u("inode")).toString().toLongLong(),
                                                   file.value(u("size")).toString().toLongLong(),
                                                   file.value(u("modifiedNanoseconds")).toString().toLongLong()};
    };
    const auto storedStatus = [&] {
        return readObject(analysisFile(u("summary_"), id))
            .value(u("summary"))
            .toObject()
            .value(u("pendingActions"))
            .toArray()
            .first()
            .toObject()
            .value(u("status"))
            .toString();
    };
    ASSERT_TRUE(s.saveAnalysis(analysis(id, QList<PendingAction>{card("a1", "整理季度报告并发送")})));
    EXPECT_EQ(storedStamp(), FileStamp::of(analysisFile(u("session_"), id)));
    EXPECT_EQ(storedStatus(), u("pending"));

    s.setCurrentPendingActions({card("a1", "整理季度报告并发送")});
    s.setSelectedSessionId(id);
    s.updatePendingActionStatus(u("a1"), ActionStatus::done, std::nullopt);
    flushStore();
    EXPECT_EQ(storedStamp(), FileStamp::of(analysisFile(u("session_"), id)));
    EXPECT_EQ(storedStatus(), u("done"));
}

// A read of one analysis takes its frames' outline and their place in the file from the outline
// file beside it: written with the analysis, else made by the first read. One that is missing,
// stale or damaged is never trusted: the read gives what the whole file gives, and it is made again.
TEST_F(SessionAnalysisTest, TheFramesOutlineBesideAnAnalysisIsMadeAgainWhenMissingStaleOrDamaged)
{
    SessionStore& s = makeStore();
    SessionAnalysis stored = analysis(id, QList<PendingAction>{card("a1", "整理季度报告并发送")});
    stored.tasks = {TaskSegment{u("t0"), u("整理周报"), {}, 0, 2, {}, 0.5}};
    stored.frameAnalyses = {frame(0, start, "Safari"), frame(1, start.addSecs(5), "微信"), frame(2, start.addSecs(10), "Safari")};
    stored.frameAnalyses[1].frameState = FrameState::communication;
    stored.frameAnalyses[2].analysis.stateType = FrameState::systemIdle;
    stored.frameAnalyses[2].windowTitle = u("报价单");
    const QString folder = analysisDir();
    const QString analysisPath = analysisFile(u("session_"), id);
    const QString outlinePath = analysisFile(u("outline_"), id);
    const auto fileBytes = [](const QString& path) {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    };
    const auto expectOutlineOf = [](const DeferredFrameAnalyses& frames, const QList<FrameAnalysis>& whole) {
        const QList<FrameAnalysis> outline = frames.outline();
        EXPECT_EQ(outline.size(), whole.size());
        for (qsizetype i = 0; i < std::min(outline.size(), whole.size()); ++i) {
            EXPECT_EQ(outline.at(i).frameIndex, whole.at(i).frameIndex);
            EXPECT_EQ(outline.at(i).timestamp, whole.at(i).timestamp);
            EXPECT_EQ(outline.at(i).appName, whole.at(i).appName);
            EXPECT_EQ(outline.at(i).frameState, whole.at(i).frameState);
            EXPECT_EQ(outline.at(i).analysis.stateType, whole.at(i).analysis.stateType);
        }
    };
    // Reads as the selection does, and writes the outline file the read made; whether it had to read
    // the frames' array.
    const auto readMatchesWholeFile = [&](const char* step) {
        SCOPED_TRACE(step);
        const SessionAnalysis whole = SessionAnalysis::decode(fileBytes(analysisPath));
        SessionStore::ModernAnalysisLoad load = SessionStore::loadModernAnalysis(folder, id, true);
        EXPECT_EQ(load.kind, SessionStore::ModernAnalysisLoad::Kind::loaded);
        if (!load.analysis)
            return false;
        expectOutlineOf(load.frames, whole.frameAnalyses);
        EXPECT_EQ(load.frames.list(), whole.frameAnalyses);
        SessionAnalysis withoutFrames = whole;
        withoutFrames.frameAnalyses.clear();
        EXPECT_EQ(*load.analysis, withoutFrames);
        if (load.writeOutline)
            load.writeOutline();
        return !load.framesFromOutline;
    };

    writeAnalysis(stored);
    EXPECT_TRUE(readMatchesWholeFile("missing"));
    EXPECT_TRUE(QFile::exists(outlinePath));
    EXPECT_FALSE(readMatchesWholeFile("made by the read"));

    stored.frameAnalyses[1].appName = u("Xcode");
    stored.frameAnalyses.append(frame(3, start.addSecs(15), "Numbers"));
    writeAnalysis(stored);
    EXPECT_TRUE(readMatchesWholeFile("stale: rewritten in place"));
    writeRaw(analysisPath, fileBytes(analysisPath).replace("Numbers", "Numberz"));
    EXPECT_TRUE(readMatchesWholeFile("stale: changed in place, the same size, perhaps within the same tick"));

    // Damaged outlines of the file as it is: unreadable, a place that is not the frames' array, a
    // state that is no state, the frames cut short.
    const QByteArray good = fileBytes(outlinePath);
    ASSERT_FALSE(good.isEmpty());
    const QByteArray analysisBytes = fileBytes(analysisPath);
    const jsontree::Tree tree(analysisBytes);
    const QByteArrayView tasks = tree.root().member("tasks")->text();
    QJsonObject misplaced = QJsonDocument::fromJson(good).object();
    misplaced.insert(u("frames"), QJsonObject{{u("begin"), QString::number(tasks.data() - analysisBytes.constData())},
                                              {u("end"), QString::number(tasks.data() - analysisBytes.constData() + tasks.size())}});
    QJsonObject cutShort = QJsonDocument::fromJson(good).object();
    cutShort.insert(u("outline"), cutShort.value(u("outline")).toString().section(u(";"), 0, 1));
    // A count no text of this size holds, which must size nothing: fifty million frames would ask
    // for tens of gigabytes, a million million for more than any machine has.
    const auto overcounted = [&](const char* count) {
        QJsonObject outline = QJsonDocument::fromJson(good).object();
        QJsonObject range = outline.value(u("frames")).toObject();
        range.insert(u("count"), u(count));
        outline.insert(u("frames"), range);
        return QJsonDocument(outline).toJson();
    };
    for (const auto& [damage, bytes] : {std::pair("unreadable", QByteArray("{\"analysisFile\": 3")),
                                        std::pair("misplaced", QJsonDocument(misplaced).toJson()),
                                        std::pair("unknown state", QByteArray(good).replace("\"communication\"", "\"sleeping\"")),
                                        std::pair("cut short", QJsonDocument(cutShort).toJson()),
                                        std::pair("counts fifty million frames", overcounted("50000000")),
                                        std::pair("counts a million million frames", overcounted("1000000000000"))}) {
        writeRaw(outlinePath, bytes);
        EXPECT_TRUE(readMatchesWholeFile(damage));
        EXPECT_FALSE(readMatchesWholeFile("made again"));
    }

    // Written with the analysis, and read by the screens' direct read, which reads the outline
    // when asked: from the frames when it is damaged there.
    ASSERT_TRUE(s.saveAnalysis(stored));
    EXPECT_FALSE(readMatchesWholeFile("written with the analysis"));
    const QByteArray saved = fileBytes(outlinePath);
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "as written");
        QJsonObject outline = QJsonDocument::fromJson(saved).object();
        if (damaged)
            outline.insert(u("outline"), outline.value(u("outline")).toString().section(u(";"), 0, 1));
        writeRaw(outlinePath, QJsonDocument(outline).toJson());
        const auto direct = makeStore().analysisSnapshot(id);
        ASSERT_TRUE(direct);
        EXPECT_EQ(direct->tasks, stored.tasks);
        expectOutlineOf(direct->frameAnalyses, stored.frameAnalyses);
        EXPECT_EQ(direct->frameAnalyses.list(), stored.frameAnalyses);
    }
    QFile::remove(outlinePath);
    const auto snapshot = makeStore().analysisSnapshot(id);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->frameAnalyses.size(), stored.frameAnalyses.size());
    pool.waitForDone();
    EXPECT_FALSE(readMatchesWholeFile("made by the direct read"));
}

TEST_F(SessionAnalysisTest, BatchScopesCoalesceSavesUntilTheOutermostCloses)
{
    SessionStore& s = makeStore();
    writeAnalysis(analysis(id, QList<PendingAction>{card("a1", "整理季度报告并发送")}));
    s.setSelectedSessionId(id);
    s.setCurrentPendingActions({card("a1", "整理季度报告并发送")});
    LogCapture log;
    s.beginBatchWrites();
    s.beginBatchWrites();
    s.persistCurrentAnalysis();
    s.recordDecision(decisionOn("d1", "a1", DecisionType::accepted, clock.now()));
    s.endBatchWrites();
    EXPECT_FALSE(QFile::exists(decisionFile(clock.now())));
    EXPECT_FALSE(log.contains(u("persisted analysis")));
    s.endBatchWrites();
    s.endBatchWrites();
    flushStore(); // the write-back runs in the background
    EXPECT_EQ(log.lines().filter(u("persisted analysis for session ") + id).size(), 1);
    EXPECT_EQ(readDecisions(decisionFile(clock.now())).size(), 1);
    s.persistCurrentAnalysis();
    flushStore();
    EXPECT_EQ(log.lines().filter(u("persisted analysis")).size(), 2) << "three closes after two opens leave no scope open";
}

// The background writer keeps the order the store asks for: at the close of a batch the analysis,
// then the day's decisions; and a newer analysis asked for while those wait takes the older one's
// place, so the decisions never land before an analysis.
TEST_F(SessionAnalysisTest, TheDaysDecisionsAreWrittenAfterTheAnalysisTheyFollow)
{
    SessionStore& s = makeStore();
    writeAnalysis(analysis(id, QList<PendingAction>{card("a1", "整理季度报告并发送")}));
    s.setSelectedSessionId(id);
    s.setCurrentPendingActions({card("a1", "整理季度报告并发送")});
    OrderedWriter& writer = s.inboxPersistence().writer();
    writer.hold();
    const auto kinds = [&] {
        QStringList kinds;
        for (const QString& key : writer.waitingKeys())
            kinds.append(key.section(QLatin1Char(':'), 0, 0));
        return kinds;
    };
    s.beginBatchWrites();
    s.recordDecision(decisionOn("d1", "a1", DecisionType::accepted, clock.now()));
    s.endBatchWrites();
    EXPECT_EQ(kinds(), (QStringList{u("inbox"), u("analysis"), u("decisions")}));
    s.persistCurrentAnalysis();
    EXPECT_EQ(kinds(), (QStringList{u("inbox"), u("analysis"), u("decisions")}));
    flushStore();
    EXPECT_EQ(readDecisions(decisionFile(clock.now())).size(), 1);
    const auto written = SessionAnalysis::fromJson(readObject(analysisFile(u("session_"), id))).decisions;
    ASSERT_TRUE(written);
    EXPECT_EQ(written->size(), 1);
}

TEST_F(SessionAnalysisTest, AnAnalysisWithAnUnreadableCardIsKeptAsideBeforeTheWriteBack)
{
    SessionStore& s = makeStore();
    QJsonObject json = analysis(id, QList<PendingAction>{card("a1", "整理季度报告并发送")}).toJson();
    QJsonArray cards = json.value(u("pendingActions")).toArray();
    cards.append(QJsonObject{{u("id"), 3}});
    json.insert(u("pendingActions"), cards);
    writeJson(analysisFile(u("session_"), id), QJsonDocument(json));
    s.setSelectedSessionId(id);
    s.persistCurrentAnalysis();
    EXPECT_EQ(asideFiles(analysisFile(u("session_"), id)).size(), 1);
}

// What the insight manager was shown.
class ShownInsights final : public SessionInsights {
public:
    void showWorkMetrics(const QList<FrameAnalysis>& frames, const QMap<QString, qint64>&, const QList<RecordingSession>&,
                         double interval) override
    {
        shown.append({frames.size(), interval});
    }
    void clearWorkMetrics() override {}
    void refreshTodayInsights(const QList<RecordingSession>&) override {}
    void refreshWorkspaceSummary(const QList<RecordingSession>&, const QString&, const QStringList&) override {}
    QList<std::pair<qsizetype, double>> shown;
};

using SessionLoadTest = SessionAnalysisTest;

TEST_F(SessionLoadTest, OnlyTheLatestSelectionReachesTheViewAndEveryReadIsCached)
{
    const QDateTime t = QDateTime(QDate(2025, 3, 4), QTime(8, 0), Qt::UTC);
    SessionStore& s = makeStore();
    RecordingSession a = session(t);
    RecordingSession b = session(t.addSecs(3600));
    SessionAnalysis analysisA = analysis(a.sessionId);
    analysisA.tasks = {TaskSegment{u("ta"), u("任务A"), {}, 0, 1, {}, 0.5}};
    analysisA.frameAnalyses = {frame(0, t, "Safari"), frame(1, t.addSecs(5), "Safari")};
    analysisA.frameAnalyses[1].windowTitle = u("报价单");
    analysisA.appUsage = {{u("Safari"), 2}};
    SessionAnalysis analysisB = analysis(b.sessionId);
    analysisB.tasks = {TaskSegment{u("tb"), u("任务B"), {}, 0, 0, {}, 0.5}};
    analysisB.sessionNarrative = u("B 的叙述");
    writeAnalysis(analysisA);
    writeAnalysis(analysisB);
    s.setSessions({b, a});

    s.setSelectedSessionId(a.sessionId);
    s.loadAnalysis(a, nullptr, settings());
    s.setSelectedSessionId(b.sessionId);
    s.loadAnalysis(b, nullptr, settings());
    ASSERT_TRUE(spinUntil([&] { return s.isAnalysisCached(a.sessionId) && s.isAnalysisCached(b.sessionId); }));
    EXPECT_EQ(s.currentTasks().first().taskId, u("tb"));
    EXPECT_EQ(s.currentSessionNarrative(), u("B 的叙述"));

    ShownInsights insights;
    settings().setCaptureInterval(5);
    s.setSelectedSessionId(a.sessionId);
    s.loadAnalysis(a, &insights, settings());
    EXPECT_EQ(s.currentTasks().first().taskId, u("ta")) << "a cached session shows at once";
    ASSERT_EQ(insights.shown.size(), 1);
    EXPECT_EQ(insights.shown.first(), std::make_pair(qsizetype(2), 5.0));
    ASSERT_EQ(s.appUsageData().size(), 1);
    EXPECT_DOUBLE_EQ(s.appUsageData().first().percentage, 100);
    ASSERT_EQ(s.timelineEntries().size(), 1);
    EXPECT_EQ(s.timelineEntries().first().appName, u("Safari"));
    EXPECT_EQ(s.currentFrameCount(), 2);
    EXPECT_EQ(s.currentFrameAnalyses(), analysisA.frameAnalyses) << "the whole frames, not their outline";
}

// The shown recording's frames are decoded ahead only while a reader of them all (the detail
// sheet) is open: the recording selected at start stays undecoded while the window idles, a
// reader opened later gets them decoded ahead, and so does every recording shown while it is open.
// Asked for without a reader, they are decoded then, whole.
TEST_F(SessionLoadTest, TheShownFramesAreDecodedAheadOnlyWhileTheirReaderIsOpen)
{
    const QDateTime t = QDateTime(QDate(2025, 3, 4), QTime(8, 0), Qt::UTC);
    SessionStore& s = makeStore();
    QList<RecordingSession> recordings;
    QList<SessionAnalysis> analyses;
    for (int i = 0; i < 3; ++i) {
        recordings.append(session(t.addSecs(i * 3600)));
        analyses.append(analysis(recordings.last().sessionId));
        analyses.last().frameAnalyses = {frame(0, t, "Safari"), frame(1, t.addSecs(5), "Word")};
        analyses.last().frameAnalyses[1].windowTitle = u("季度报告 %1").arg(i);
        writeAnalysis(analyses.last());
    }
    s.setSessions(recordings);
    const auto show = [&](int i) {
        s.setSelectedSessionId(recordings.at(i).sessionId);
        s.loadAnalysis(recordings.at(i), nullptr, settings());
        EXPECT_TRUE(spinUntil([&] { return s.isAnalysisCached(recordings.at(i).sessionId); }));
    };
    const auto decoded = [&](int i) { return s.analysisSnapshot(recordings.at(i).sessionId)->frameAnalyses.isDecoded(); };
    // Nothing in the pool, nothing waiting on the event loop: a decode ahead would have run.
    const auto settle = [&] {
        pool.waitForDone();
        QCoreApplication::processEvents();
        pool.waitForDone();
    };

    show(0);
    settle();
    EXPECT_EQ(s.currentFrameCount(), 2);
    EXPECT_FALSE(decoded(0)) << "no reader is open";
    {
        const std::shared_ptr<void> reader = s.openFramesReader();
        EXPECT_TRUE(spinUntil([&] { return decoded(0); })) << "the frames shown when the reader opened";
        show(1);
        EXPECT_TRUE(spinUntil([&] { return decoded(1); })) << "a recording shown while it is open";
    }
    show(2);
    settle();
    EXPECT_FALSE(decoded(2)) << "the reader closed";
    EXPECT_EQ(s.currentFrameAnalyses(), analyses.at(2).frameAnalyses) << "asked for, the frames are read whole";
    EXPECT_TRUE(decoded(2));
}

// A read that began before a save lands after it: the saved analysis stays shown and cached.

// Each recording selected used to stay decoded for the rest of the run. The store keeps the
// selected one and the one before it; an analysis saved meanwhile does not push the selected out.
TEST_F(SessionLoadTest, SelectingRecordingAfterRecordingKeepsTwoAnalysesDecoded)
{
    const QDateTime t = QDateTime(QDate(2025, 3, 4), QTime(8, 0), Qt::UTC);
    SessionStore& s = makeStore();
    QList<RecordingSession> recordings;
    for (int i = 0; i < 5; ++i) {
        recordings.append(session(t.addSecs(i * 3600)));
        writeAnalysis(analysis(recordings.last().sessionId));
    }
    s.setSessions(recordings);
    const auto kept = [&] {
        QStringList ids;
        for (const RecordingSession& r : recordings) {
            if (s.isAnalysisCached(r.sessionId))
                ids.append(r.sessionId);
        }
        return ids;
    };
    for (int i = 0; i < 5; ++i) {
        s.setSelectedSessionId(recordings.at(i).sessionId);
        s.loadAnalysis(recordings.at(i), nullptr, settings());
        ASSERT_TRUE(spinUntil([&] { return s.isAnalysisCached(recordings.at(i).sessionId); }));
        const QStringList expected = i == 0 ? QStringList{recordings.at(0).sessionId}
                                            : QStringList{recordings.at(i - 1).sessionId, recordings.at(i).sessionId};
        EXPECT_EQ(kept(), expected) << "after selecting recording " << i;
    }
    ASSERT_TRUE(s.saveAnalysis(analysis(recordings.at(0).sessionId)));
    ASSERT_TRUE(s.saveAnalysis(analysis(recordings.at(1).sessionId)));
    EXPECT_EQ(kept(), (QStringList{recordings.at(1).sessionId, recordings.at(4).sessionId}));
}
TEST_F(SessionLoadTest, AReadOverTakenByASaveChangesNothing)
{
    const QDateTime t = QDateTime(QDate(2025, 3, 4), QTime(8, 0), Qt::UTC);
    SessionStore& s = makeStore();
    RecordingSession r = session(t);
    SessionAnalysis old = analysis(r.sessionId);
    old.tasks = {TaskSegment{u("old"), u("旧任务"), {}, 0, 1, {}, 0.5}};
    writeAnalysis(old);
    s.setSessions({r});
    {
        PoolGate gate(pool);
        s.setSelectedSessionId(r.sessionId);
        s.loadAnalysis(r, nullptr, settings());
        gate.release();
    }
    pool.waitForDone(); // read, its result waiting on the event loop
    SessionAnalysis fresh = analysis(r.sessionId);
    fresh.tasks = {TaskSegment{u("new"), u("新任务"), {}, 0, 1, {}, 0.5}};
    ASSERT_TRUE(s.saveAnalysis(fresh));
    s.loadAnalysis(r, nullptr, settings());
    ASSERT_EQ(s.currentTasks().first().taskId, u("new"));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(s.currentTasks().first().taskId, u("new"));
    EXPECT_EQ(s.analysisSnapshot(r.sessionId)->tasks.first().taskId, u("new"));
}

// A screen that reads the analysis directly while the selection's read is in flight: the read
// still fills the view.
TEST_F(SessionLoadTest, ADirectReadDuringTheSelectionsReadStillFillsTheView)
{
    const QDateTime t = QDateTime(QDate(2025, 3, 4), QTime(8, 0), Qt::UTC);
    SessionStore& s = makeStore();
    RecordingSession r = session(t);
    SessionAnalysis a = analysis(r.sessionId);
    a.tasks = {TaskSegment{u("t"), u("任务"), {}, 0, 1, {}, 0.5}};
    writeAnalysis(a);
    s.setSessions({r});
    {
        PoolGate gate(pool);
        s.setSelectedSessionId(r.sessionId);
        s.loadAnalysis(r, nullptr, settings());
        ASSERT_TRUE(s.analysisSnapshot(r.sessionId));
        gate.release();
    }
    ASSERT_TRUE(spinUntil([&] { return !s.currentTasks().isEmpty(); }));
    EXPECT_EQ(s.currentTasks().first().taskId, u("t"));
}

// A selection asked for while the pool's thread is busy and the decision preload of a fresh store
// waits for it is read and shown first; the preload then still reads every day's file.
TEST_F(SessionLoadTest, ASelectionIsShownBeforeTheDecisionPreloadQueuedAheadOfIt)
{
    const QDateTime t = QDateTime(QDate(2025, 3, 4), QTime(8, 0), Qt::UTC);
    writeDecisions(decisionFile(clock.now().addDays(-20)), {decisionOn("old", "a1", DecisionType::accepted, clock.now())});
    writeDecisions(decisionFile(clock.now().addDays(-40)), {decisionOn("older", "a2", DecisionType::skipped, clock.now())});
    RecordingSession r = session(t);
    SessionAnalysis a = analysis(r.sessionId);
    a.tasks = {TaskSegment{u("t"), u("任务"), {}, 0, 1, {}, 0.5}};
    writeAnalysis(a);
    auto gate = std::make_unique<PoolGate>(pool);
    SessionStore& s = makeStore(false);
    s.setSessions({r});
    std::optional<bool> preloadedWhenShown;
    QObject listening; // ends the connection with the test, before the fixture's store goes
    QObject::connect(&s, &SessionStore::currentTasksChanged, &listening, [&] {
        if (!preloadedWhenShown)
            preloadedWhenShown = s.decisionCacheComplete();
    });
    s.setSelectedSessionId(r.sessionId);
    s.loadAnalysis(r, nullptr, settings());
    gate.reset();
    ASSERT_TRUE(spinUntil([&] { return s.decisionCacheComplete() && !s.currentTasks().isEmpty(); }));
    ASSERT_TRUE(preloadedWhenShown.has_value());
    EXPECT_FALSE(*preloadedWhenShown) << "the preload was read first";
    EXPECT_EQ(s.allDecisions().size(), 2);
    EXPECT_TRUE(s.hasAcceptedDecision(u("a1")));
}

TEST_F(SessionLoadTest, WithoutAnAnalysisTheLegacyTasksOrTheFramesManifestFillTheView)
{
    const QDateTime t = QDateTime(QDate(2025, 3, 4), QTime(8, 0), Qt::UTC);
    SessionStore& s = makeStore();
    RecordingSession r = session(t);
    QDir().mkpath(r.directory);
    CaptureFrame f;
    f.timestamp = t;
    f.accessibility.appName = u("Xcode");
    writeJson(QDir(r.directory).filePath(u("frames.json")), QJsonDocument(framesToJson({f, f}, DateEncoding::iso8601)));
    // A manifest that is a link (here to the other recording's) is not read: no usage to show.
    RecordingSession linked = session(t.addSecs(7200));
    QDir().mkpath(linked.directory);
    ASSERT_TRUE(QFile::link(QDir(r.directory).filePath(u("frames.json")), QDir(linked.directory).filePath(u("frames.json"))));
    s.setCurrentTasks({TaskSegment{u("old"), u("旧"), {}, 0, 0, {}, 0.5}});
    s.setSelectedSessionId(linked.sessionId);
    s.loadAnalysis(linked, nullptr, settings());
    ASSERT_TRUE(spinUntil([&] { return s.currentTasks().isEmpty(); }));
    EXPECT_TRUE(s.appUsageData().isEmpty());

    s.setCurrentTasks({TaskSegment{u("old"), u("旧"), {}, 0, 0, {}, 0.5}});
    s.setSelectedSessionId(r.sessionId);
    s.loadAnalysis(r, nullptr, settings());
    ASSERT_TRUE(spinUntil([&] { return s.currentTasks().isEmpty(); }));
    ASSERT_FALSE(s.appUsageData().isEmpty());
    EXPECT_EQ(s.appUsageData().first().appName, u("Xcode"));
    EXPECT_EQ(s.appUsageData().first().frameCount, 2);
}

} // namespace
} // namespace vesk
