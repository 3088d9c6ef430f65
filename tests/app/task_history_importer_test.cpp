#include "app/task_history_importer.h"

#include "app/task_history_coverage.h"
#include "core/base/file_stamp.h"
#include "core/base/json.h"
#include "core/base/log.h"
#include "core/segmentation/session_analysis.h"
#include "core/sessions/frame_feedback.h"
#include "core/timeline/timeline_archive.h"
#include "core/timeline/timeline_persistence.h"
#include "support/kill_test.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace vesk {
namespace {

QDateTime at(qint64 minutes)
{
    return QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC).addSecs(minutes * 60);
}

const QString sessionWithCards = QStringLiteral("2026-03-02_09-00-00");
const QString sessionNotAnalysed = QStringLiteral("2026-03-02_10-00-00");
const QString sessionWithoutCards = QStringLiteral("2026-03-02_11-00-00");

RecordingSession recording(const QString& id, bool hasAnalysis)
{
    RecordingSession session;
    session.sessionId = id;
    session.hasAnalysis = hasAnalysis;
    return session;
}

PendingAction card(const QString& id, ActionType type)
{
    PendingAction action;
    action.id = id;
    action.title = QStringLiteral("卡片 ") + id;
    action.actionType = type;
    action.priority = 1;
    return action;
}

SuggestionDecision decision(const QString& actionId, DecisionType type, qint64 minute)
{
    SuggestionDecision made;
    made.id = actionId + QString::number(minute);
    made.actionId = actionId;
    made.actionTitle = actionId;
    made.decision = type;
    made.timestamp = at(minute);
    return made;
}

FrameFeedback judgement(bool correct, QList<FeedbackIssue> issues, std::optional<QString> comment, qint64 minute)
{
    FrameFeedback feedback;
    feedback.sessionId = sessionWithCards;
    feedback.isCorrect = correct;
    feedback.issues = std::move(issues);
    feedback.comment = std::move(comment);
    feedback.timestamp = at(minute);
    return feedback;
}

AgentExecutionRun run(const QString& id, const QString& prompt)
{
    AgentExecutionPackage package;
    package.taskID = QStringLiteral("task-") + id;
    package.createdAt = at(0);
    package.setRenderedPrompt(prompt);
    return AgentExecutionRun(id, package.taskID, AgentTarget::qoder, std::nullopt, std::nullopt, package, at(0));
}

// A data folder holding the stored facts of a small history.
class TaskHistoryImporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.dir().mkpath(QStringLiteral("analysis")));

        SessionAnalysis analysis;
        analysis.sessionId = sessionWithCards;
        analysis.analyzedAt = at(60);
        analysis.sessionNarrative = QStringLiteral("在写季度报告");
        analysis.sessionCoreGoal = QStringLiteral("交报告");
        analysis.projectID = QStringLiteral("proj-session");
        analysis.appUsage = {{QStringLiteral("Mail"), 2}, {QStringLiteral("Editor"), 9}};
        PendingAction report = card(QStringLiteral("A"), ActionType::documentation);
        report.detail = QStringLiteral("补齐第三节");
        report.recipientName = QStringLiteral("王敏");
        PendingAction reply = card(QStringLiteral("B"), ActionType::meeting);
        reply.projectID = QStringLiteral("proj-card");
        PendingAction untouched = card(QStringLiteral("C"), ActionType::attention);
        analysis.pendingActions = QList<PendingAction>{report, reply, untouched};
        analysis.decisions = QList<SuggestionDecision>{decision(QStringLiteral("A"), DecisionType::accepted, 5),
                                                       decision(QStringLiteral("B"), DecisionType::completed, 9)};
        writeJson(QStringLiteral("analysis/session_") + sessionWithCards + QStringLiteral(".json"),
                  QJsonDocument(analysis.toJson()));
        // The day log: a tie on A goes to the log; B's earlier draft loses to the analysis's own.
        writeJson(QStringLiteral("analysis/decisions_2026-03-02.json"),
                  QJsonDocument(QJsonArray{decision(QStringLiteral("A"), DecisionType::skipped, 5).toJson(),
                                           decision(QStringLiteral("B"), DecisionType::draftOnly, 3).toJson()}));
        writeFile(QStringLiteral("analysis/decisions_broken.json"), "[{");
        SessionFeedback feedback{sessionWithCards,
                                 {judgement(true, {}, std::nullopt, 70),
                                  judgement(false, {FeedbackIssue::wrongTask, FeedbackIssue::wrongTopic},
                                            QStringLiteral("x"), 80)}};
        writeJson(QStringLiteral("analysis/feedback_") + sessionWithCards + QStringLiteral(".json"),
                  QJsonDocument(feedback.toJson()));

        // Present on disk but not flagged analysed; and an analysis without cards with feedback.
        SessionAnalysis other = analysis;
        other.sessionId = sessionNotAnalysed;
        writeJson(QStringLiteral("analysis/session_") + sessionNotAnalysed + QStringLiteral(".json"),
                  QJsonDocument(other.toJson()));
        other.sessionId = sessionWithoutCards;
        other.pendingActions.reset();
        writeJson(QStringLiteral("analysis/session_") + sessionWithoutCards + QStringLiteral(".json"),
                  QJsonDocument(other.toJson()));
        feedback.sessionId = sessionWithoutCards;
        writeJson(QStringLiteral("analysis/feedback_") + sessionWithoutCards + QStringLiteral(".json"),
                  QJsonDocument(feedback.toJson()));

        TimelineItem done = planItem(QStringLiteral("P1"), QStringLiteral("旧标题"));
        done.status = TimelineItemStatus::done;
        done.priority = TaskPriority::low;
        done.estimatedMinutes = 45;
        TimelineItem meeting = planItem(QStringLiteral("P2"), QStringLiteral("日历"));
        meeting.source = TimelineItemSource::calendar;
        TimelineItem moved = planItem(QStringLiteral("P3"), QStringLiteral("迁移"));
        moved.source = TimelineItemSource::migration;
        TimelineSnapshot snapshot;
        snapshot.days = {TimelineDay{QStringLiteral("今天"), at(0), {done, meeting, moved}}};
        snapshot.savedAt = at(0);
        snapshot.unscheduledItems = QList<TimelineItem>{planItem(QStringLiteral("U1"), QStringLiteral("未排期"))};
        ASSERT_TRUE(TimelinePersistence::save(dir.path(), snapshot));
        done.title = QStringLiteral("归档标题");
        ASSERT_TRUE(TimelineArchive::save(dir.path(), {done}, at(0)));

        AgentExecutionRun rejected = run(QStringLiteral("r1"), QStringLiteral("# 任务\n  修好登录页  \n其余"));
        rejected.transition(AgentExecutionStatus::failed, AgentExecutionEvidenceSource::userAction,
                            QStringLiteral("打不开"), std::nullopt, std::nullopt, at(10));
        rejected.setReview(AgentExecutionReview{AgentExecutionReviewOutcome::rejected, at(20), QStringLiteral("不对")});
        QJsonObject bare = run(QStringLiteral("r2"), QStringLiteral("没有标题")).toJson();
        bare.insert(QStringLiteral("events"), QJsonArray());
        runs = {rejected, AgentExecutionRun::fromJson(bare)};

        AgentToolMemory lesson;
        lesson.id = QStringLiteral("memory-r9");
        lesson.runID = QStringLiteral("r9");
        lesson.taskID = QStringLiteral("task-r9");
        lesson.target = AgentTarget::workBuddy;
        lesson.summary = QStringLiteral("先跑测试");
        lesson.outcome = AgentExecutionReviewOutcome::partial;
        lesson.authority = AgentMemoryAuthority::modelInferred;
        lesson.evidence = {QStringLiteral("tests/a")};
        lesson.createdAt = at(30);
        memories = {lesson};
    }

    static TimelineItem planItem(const QString& id, const QString& title)
    {
        TimelineItem item;
        item.id = id;
        item.title = title;
        item.scheduledDate = at(120);
        item.createdAt = at(1);
        return item;
    }
    void writeJson(const QString& name, const QJsonDocument& document) { writeFile(name, document.toJson()); }
    void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QList<RecordingSession> sessions() const
    {
        return {recording(sessionWithCards, true), recording(sessionNotAnalysed, false),
                recording(sessionWithoutCards, true), recording(QStringLiteral("../escape"), true)};
    }

    // Every file of the data folder last changed an hour ago: stamps the import may trust.
    void ageFiles()
    {
        QDirIterator files(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
        }
    }
    QString analysisFile(const QString& prefix, const QString& session) const
    {
        return dir.filePath(QStringLiteral("analysis/") + prefix + session + QStringLiteral(".json"));
    }

    test::TempDir dir;
    QList<AgentExecutionRun> runs;
    QList<AgentToolMemory> memories;
};

// A repository whose staged writes of some tasks fail, as on a full disk, once each.
class FailingRepository final : public TaskEpisodeRepository {
public:
    explicit FailingRepository(const QString& folder) : inner(folder) {}
    void save(const TaskEpisode& episode) override { inner.save(episode); }
    QHash<QString, QString> saveAll(const QList<TaskEpisode>& episodes) override
    {
        QHash<QString, QString> failed = stageAll(episodes);
        failed.insert(commitStaged());
        return failed;
    }
    QHash<QString, QString> stageAll(const QList<TaskEpisode>& episodes) override
    {
        QHash<QString, QString> failed;
        QList<TaskEpisode> rest;
        for (const TaskEpisode& episode : episodes) {
            if (failing.remove(episode.id))
                failed.insert(episode.id, QStringLiteral("磁盘已满"));
            else
                rest.append(episode);
        }
        failed.insert(inner.stageAll(rest));
        return failed;
    }
    QHash<QString, QString> commitStaged() override { return inner.commitStaged(); }
    std::optional<TaskEpisode> episode(const QString& taskID) override { return inner.episode(taskID); }
    void remove(const QString& taskID) override { inner.remove(taskID); }

    JSONTaskEpisodeRepository inner;
    QSet<QString> failing;
};

TEST_F(TaskHistoryImporterTest, BuildsOneFactPerStoredThingInOrder)
{
    const QList<HistoricalTaskRecord> records = TaskHistoryImporter::records(dir.path(), sessions(), runs, memories);

    QStringList order;
    for (const HistoricalTaskRecord& record : records)
        order.append(record.taskID + QLatin1Char('/') + record.source.kind);
    EXPECT_EQ(order, (QStringList{"A/session-analysis", "A/session-feedback", "B/session-analysis",
                                  "B/session-feedback", "C/session-analysis", "C/session-feedback",
                                  "P1/timeline", "P3/timeline-migration", "task-r1/agent-execution:failed",
                                  "task-r2/agent-execution:preparing", "task-r9/agent-tool-memory:workBuddy"}));
    ASSERT_EQ(records.size(), 11);

    const HistoricalTaskRecord& a = records[0];
    EXPECT_EQ(a.outcome, TaskEpisodeOutcome::rejected); // the log's "skipped" wins the tie
    EXPECT_EQ(a.source.summary, QStringLiteral("建议决策：skipped"));
    EXPECT_EQ(a.source.reference, QStringLiteral("session:") + sessionWithCards);
    EXPECT_EQ(a.source.authority, TaskEpisodeAuthority::modelInferred);
    EXPECT_EQ(a.source.observedAt, at(5));
    EXPECT_EQ(a.task.category, QStringLiteral("review"));
    EXPECT_EQ(a.task.priority, 1);
    EXPECT_EQ(a.context.project, QStringLiteral("proj-session"));
    EXPECT_EQ(a.context.people, QStringList{QStringLiteral("王敏")});
    EXPECT_EQ(a.context.applications, (QStringList{QStringLiteral("Editor"), QStringLiteral("Mail")}));
    EXPECT_EQ(a.context.goalClues, QStringList{QStringLiteral("交报告")});
    EXPECT_EQ(a.context.evidenceExcerpts, QStringList{QStringLiteral("补齐第三节")});
    EXPECT_FALSE(a.isUserConfirmed);

    const QStringList lines{QStringLiteral("correct:"), QStringLiteral("incorrect:wrong_task,wrong_topic:x")};
    const HistoricalTaskRecord& judged = records[1];
    EXPECT_EQ(judged.source.summary, lines.join(QStringLiteral(" | ")));
    EXPECT_EQ(judged.context.evidenceExcerpts, lines);
    EXPECT_EQ(judged.source.observedAt, at(80));
    EXPECT_EQ(judged.source.authority, TaskEpisodeAuthority::userConfirmed);
    EXPECT_FALSE(judged.outcome.has_value());

    EXPECT_EQ(records[2].outcome, TaskEpisodeOutcome::completed); // the later own decision beats the draft
    EXPECT_EQ(records[2].context.project, QStringLiteral("proj-card"));
    EXPECT_EQ(records[2].task.category, QStringLiteral("communication"));
    EXPECT_FALSE(records[4].outcome.has_value()); // no decision
    EXPECT_FALSE(records[4].source.summary.has_value());
    EXPECT_EQ(records[4].source.observedAt, at(60));

    const HistoricalTaskRecord& plan = records[6];
    EXPECT_EQ(plan.task.title, QStringLiteral("归档标题")); // the archive's copy
    EXPECT_EQ(plan.outcome, TaskEpisodeOutcome::completed);
    EXPECT_EQ(plan.task.priority, 3);
    EXPECT_EQ(plan.task.estimatedMinutes, 45);
    EXPECT_TRUE(plan.isUserConfirmed);

    const HistoricalTaskRecord& reviewed = records[8];
    EXPECT_EQ(reviewed.outcome, TaskEpisodeOutcome::rejected); // the review, not the failure
    EXPECT_EQ(reviewed.source.summary, QStringLiteral("不对"));
    EXPECT_EQ(reviewed.task.title, QStringLiteral("修好登录页"));
    EXPECT_EQ(reviewed.context.evidenceExcerpts, QStringList{QStringLiteral("打不开")});
    const HistoricalTaskRecord& bare = records[9];
    EXPECT_FALSE(bare.outcome.has_value());
    EXPECT_EQ(bare.source.summary, QStringLiteral("preparing"));
    EXPECT_EQ(bare.task.title, QStringLiteral("task-r2"));
    EXPECT_EQ(bare.source.authority, TaskEpisodeAuthority::toolVerified);

    const HistoricalTaskRecord& lesson = records[10];
    EXPECT_EQ(lesson.outcome, TaskEpisodeOutcome::unknown);
    EXPECT_EQ(lesson.source.authority, TaskEpisodeAuthority::toolVerified);
    EXPECT_EQ(lesson.context.evidenceExcerpts, QStringList{QStringLiteral("tests/a")});
}

TEST(TaskHistoryImporterTitleTest, TheLineAfterTheTaskHeadingElseTheFallback)
{
    const struct {
        const char* prompt;
        const char* title;
    } cases[] = {
        {"# 背景\n说明\n# 任务\n\t写周报 \n# 任务\n别的", "写周报"},
        {"没有标题", "fallback"},
        {"说明\n# 任务", "fallback"},
        {"# 任务\n   \n写周报", "fallback"},
        {"# 任务 \n写周报", "fallback"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TaskHistoryImporter::title(QString::fromUtf8(c.prompt), QStringLiteral("fallback")),
                  QString::fromUtf8(c.title))
            << c.prompt;
}

// The import reads and imports slice by slice: across slice boundaries nothing is lost or repeated,
// and the memory ends as an import of the whole list at once.
TEST_F(TaskHistoryImporterTest, AnImportInSlicesEndsAsTheWholeList)
{
    QList<AgentToolMemory> many;
    for (int i = 0; i < 450; ++i) {
        AgentToolMemory lesson = memories.front();
        lesson.id = QStringLiteral("memory-%1").arg(i);
        lesson.taskID = QStringLiteral("task-%1").arg(i % 430); // some tasks learn twice
        many.append(lesson);
    }
    ManualClock clock(at(500));
    JSONTaskEpisodeRepository sliced(dir.filePath(QStringLiteral("sliced")));
    TaskEpisodeLoop slicedLoop(sliced, clock);
    const TaskHistoryImportReport report = TaskHistoryImporter::importExisting(slicedLoop, dir.path(), sessions(), runs, many);

    JSONTaskEpisodeRepository whole(dir.filePath(QStringLiteral("whole")));
    TaskEpisodeLoop wholeLoop(whole, clock);
    const QList<HistoricalTaskRecord> all = TaskHistoryImporter::records(dir.path(), sessions(), runs, many);
    EXPECT_EQ(report, wholeLoop.importHistory(all));
    EXPECT_EQ(report.imported + report.updated + report.skipped, all.size());
    for (const QString& task : {QStringLiteral("A"), QStringLiteral("P1"), QStringLiteral("task-0"), QStringLiteral("task-429")})
        EXPECT_EQ(slicedLoop.episode(task), wholeLoop.episode(task)) << task.toStdString();
}

TEST_F(TaskHistoryImporterTest, ARepeatedImportChangesNothingAndAStopImportsNothing)
{
    JSONTaskEpisodeRepository repository(dir.filePath(QStringLiteral("task-memory")));
    ManualClock clock(at(500));
    TaskEpisodeLoop loop(repository, clock);

    LogCapture log;
    const TaskHistoryImportReport first =
        TaskHistoryImporter::importExisting(loop, dir.path(), sessions(), runs, memories);
    EXPECT_EQ(first.imported, 8); // A, B, C, P1, P3, two runs' tasks, the lesson's task
    EXPECT_EQ(first.updated, 3);  // each card's feedback joins its episode
    const std::optional<TaskEpisode> plan = loop.episode(QStringLiteral("P1"));
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->confirmedTask->title, QStringLiteral("归档标题"));

    const TaskHistoryImportReport second =
        TaskHistoryImporter::importExisting(loop, dir.path(), sessions(), runs, memories);
    EXPECT_EQ(second, (TaskHistoryImportReport{0, 0, 11}));
    EXPECT_TRUE(log.contains(QStringLiteral("[TaskMemory] history import: new=0 updated=0 skipped=11")));

    JSONTaskEpisodeRepository otherFolder(dir.filePath(QStringLiteral("other-memory")));
    TaskEpisodeLoop stopped(otherFolder, clock);
    const std::atomic_bool stop = true;
    EXPECT_EQ(TaskHistoryImporter::importExisting(stopped, dir.path(), sessions(), runs, memories, &stop),
              TaskHistoryImportReport{});
    EXPECT_FALSE(stopped.episode(QStringLiteral("A")).has_value());
}

// With the coverage record, an import over what the last one covered hands the memory nothing and
// writes no episode; each change since (a new recording, a new or changed run, a new lesson, a
// decision logged later, a plan item edited) hands over the facts of that one unit only.
TEST_F(TaskHistoryImporterTest, AnImportHandsTheMemoryOnlyWhatChangedSinceTheLastOne)
{
    const QString memoryFolder = dir.filePath(JSONTaskEpisodeRepository::folderName);
    JSONTaskEpisodeRepository repository(memoryFolder);
    ManualClock clock(at(500));
    TaskEpisodeLoop loop(repository, clock);
    QList<RecordingSession> recordings = sessions();
    const auto import = [&] {
        return TaskHistoryImporter::importExisting(loop, dir.path(), recordings, runs, memories, nullptr, memoryFolder);
    };
    ageFiles();
    EXPECT_EQ(import(), (TaskHistoryImportReport{8, 3, 0}));
    EXPECT_TRUE(QFileInfo::exists(QDir(memoryFolder).filePath(TaskHistoryCoverage::fileName)));
    const std::optional<FileStamp> episodeA = FileStamp::of(repository.filePath(QStringLiteral("A")));
    LogCapture log;
    EXPECT_EQ(import(), TaskHistoryImportReport{});
    EXPECT_EQ(FileStamp::of(repository.filePath(QStringLiteral("A"))), episodeA);
    EXPECT_TRUE(log.contains(QStringLiteral("history import: new=0 updated=0 skipped=0 unchanged=")));

    // An unchanged recording is not even read: the summary a read makes again stays away.
    ASSERT_TRUE(QFile::remove(analysisFile(QStringLiteral("summary_"), sessionWithCards)));
    EXPECT_EQ(import(), TaskHistoryImportReport{});
    EXPECT_FALSE(QFileInfo::exists(analysisFile(QStringLiteral("summary_"), sessionWithCards)));

    const QString newSession = QStringLiteral("2026-03-03_09-00-00");
    const struct {
        const char* change;
        std::function<void()> make;
        TaskHistoryImportReport handedOver;
    } changes[] = {
        {"nothing", [] {}, {}},
        {"a new recording",
         [&] {
             SessionAnalysis analysis;
             analysis.sessionId = newSession;
             analysis.analyzedAt = at(2000);
             analysis.pendingActions = QList<PendingAction>{card(QStringLiteral("D"), ActionType::action)};
             writeJson(QStringLiteral("analysis/session_") + newSession + QStringLiteral(".json"), QJsonDocument(analysis.toJson()));
             recordings.append(recording(newSession, true));
         },
         {1, 0, 0}},
        {"a new run", [&] { runs.append(run(QStringLiteral("r3"), QStringLiteral("# 任务\n发周报"))); }, {1, 0, 0}},
        {"a run reviewed again",
         [&] { runs[0].setReview(AgentExecutionReview{AgentExecutionReviewOutcome::accepted, at(50), QStringLiteral("好了")}); },
         {0, 1, 0}},
        {"a new lesson",
         [&] {
             AgentToolMemory lesson = memories.front();
             lesson.id = QStringLiteral("memory-r10");
             lesson.taskID = QStringLiteral("task-r10");
             memories.append(lesson);
         },
         {1, 0, 0}},
        // The recording's six facts go again; only C's changed.
        {"a decision logged later",
         [&] {
             writeJson(QStringLiteral("analysis/decisions_2026-03-04.json"),
                       QJsonDocument(QJsonArray{decision(QStringLiteral("C"), DecisionType::completed, 3000).toJson()}));
         },
         {0, 1, 5}},
        {"a plan item edited",
         [&] {
             TimelineSnapshot snapshot = TimelinePersistence::load(dir.path()).snapshot.value();
             snapshot.days[0].items[2].title = QStringLiteral("迁移（改）");
             ASSERT_TRUE(TimelinePersistence::save(dir.path(), snapshot));
         },
         {0, 1, 0}},
        {"the record damaged: everything again",
         [&] {
             QFile record(QDir(memoryFolder).filePath(TaskHistoryCoverage::fileName));
             ASSERT_TRUE(record.open(QIODevice::WriteOnly | QIODevice::Truncate));
             record.write("{\"version\": 1, \"units\": [");
         },
         {0, 0, 14}},
        {"nothing again", [] {}, {}},
    };
    for (const auto& c : changes) {
        c.make();
        EXPECT_EQ(import(), c.handedOver) << c.change;
    }
    EXPECT_EQ(loop.episode(QStringLiteral("P3"))->confirmedTask->title, QStringLiteral("迁移（改）"));
    EXPECT_EQ(loop.episode(QStringLiteral("C"))->outcome, TaskEpisodeOutcome::completed);
    EXPECT_TRUE(loop.episode(QStringLiteral("D")).has_value());
}

// A unit whose episode could not be written stays out of the record, so the next import hands
// it over again; the rest is not.
TEST_F(TaskHistoryImporterTest, AUnitWhoseEpisodeWasNotSavedIsImportedAgain)
{
    const QString memoryFolder = dir.filePath(JSONTaskEpisodeRepository::folderName);
    FailingRepository repository(memoryFolder);
    repository.failing = {QStringLiteral("B"), QStringLiteral("task-r1")};
    ManualClock clock(at(500));
    TaskEpisodeLoop loop(repository, clock);
    const auto import = [&] {
        return TaskHistoryImporter::importExisting(loop, dir.path(), sessions(), runs, memories, nullptr, memoryFolder);
    };
    EXPECT_EQ(import(), (TaskHistoryImportReport{6, 2, 3}));
    EXPECT_FALSE(loop.episode(QStringLiteral("B")).has_value());
    // The recording (A, B, C and their feedback) and the run go again; B and the run's task are new.
    EXPECT_EQ(import(), (TaskHistoryImportReport{2, 1, 4}));
    EXPECT_TRUE(loop.episode(QStringLiteral("B")).has_value());
    EXPECT_EQ(import(), TaskHistoryImportReport{});
}

// A kill in the middle of an import (its episodes staged, none in place; or some batches in place,
// the rest not) leaves every episode file whole, and the next import finishes it: the memory then
// holds what one uninterrupted import gives.
TEST_F(TaskHistoryImporterTest, AKillMidImportLeavesWholeEpisodesAndTheNextImportFinishesIt)
{
    // Enough tasks for several batches of writes.
    QList<AgentToolMemory> many;
    for (int i = 0; i < 2100; ++i) {
        AgentToolMemory lesson = memories.front();
        lesson.id = QStringLiteral("memory-%1").arg(i);
        lesson.taskID = QStringLiteral("task-%1").arg(i);
        many.append(lesson);
    }
    ManualClock clock(at(500));
    JSONTaskEpisodeRepository reference(dir.filePath(QStringLiteral("reference")));
    TaskEpisodeLoop referenceLoop(reference, clock);
    TaskHistoryImporter::importExisting(referenceLoop, dir.path(), sessions(), runs, many);

    // Kills the process at its first commit of staged episodes: before it, or right after it.
    class KillingRepository final : public TaskEpisodeRepository {
    public:
        KillingRepository(const QString& folder, bool afterCommit) : inner(folder), afterCommit_(afterCommit) {}
        void save(const TaskEpisode& episode) override { inner.save(episode); }
        QHash<QString, QString> stageAll(const QList<TaskEpisode>& episodes) override { return inner.stageAll(episodes); }
        QHash<QString, QString> commitStaged() override
        {
            if (!afterCommit_)
                test::killNow();
            inner.commitStaged();
            test::killNow();
        }
        std::optional<TaskEpisode> episode(const QString& taskID) override { return inner.episode(taskID); }
        void remove(const QString& taskID) override { inner.remove(taskID); }

    private:
        JSONTaskEpisodeRepository inner;
        bool afterCommit_;
    };

    for (const bool afterCommit : {false, true}) {
        SCOPED_TRACE(afterCommit ? "killed right after the first batch was written" : "killed with a batch staged");
        const QString memoryFolder = dir.filePath(afterCommit ? QStringLiteral("after") : QStringLiteral("staged"));
        test::expectKilledIn([&] {
            KillingRepository killing(memoryFolder, afterCommit);
            TaskEpisodeLoop loop(killing, clock);
            TaskHistoryImporter::importExisting(loop, dir.path(), sessions(), runs, many, nullptr, memoryFolder);
        });
        const QStringList written = QDir(memoryFolder).entryList({QStringLiteral("*.json")}, QDir::Files);
        EXPECT_EQ(written.size(), afterCommit ? 1997 : 0); // the first ten slices' episodes
        for (const QString& name : written) {
            QFile file(QDir(memoryFolder).filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_NO_THROW(TaskEpisode::fromJson(QJsonDocument::fromJson(file.readAll()).object())) << name.toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(QDir(memoryFolder).filePath(TaskHistoryCoverage::fileName)));

        JSONTaskEpisodeRepository repository(memoryFolder);
        TaskEpisodeLoop loop(repository, clock);
        const TaskHistoryImportReport next =
            TaskHistoryImporter::importExisting(loop, dir.path(), sessions(), runs, many, nullptr, memoryFolder);
        EXPECT_EQ(next.imported, afterCommit ? 2107 - 1997 : 2107);
        EXPECT_EQ(QDir(memoryFolder).entryList({QStringLiteral("*.json")}, QDir::Files).size(), 2107);
        for (const QString& task : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("P1"), QStringLiteral("task-r1"),
                                    QStringLiteral("task-0"), QStringLiteral("task-1999"), QStringLiteral("task-2099")})
            EXPECT_EQ(loop.episode(task), referenceLoop.episode(task)) << task.toStdString();
        EXPECT_EQ(TaskHistoryImporter::importExisting(loop, dir.path(), sessions(), runs, many, nullptr, memoryFolder),
                  TaskHistoryImportReport{});
    }
}

} // namespace
} // namespace vesk
