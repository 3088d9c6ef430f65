#include "core/execution/agent_execution_store.h"

#include "core/base/date_coding.h"
#include "core/base/json.h"
#include "core/base/log.h"
#include "core/base/text_units.h"
#include "core/execution/agent_execution_package.h"
#include "core/identity/task_merge_ledger.h"
#include "execution/execution_test_support.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <ctime>

#include <sys/stat.h>

namespace vesk {
namespace {

using S = AgentExecutionStatus;
using E = AgentExecutionEvidenceSource;
using O = AgentExecutionReviewOutcome;

const QString runA = QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001");
const QString runB = QStringLiteral("BBBBBBBB-0000-4000-8000-000000000002");
const QString runC = QStringLiteral("CCCCCCCC-0000-4000-8000-000000000003");

using text::u;

// The permission bits of a file or folder.
int mode(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

AgentExecutionPackage package(const QString& taskID = QStringLiteral("task-1"))
{
    AgentExecutionPackageInput input;
    input.taskID = taskID;
    input.title = u("整理周报 📊");
    return AgentExecutionPackageBuilder::build(input, t0);
}

struct Heard {
    QString which;
    S status;
    E source;
    std::optional<O> review;
    bool operator==(const Heard&) const = default;
};

class AgentExecutionStoreTest : public ::testing::Test {
protected:
    void SetUp() override { open(); }

    void open()
    {
        heard.clear();
        // A restart: the store before it has gone, its writes done.
        store.reset();
        store = std::make_unique<AgentExecutionStore>(folder, clock, ledger);
        store->onRunSettled = [this](const AgentExecutionRun& run, E source) { hear("settled", run, source); };
        store->onStatusChanged = [this](const AgentExecutionRun& run, E source) { hear("changed", run, source); };
    }

    void hear(const char* which, const AgentExecutionRun& run, E source)
    {
        // Listeners find the new state both on disk and in the list.
        EXPECT_EQ(fileRun(run.id()), run);
        EXPECT_EQ(store->run(run.id()), run);
        heard.append({QString::fromLatin1(which), run.status(), source,
                      run.review() ? std::optional(run.review()->outcome) : std::nullopt});
    }

    QString path(const QString& id) const { return folder + QLatin1Char('/') + id + QStringLiteral(".json"); }
    QByteArray fileBytes(const QString& id) const
    {
        QFile file(path(id));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    std::optional<AgentExecutionRun> fileRun(const QString& id) const
    {
        const QByteArray bytes = fileBytes(id);
        if (bytes.isEmpty())
            return std::nullopt;
        return AgentExecutionRun::fromJson(QJsonDocument::fromJson(bytes).object());
    }
    void writeFile(const QString& name, const QByteArray& bytes) const
    {
        QFile file(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    AgentExecutionRun create(const QString& id, const QString& taskID = QStringLiteral("task-1"),
                             AgentTarget target = AgentTarget::qwenWork, const QDateTime& at = t0)
    {
        return store->create(taskID, id, target, std::nullopt, std::nullopt, package(taskID), at);
    }
    // Moves a new run along the table to `status`.
    void drive(const QString& id, const QList<S>& steps)
    {
        for (const S step : steps)
            store->transition(id, step, E::adapter, std::nullopt, std::nullopt, std::nullopt, t0);
        heard.clear();
    }
    // Makes every later write fail: the folder becomes a plain file.
    void breakFolder()
    {
        ASSERT_TRUE(QDir(folder).removeRecursively());
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }

    test::TempDir tmp;
    QString folder = tmp.filePath(QStringLiteral("data/") + AgentExecutionStore::folderName);
    ManualClock clock{t0};
    std::shared_ptr<TaskMergeLedger> ledger = std::make_shared<TaskMergeLedger>(tmp.filePath("task-merge-ledger.json"));
    std::unique_ptr<AgentExecutionStore> store;
    QList<Heard> heard;
};

const QList<S> toDelivered{S::openingTool, S::delivered};
const QList<S> toRunning{S::openingTool, S::delivered, S::running};
const QList<S> toCompleted{S::openingTool, S::delivered, S::completed};

TEST_F(AgentExecutionStoreTest, CreateWritesThePrivateFileFirst)
{
    // Missing parents of the run folder are private too, whatever the umask.
    ASSERT_TRUE(QDir(tmp.filePath("data")).removeRecursively());
    {
        const test::ScopedUmask permissive(0);
        open();
    }
    EXPECT_TRUE(store->runs().isEmpty());
    EXPECT_EQ(mode(folder), 0700);
    EXPECT_EQ(mode(tmp.filePath("data")), 0700);

    const AgentExecutionRun run = store->create("task-1", std::nullopt, AgentTarget::qoder, QStringLiteral("ext"),
                                                QStringLiteral("chat"), package(), t0.addMSecs(400));
    EXPECT_TRUE(AgentExecutionStore::isValidRunID(run.id()));
    ASSERT_EQ(run.events().size(), 2);
    EXPECT_EQ(run.events()[1], (AgentExecutionEvent{S::awaitingConfirmation, t0.addMSecs(400), E::userAction, {}, {}, {}}));
    EXPECT_EQ(run.externalSessionID, QStringLiteral("ext"));
    EXPECT_TRUE(heard.isEmpty());
    EXPECT_EQ(mode(path(run.id())), 0600);

    // Sorted keys, indented, dates in whole UTC seconds.
    const QByteArray bytes = fileBytes(run.id());
    EXPECT_TRUE(bytes.startsWith("{\n    \"createdAt\": \"2026-03-01T09:00:00Z\",\n    \"events\": ["));
    EXPECT_LT(bytes.indexOf("\"executionPackage\""), bytes.indexOf("\"externalSessionID\""));
    EXPECT_LT(bytes.indexOf("\"updatedAt\""), bytes.indexOf("\"veskSessionID\""));

    // A new run goes in front even when an older one changed later.
    const AgentExecutionRun older = create(runA, "task-2", AgentTarget::qwenWork, t0.addSecs(-60));
    store->recordEvidence(runA, E::adapter, "n", {}, {}, t0.addDays(1));
    create(runB);
    EXPECT_EQ(store->runs().front().id(), runB);
}

TEST_F(AgentExecutionStoreTest, RunIDsMustBeCanonicalUUIDs)
{
    writeFile("../victim.json", "{}");
    const QString victim = tmp.filePath("data/victim.json");
    for (const char* bad : {"../x", "../victim", "a/b", "", "aaaaaaaa-0000-4000-8000-000000000001",
                            "{AAAAAAAA-0000-4000-8000-000000000001}", "AAAAAAAA-0000-4000-8000-00000000000G"}) {
        try {
            create(u(bad));
            ADD_FAILURE() << "accepted " << bad;
        } catch (const AgentExecutionStoreError& error) {
            EXPECT_EQ(error.kind, AgentExecutionStoreError::Kind::invalidRunID) << bad;
        }
    }
    EXPECT_TRUE(store->runs().isEmpty());
    EXPECT_FALSE(QFile::exists(tmp.filePath("data/x.json")));
    store->remove(QStringLiteral("../victim"));
    EXPECT_TRUE(QFile::exists(victim));

    // An id in use, also by a file that did not load, is refused: no stored run is overwritten.
    create(runA);
    EXPECT_THROW(create(runA), AgentExecutionStoreError);
    writeFile(runB + ".json", "not json");
    EXPECT_THROW(create(runB), AgentExecutionStoreError);
    EXPECT_EQ(fileBytes(runB), "not json");

    // A stored run whose id could name another place is skipped and left alone.
    AgentExecutionRun sneaky = store->runs().front();
    QJsonObject json = sneaky.toJson();
    json["id"] = "../escaped";
    writeFile(runC + ".json", QJsonDocument(json).toJson());
    LogCapture log;
    open();
    EXPECT_EQ(store->runs().size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("not a canonical UUID")));
    EXPECT_TRUE(QFile::exists(path(runC)));
}

TEST_F(AgentExecutionStoreTest, FailedWritesAreReportedOrLogged)
{
    create(runA);
    const AgentExecutionRun before = store->runs().front();
    breakFolder();
    LogCapture log;
    try {
        create(runB);
        ADD_FAILURE() << "create reported success without a file";
    } catch (const AgentExecutionStoreError& error) {
        EXPECT_EQ(error.kind, AgentExecutionStoreError::Kind::writeFailed);
    }
    EXPECT_EQ(store->runs().size(), 1);

    // A transition fails with the write error and changes nothing, calls nobody.
    EXPECT_THROW(store->transition(runA, S::openingTool, E::adapter, {}, {}, {}, t0), AgentExecutionStoreError);
    EXPECT_EQ(store->runs().front(), before);
    EXPECT_TRUE(heard.isEmpty());
    // The ticks of a hand-off are written before anything else happens, or not at all.
    EXPECT_THROW(store->recordAcknowledgements(runA, {QStringLiteral("push:推送")}), AgentExecutionStoreError);
    EXPECT_EQ(store->runs().front(), before);

    // Updates keep the change in memory and log the lost write; a review says it was not stored.
    log.clear();
    store->recordEvidence(runA, E::adapter, "seen", {}, {}, t0);
    EXPECT_EQ(store->runs().front().events().size(), 3);
    store->waitForWrites();
    EXPECT_TRUE(log.contains(QStringLiteral("was not written")));
    EXPECT_TRUE(store->writeFailure());
    EXPECT_FALSE(store->review(runA, AgentExecutionReviewOutcome::rejected, std::nullopt, t0));
    EXPECT_TRUE(store->runs().front().review());
}

// A streaming tool's lines are written off the calling thread, the newest state of a run replacing
// one still waiting; every other write of the run, a removal and the store's end wait for them, so
// no older state of a file lands after a newer one and none is lost.
TEST_F(AgentExecutionStoreTest, StreamedEvidenceIsWrittenInTheBackgroundAndNeverOvertakesALaterWrite)
{
    create(runA);
    create(runB);
    drive(runA, toRunning);
    const AgentExecutionRun written = *fileRun(runA);
    store->evidenceWriter().hold();
    for (int line = 0; line < 60; ++line)
        store->recordEvidence(runA, E::eventStream, QStringLiteral("line %1").arg(line), {}, {}, t0.addSecs(line));
    store->recordEvidence(runB, E::eventStream, QStringLiteral("other"), {}, {}, t0);
    // Nothing was written on this thread; one write per run waits, holding its newest state.
    EXPECT_EQ(fileRun(runA), written);
    EXPECT_EQ(store->evidenceWriter().waitingKeys(), QStringList({runA, runB}));
    EXPECT_EQ(store->run(runA)->events().size(), written.events().size() + 60);

    // A move of the run writes after the lines, with them.
    store->transition(runA, S::completed, E::eventStream, std::nullopt, std::nullopt, std::nullopt, t0.addSecs(61));
    EXPECT_EQ(fileRun(runA), store->run(runA));
    EXPECT_EQ(fileRun(runA)->events().at(written.events().size() + 59).note, QStringLiteral("line 59"));
    EXPECT_TRUE(store->evidenceWriter().idle());

    // A removal is not undone by a line still waiting to be written.
    store->evidenceWriter().hold();
    store->recordEvidence(runB, E::eventStream, QStringLiteral("late"), {}, {}, t0);
    EXPECT_FALSE(store->remove(runB));
    store->waitForWrites();
    EXPECT_FALSE(QFile::exists(path(runB)));

    // Lines still waiting when the store goes are on disk at the next start.
    store->evidenceWriter().hold();
    store->recordEvidence(runA, E::eventStream, QStringLiteral("last"), {}, {}, t0.addSecs(62));
    const AgentExecutionRun last = *store->run(runA);
    open();
    EXPECT_EQ(store->run(runA), last);
}

// A full disk (nothing free, or less than a run file) fails create and transition like any failed
// write: nothing changes, and the run stored before survives a restart.
TEST_F(AgentExecutionStoreTest, AFullDiskKeepsTheStoredRun)
{
    create(runA);
    const AgentExecutionRun stored = store->runs().front();
    const QByteArray bytes = fileBytes(runA);
    ASSERT_GT(bytes.size(), 1000);
    for (const rlim_t room : {rlim_t(0), rlim_t(1000)}) {
        const test::ScopedFileSizeLimit diskFull(room);
        EXPECT_THROW(store->transition(runA, S::openingTool, E::adapter, {}, {}, {}, t0), AgentExecutionStoreError)
            << room;
        EXPECT_THROW(create(runB), AgentExecutionStoreError) << room;
    }
    EXPECT_EQ(store->runs(), QList<AgentExecutionRun>{stored});
    EXPECT_TRUE(heard.isEmpty());
    EXPECT_EQ(fileBytes(runA), bytes);
    EXPECT_FALSE(QFile::exists(path(runB)));
    open();
    EXPECT_EQ(store->runs(), QList<AgentExecutionRun>{stored});
}

TEST_F(AgentExecutionStoreTest, LoadingSkipsWhatItCannotReadAndSortsByUpdate)
{
    create(runA);
    create(runB);
    create(runC);
    store->recordEvidence(runA, E::adapter, "n", {}, {}, t0.addSecs(3600));     // 10:00
    store->recordEvidence(runB, E::adapter, "n", {}, {}, t0.addSecs(3 * 3600)); // 12:00
    store->recordEvidence(runC, E::adapter, "n", {}, {}, t0.addSecs(2 * 3600)); // 11:00
    store->waitForWrites();
    QJsonObject noEvents = store->run(runA)->toJson();
    noEvents.remove("events");
    writeFile("DDDDDDDD-0000-4000-8000-000000000004.json", QJsonDocument(noEvents).toJson());
    writeFile("broken.json", "{");
    writeFile(runA + ".JSON", fileBytes(runB));
    writeFile("noextension", fileBytes(runB));
    ASSERT_TRUE(QDir(folder).mkdir("sub.json"));
    // A link counts when it leads to a file; one that leads nowhere is no run file at all.
    const QString elsewhere = tmp.filePath(runC + ".json");
    ASSERT_TRUE(QFile::rename(path(runC), elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, path(runC)));
    ASSERT_TRUE(QFile::link(tmp.filePath("gone.json"), folder + "/dangling.json"));

    LogCapture log;
    open();
    QStringList order;
    for (const auto& run : store->runs())
        order << run.id();
    EXPECT_EQ(order, QStringList({runB, runC, runA}));
    EXPECT_FALSE(log.contains(QStringLiteral("dangling.json")));
    EXPECT_TRUE(log.contains(QStringLiteral("broken.json")));
    EXPECT_TRUE(log.contains(QStringLiteral("missing key \"events\"")));
    EXPECT_TRUE(QFile::exists(folder + "/broken.json"));

    // A copy of a run under another run's name is skipped, so the run stays gone once removed.
    const QString copyName = QStringLiteral("EEEEEEEE-0000-4000-8000-000000000005");
    writeFile(copyName + ".json", fileBytes(runB));
    log.clear();
    open();
    EXPECT_EQ(store->runs().size(), 3);
    EXPECT_TRUE(log.contains(copyName + QStringLiteral(".json: run id ") + runB + QStringLiteral(" does not match the file name")));
    store->remove(runB);
    open();
    EXPECT_FALSE(store->run(runB));
    EXPECT_TRUE(QFile::exists(path(copyName)));
}

// Large folders are read by several threads: the result is the same as one reader's.
TEST_F(AgentExecutionStoreTest, LoadingManyFilesKeepsTheOrder)
{
    const QJsonObject model = create(runA).toJson();
    store->remove(runA);
    QStringList expected;
    for (int i = 0; i < 600; ++i) {
        const QString id = QStringLiteral("%1-0000-4000-8000-000000000000").arg(i, 8, 10, QLatin1Char('0'));
        QJsonObject json = model;
        json["id"] = id;
        // Three update times; equal ones keep the listing (name) order.
        json["updatedAt"] = dates::toIso8601(t0.addSecs(60 * (i % 3)));
        writeFile(id + ".json", i == 299 ? QByteArray("{") : QJsonDocument(json).toJson());
        if (i != 299)
            expected.append(id);
    }
    std::stable_sort(expected.begin(), expected.end(),
                     [](const QString& a, const QString& b) { return a.left(8).toInt() % 3 > b.left(8).toInt() % 3; });
    LogCapture log;
    open();
    QStringList order;
    for (const auto& run : store->runs())
        order << run.id();
    EXPECT_EQ(order, expected);
    EXPECT_EQ(log.lines().size(), 1);
}

// Run files are read straight from their bytes: whatever a JSON writer may put there (escapes in
// texts and keys, other date forms, nulls, unknown keys, no spaces) reads as Qt's reader reads it.
TEST_F(AgentExecutionStoreTest, RunFilesReadAsAnyJSONWriterWroteThem)
{
    const QByteArray bytes = R"({"id":"AAAAAAAA-0000-4000-8000-000000000001","schemaVersion":1,)"
                             R"("\u0074askID":"t\u00e9\n\"q\" \ud83d\udcca\\","target":"qoder",)"
                             R"("createdAt":"2026-03-01T17:00:00+08:00","updatedAt":"2026-03-01T09:00:05.000Z",)"
                             R"("externalSessionID":null,"veskSessionID":"s\/1","future":[1,{"a":null}],)"
                             R"("executionPackage":{"version":1,"taskID":"t","createdAt":"2026-03-01T09:00:00Z",)"
                             "\t\"renderedPrompt\" :\r\n \"# \\u4efb\\u52a1\\n\u6574\u7406\"},"
                             R"("events":[{"status":"preparing","at":"2026-03-01T09:00:00Z","source":"userAction","note":null},)"
                             R"({"status":"awaitingConfirmation","at":"2026-03-01T09:00:05Z","source":"adapter","code":"\u0041"}],)"
                             R"("result":{"finalResponse":"ok","summary":"","changedFiles":["a\tb"],"tests":[],"incompleteItems":[]}})";
    writeFile(runA + ".json", bytes);
    open();
    const std::optional<AgentExecutionRun> run = store->run(runA);
    ASSERT_TRUE(run);
    EXPECT_EQ(*run, AgentExecutionRun::fromJson(QJsonDocument::fromJson(bytes).object()));
    EXPECT_EQ(run->taskID(), u("té\n\"q\" 📊\\"));
    EXPECT_EQ(run->createdAt(), t0);
    EXPECT_EQ(run->updatedAt, t0.addSecs(5));
    EXPECT_FALSE(run->externalSessionID);
    EXPECT_EQ(run->veskSessionID, QStringLiteral("s/1"));
    EXPECT_EQ(run->executionPackage().renderedPrompt(), u("# 任务\n整理"));
    ASSERT_EQ(run->events().size(), 2);
    EXPECT_FALSE(run->events().front().note);
    EXPECT_EQ(run->events().back().code, QStringLiteral("A"));
    EXPECT_EQ(run->status(), S::awaitingConfirmation);
    ASSERT_TRUE(run->result());
    EXPECT_EQ(run->result()->changedFiles, QStringList{QStringLiteral("a\tb")});

    // Text a JSON reader refuses, and a value of the wrong type, are skipped as before.
    for (const QByteArray& bad : {QByteArray(bytes).replace("\"schemaVersion\":1", "\"schemaVersion\":1.5"),
                                  QByteArray(bytes).replace("\"summary\":\"\"", "\"summary\":0"),
                                  QByteArray(bytes).replace("\"target\":\"qoder\"", "\"target\":\"qoder\",}"),
                                  QByteArray(bytes).append(" x"), QByteArray(bytes).replace("\\u4efb", "\\u4ef")}) {
        writeFile(runA + ".json", bad);
        LogCapture log;
        open();
        EXPECT_FALSE(store->run(runA)) << bad.constData();
        EXPECT_TRUE(log.contains(QStringLiteral("skipped run file"))) << bad.constData();
    }
}

// Damaged run files, one fault each in each of the run's records: a file is skipped with the
// reason in the log and nothing else is lost; a bad UTF-8 sequence or a null reads as Qt's reader
// reads it.
TEST_F(AgentExecutionStoreTest, DamagedRunFilesAreSkippedWithTheirReason)
{
    const QByteArray good = R"({"acknowledgedHighRiskActions":["push:e"],"createdAt":"2026-03-01T09:00:00Z",)"
                            R"("events":[{"at":"2026-03-01T09:00:00Z","source":"userAction","status":"preparing"}],)"
                            R"("executionPackage":{"createdAt":"2026-03-01T09:00:00Z","renderedPrompt":"# 任务\n整理",)"
                            R"("taskID":"t","verification":{"acceptanceCriteria":[],"attachedContext":{"sourceCharacters":3},)"
                            R"("deliverable":"d","headline":"h","highRiskActions":[{"evidence":"e","kind":"push"}],)"
                            R"("openQuestions":[],"riskLevel":"high","riskLine":"r","steps":["s"],"taskID":"t"},"version":6},)"
                            R"("id":"AAAAAAAA-0000-4000-8000-000000000001",)"
                            R"("result":{"changedFiles":[],"finalResponse":"ok","incompleteItems":[],"summary":"s","tests":[]},)"
                            R"("review":{"at":"2026-03-01T09:00:05Z","outcome":"accepted"},"schemaVersion":1,)"
                            R"("target":"qoder","taskID":"t","updatedAt":"2026-03-01T09:00:05Z"})";
    create(runB);
    writeFile(runA + ".json", good);
    open();
    ASSERT_TRUE(store->run(runA));
    const AgentExecutionRun read = *store->run(runA);
    EXPECT_EQ(read, AgentExecutionRun::fromJson(QJsonDocument::fromJson(good).object()));
    EXPECT_EQ(read.executionPackage().verification->highRiskActions.front().kind, HighRiskAction::Kind::push);
    EXPECT_EQ(read.executionPackage().verification->attachedContext->sourceCharacters, 3);
    EXPECT_EQ(read.review()->outcome, O::accepted);
    EXPECT_EQ(read.acknowledgedHighRiskActions, QStringList{"push:e"});

    const struct {
        QByteArray from;
        QByteArray to;
        QString reason;
    } damaged[] = {
        {R"("events":)", R"("evnts":)", R"(missing key "events")"},
        {R"("renderedPrompt":)", R"("renderedprompt":)", R"(missing key "renderedPrompt")"},
        {R"("source":"userAction")", R"("source":null)", R"(missing key "source")"},
        {R"("riskLine":"r")", R"("riskline":"r")", R"(missing key "riskLine")"},
        {R"("summary":"s")", R"("summary":null)", R"(missing key "summary")"},
        {R"("outcome":"accepted")", R"("outcome":null)", R"(missing key "outcome")"},
        {R"("schemaVersion":1)", R"("schemaVersion":"1")", R"(wrong type for key "schemaVersion")"},
        {R"("version":6)", R"("version":6.5)", R"(wrong type for key "version")"},
        {R"("renderedPrompt":"# 任务\n整理")", R"("renderedPrompt":6)", R"(wrong type for key "renderedPrompt")"},
        {R"("steps":["s"])", R"("steps":["s",2])", R"(wrong type for key "steps")"},
        {R"("sourceCharacters":3)", R"("sourceCharacters":true)", R"(wrong type for key "sourceCharacters")"},
        {R"("events":[)", R"("events":[1,)", R"(an element of "events" is not an object)"},
        {R"("review":{"at":"2026-03-01T09:00:05Z","outcome":"accepted"})", R"("review":"accepted")",
         R"(wrong type for key "review")"},
        {R"("updatedAt":"2026-03-01T09:00:05Z")", R"("updatedAt":1772355605)", R"(wrong type for key "updatedAt")"},
        {R"("at":"2026-03-01T09:00:00Z")", R"("at":"9 Uhr")", R"(no ISO-8601 date for key "at")"},
        {R"("kind":"push")", R"("kind":"Push")", R"(unknown value "Push" for key "kind")"},
        {R"("status":"preparing")", R"("status":"准备中")", R"(unknown value "准备中" for key "status")"},
        {R"("acknowledgedHighRiskActions":["push:e"])", R"("acknowledgedHighRiskActions":"push:e")",
         R"(wrong type for key "acknowledgedHighRiskActions")"},
        // Not JSON: trailing content, a stray comma, and escapes in the prompt the parser's first
        // stage passes over.
        {R"("updatedAt":"2026-03-01T09:00:05Z"})", R"("updatedAt":"2026-03-01T09:00:05Z"} x)", "not JSON"},
        {R"("updatedAt":"2026-03-01T09:00:05Z"})", R"("updatedAt":"2026-03-01T09:00:05Z"}{})", "not JSON"},
        {R"("target":"qoder",)", R"("target":"qoder",,)", "not JSON"},
        {R"(# 任务\n)", R"(# 任务\q)", "not JSON"},
        {R"(# 任务\n)", R"(# 任务\u00e)", "not JSON"},
        {R"(# 任务\n)", "# 任务\x01", "not JSON"},
    };
    for (const auto& bad : damaged) {
        QByteArray bytes = good;
        ASSERT_TRUE(bytes.contains(bad.from)) << bad.from.constData();
        writeFile(runA + ".json", bytes.replace(bad.from, bad.to));
        LogCapture log;
        open();
        EXPECT_FALSE(store->run(runA)) << bytes.constData();
        EXPECT_TRUE(log.contains(QStringLiteral("skipped run file ") + path(runA) + QStringLiteral(": ") + bad.reason))
            << bytes.constData() << "\n" << log.lines().join('\n').toStdString();
        EXPECT_TRUE(store->run(runB));
    }

    // Bad UTF-8 reads as U+FFFD, in a text read at once and in the prompt kept for later; a null
    // optional value reads as absent.
    QByteArray bytes = good;
    writeFile(runA + ".json", bytes.replace(R"("taskID":"t","updatedAt")", "\"taskID\":\"t\xff\",\"updatedAt\"")
                                  .replace(R"(\n整理)", "\\n\xe6\x95\xb4\xff\xe7\x90\x86")
                                  .replace(R"(["push:e"])", "null"));
    open();
    ASSERT_TRUE(store->run(runA));
    EXPECT_EQ(store->run(runA)->taskID(), u("t\uFFFD"));
    EXPECT_EQ(store->run(runA)->executionPackage().renderedPrompt(), u("# 任务\n整\uFFFD理"));
    EXPECT_FALSE(store->run(runA)->acknowledgedHighRiskActions);
}

TEST_F(AgentExecutionStoreTest, TransitionWritesThenListsThenCalls)
{
    create(runA);
    create(runB);
    drive(runA, toRunning);
    store->transition(runA, S::failed, E::localDatabase, u("没有跑完; api_key=abc123"), AgentDispatchStage::submit, "x", t0.addSecs(1));
    EXPECT_EQ(heard, (QList<Heard>{{"settled", S::failed, E::localDatabase, {}}, {"changed", S::failed, E::localDatabase, {}}}));
    const AgentExecutionRun failed = *store->run(runA);
    EXPECT_EQ(failed.events().back().note, u("没有跑完; [敏感信息已隐藏]"));
    EXPECT_EQ(failed.failureStage, AgentDispatchStage::submit);

    drive(runB, toDelivered);
    store->transition(runB, S::running, E::adapter, {}, {}, {}, t0);
    EXPECT_EQ(heard, (QList<Heard>{{"changed", S::running, E::adapter, {}}}));

    // Refused moves and unknown ids change nothing anywhere.
    heard.clear();
    const QByteArray bytes = fileBytes(runB);
    EXPECT_THROW(store->transition(runB, S::running, E::adapter, {}, {}, {}, t0), AgentExecutionTransitionError);
    EXPECT_NO_THROW(store->transition(runC, S::running, E::adapter, {}, {}, {}, t0));
    EXPECT_EQ(fileBytes(runB), bytes);
    EXPECT_TRUE(heard.isEmpty());

    // Dates come back in whole seconds.
    create(runC, "task-1", AgentTarget::qoder, t0.addMSecs(1500));
    open();
    EXPECT_EQ(store->run(runC)->createdAt(), t0.addSecs(1));
}

TEST_F(AgentExecutionStoreTest, UpdatesInPlace)
{
    create(runA);
    drive(runA, toRunning);
    clock.setNow(t0.addSecs(500));
    store->markSubmitPhase(runA, AgentSubmitPhase::submitted);
    EXPECT_EQ(store->run(runA)->updatedAt, t0.addSecs(500));
    store->setExternalSessionID(runA, "s1");
    EXPECT_EQ(store->run(runA)->updatedAt, t0.addSecs(500));
    store->recordFailure(runA, AgentDispatchStage::readback, "mismatch", t0.addSecs(600));
    store->recordEvidence(runA, E::localDatabase, u("见到了; password: pw"), {}, {}, t0.addSecs(700));
    store->setResult(runA, {u("Bearer abcdef"), "s", {}, {}, {}, std::nullopt, std::nullopt}, t0.addSecs(800));
    const AgentExecutionRun run = *store->run(runA);
    EXPECT_EQ(fileRun(runA), run);
    EXPECT_EQ(run.status(), S::running);
    EXPECT_EQ(run.events().back(), (AgentExecutionEvent{S::running, t0.addSecs(700), E::localDatabase, u("见到了; [敏感信息已隐藏]"), {}, {}}));
    EXPECT_EQ(run.failureCode, QStringLiteral("mismatch"));
    EXPECT_EQ(run.result()->finalResponse, u("[敏感信息已隐藏]"));
    EXPECT_EQ(run.updatedAt, t0.addSecs(800));
    EXPECT_EQ(run.externalSessionID, QStringLiteral("s1"));
    EXPECT_TRUE(heard.isEmpty());
}

TEST_F(AgentExecutionStoreTest, BindSubmissionWritesOnlyWhatChanged)
{
    create(runA);
    EXPECT_THROW(store->bindSubmission(runB, "s", std::nullopt), AgentExecutionFeedbackError);
    const QDateTime updated = store->run(runA)->updatedAt;
    store->bindSubmission(runA, "s", QStringLiteral("m"));
    EXPECT_EQ(fileRun(runA)->externalSubmittedMessageID, QStringLiteral("m"));
    ASSERT_TRUE(QFile::remove(path(runA)));
    store->bindSubmission(runA, "s", QStringLiteral("m"));
    EXPECT_FALSE(QFile::exists(path(runA)));  // nothing written the second time
    store->bindSubmission(runA, "s", std::nullopt);
    EXPECT_FALSE(fileRun(runA)->externalSubmittedMessageID);
    EXPECT_EQ(store->run(runA)->updatedAt, updated);
    EXPECT_TRUE(heard.isEmpty());
}

TEST_F(AgentExecutionStoreTest, ReviewOutcomes)
{
    struct Case {
        QList<S> path;
        O outcome;
        std::optional<QString> note;
        S after;
        QString eventNote;
    };
    const Case cases[] = {
        {toCompleted, O::accepted, {}, S::verified, u("用户确认结果正确")},
        {{S::cancelled}, O::accepted, {}, S::completed, u("用户确认已完成")},
        {toRunning, O::accepted, {}, S::running, u("用户确认结果正确")},
        {toRunning, O::rejected, {}, S::running, u("用户确认结果不正确")},
        {toCompleted, O::partial, {}, S::partiallyCompleted, u("用户确认部分完成")},
        {{S::openingTool, S::delivered, S::completed, S::verified}, O::partial, {}, S::verified, u("用户确认部分完成")},
        {toCompleted, O::continueWork, {}, S::completed, u("用户选择继续处理")},
        {toDelivered, O::manualTakeover, u("token: 我来 password=x"), S::delivered, u("token: 我来 [敏感信息已隐藏]")},
    };
    for (const Case& c : cases) {
        store->remove(runA);
        create(runA);
        drive(runA, c.path);
        store->review(runA, c.outcome, c.note, t0.addSecs(90));
        const AgentExecutionRun run = *store->run(runA);
        EXPECT_EQ(run.status(), c.after) << toRaw(c.outcome).toStdString();
        EXPECT_EQ(run.events().back().note, c.eventNote);
        EXPECT_EQ(run.events().back().source, E::userVerification);
        EXPECT_EQ(run.review()->outcome, c.outcome);
        EXPECT_EQ(run.review()->note, c.note ? std::optional(c.eventNote) : std::nullopt);
        EXPECT_EQ(fileRun(runA), run);
        EXPECT_TRUE(heard.isEmpty());  // listeners learn of reviews through the list only
    }
}

TEST_F(AgentExecutionStoreTest, MarkCompleted)
{
    create(runA);
    drive(runA, {S::openingTool, S::delivered, S::partiallyCompleted});
    EXPECT_TRUE(store->markCompleted(runA, std::nullopt, t0.addSecs(10)));
    EXPECT_EQ(heard, (QList<Heard>{{"settled", S::verified, E::userVerification, {}},
                                   {"changed", S::verified, E::userVerification, {}},
                                   {"changed", S::verified, E::userVerification, O::accepted}}));
    EXPECT_EQ(store->run(runA)->review()->note, u("用户确认已完成"));

    heard.clear();
    create(runB);
    EXPECT_FALSE(store->markCompleted(runB, u("手动确认"), t0.addSecs(10)));  // refused: not moved
    EXPECT_EQ(heard, (QList<Heard>{{"changed", S::awaitingConfirmation, E::userVerification, O::accepted}}));
    EXPECT_EQ(fileRun(runB)->review()->note, u("手动确认"));
}

TEST_F(AgentExecutionStoreTest, ApplyRecoveredResult)
{
    create(runA);
    drive(runA, toRunning);
    const AgentExecutionResult blank{u(" \n\t "), "s", {}, {}, {}, std::nullopt, std::nullopt};
    EXPECT_THROW(store->applyRecoveredResult(runA, blank, S::completed, {}, E::localDatabase, {}, {}, "n"),
                 AgentExecutionFeedbackError);
    EXPECT_THROW(store->applyRecoveredResult(runB, blank, S::running, {}, E::localDatabase, {}, {}, "n"),
                 AgentExecutionFeedbackError);

    const AgentExecutionResult result = AgentExecutionResult::fromAssistantText(u("做完了 api key: k1"), std::nullopt);
    clock.setNow(t0.addSecs(30));
    store->applyRecoveredResult(runA, result, S::completed, QStringLiteral("sess"), E::localDatabase, QStringLiteral("m1"),
                                QStringLiteral("m2"), u("回收到结果"));
    EXPECT_EQ(heard, (QList<Heard>{{"settled", S::completed, E::localDatabase, {}}, {"changed", S::completed, E::localDatabase, {}}}));
    AgentExecutionRun run = *store->run(runA);
    EXPECT_EQ(run.result(), result.redacted());
    EXPECT_EQ(run.externalResultMessageID, QStringLiteral("m2"));
    EXPECT_EQ(run.updatedAt, t0.addSecs(30));

    // The same result again: silent, not even a write.
    heard.clear();
    ASSERT_TRUE(QFile::remove(path(runA)));
    store->applyRecoveredResult(runA, result, S::completed, QStringLiteral("sess"), E::localDatabase, {}, {}, u("回收到结果"));
    EXPECT_TRUE(heard.isEmpty());
    EXPECT_FALSE(QFile::exists(path(runA)));

    // Another note on a settled run: one evidence event, onRunSettled only.
    store->applyRecoveredResult(runA, result, S::completed, {}, E::localDatabase, {}, {}, u("再次确认"));
    EXPECT_EQ(heard, (QList<Heard>{{"settled", S::completed, E::localDatabase, {}}}));
    run = *store->run(runA);
    EXPECT_EQ(run.events().back(), (AgentExecutionEvent{S::completed, t0.addSecs(30), E::localDatabase, u("再次确认"), {}, {}}));

    // A refused move changes nothing.
    heard.clear();
    EXPECT_THROW(store->applyRecoveredResult(runA, result, S::openingTool, {}, E::localDatabase, {}, {}, "x"),
                 AgentExecutionTransitionError);
    EXPECT_EQ(*store->run(runA), run);
    EXPECT_TRUE(heard.isEmpty());
}

TEST_F(AgentExecutionStoreTest, RemovalAndFilters)
{
    create(runA, "t1", AgentTarget::qoder, t0);
    create(runB, "t2", AgentTarget::qoder, t0.addSecs(60));
    create(runC, "t1", AgentTarget::codePilot, t0.addSecs(120));
    drive(runC, {S::openingTool});
    const auto ids = [](const QList<AgentExecutionRun>& runs) {
        QStringList out;
        for (const auto& run : runs)
            out << run.id();
        return out;
    };
    EXPECT_EQ(ids(store->filtered(QStringLiteral("t1"), {}, {}, {})), QStringList({runC, runA}));
    EXPECT_EQ(ids(store->filtered({}, AgentTarget::qoder, {}, t0.addSecs(60))), QStringList({runB}));
    EXPECT_EQ(ids(store->filtered({}, {}, S::openingTool, {})), QStringList({runC}));

    // Created exactly at the date: kept.
    store->remove(AgentTarget::qoder, t0.addSecs(60));
    EXPECT_EQ(ids(store->runs()), QStringList({runC, runB}));
    EXPECT_FALSE(QFile::exists(path(runA)));
    ASSERT_TRUE(QFile::remove(path(runB)));
    store->remove(runB);  // its file is already gone
    EXPECT_EQ(ids(store->runs()), QStringList({runC}));
    store->remove(std::nullopt, std::nullopt);
    EXPECT_TRUE(store->runs().isEmpty());
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());

    // A run file that cannot be deleted keeps its run listed, with the reason for the user.
    create(runA);
    ASSERT_TRUE(QFile::remove(path(runA)));
    ASSERT_TRUE(QDir().mkpath(path(runA) + QStringLiteral("/held")));
    const std::optional<QString> refused = store->remove(runA);
    ASSERT_TRUE(refused.has_value());
    EXPECT_FALSE(refused->isEmpty());
    EXPECT_EQ(ids(store->runs()), QStringList({runA}));
}

TEST_F(AgentExecutionStoreTest, Export)
{
    const QString file = tmp.filePath(AgentExecutionStore::exportFileName);
    AgentExecutionStore::exportRuns({}, file);
    QFile empty(file);
    ASSERT_TRUE(empty.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(empty.readAll()).array(), QJsonArray());

    create(runA);
    create(runB);
    drive(runA, toRunning);
    // A stored result whose summary was lost is read again from its final answer.
    store->setResult(runA, {u("〔Vesk 回填〕\n结果：导出了\n〔/Vesk 回填〕"), "old", {}, {}, {}, std::nullopt, std::nullopt},
                     t0.addSecs(5));
    AgentExecutionStore::exportRuns(store->runs(), file);
    QFile exported(file);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const QJsonArray array = QJsonDocument::fromJson(exported.readAll()).array();
    ASSERT_EQ(array.size(), 2);
    const AgentExecutionRun first = AgentExecutionRun::fromJson(array[0].toObject());
    EXPECT_EQ(first.id(), runB);
    const AgentExecutionRun second = AgentExecutionRun::fromJson(array[1].toObject());
    EXPECT_EQ(second.result()->summary, u("导出了"));
    EXPECT_EQ(second.updatedAt, t0.addSecs(5));
    EXPECT_EQ(store->run(runA)->result()->summary, "old");  // the store is untouched
    EXPECT_THROW(AgentExecutionStore::exportRuns({}, tmp.filePath("missing/folder/x.json")), AgentExecutionStoreError);
}

TEST_F(AgentExecutionStoreTest, RunsOfATaskFollowMerges)
{
    create(runA, "absorbed", AgentTarget::qoder, t0);
    create(runC, "primary", AgentTarget::qoder, t0.addSecs(60));
    create(runB, "primary", AgentTarget::qoder, t0.addSecs(60));
    create("DDDDDDDD-0000-4000-8000-000000000004", "other", AgentTarget::qoder, t0.addSecs(90));
    ledger->record("absorbed", "primary", "test", std::nullopt, std::nullopt, t0);
    QStringList order;
    for (const auto& run : store->runs("primary"))
        order << run.id();
    // Newest first; the same second: greater id first.
    EXPECT_EQ(order, QStringList({runC, runB, runA}));
    EXPECT_EQ(store->runs("absorbed").size(), 3);
    EXPECT_TRUE(store->runs("").isEmpty());
}

// Runs are kept by instant: two local times that read the same across the end of summer time stay
// apart, order by the instant, and are written in UTC.
TEST_F(AgentExecutionStoreTest, DatesAcrossADaylightSavingChange)
{
    const QByteArray savedTZ = qgetenv("TZ");
    const bool hadTZ = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    const QDateTime firstHalfPast2 = QDateTime(QDate(2026, 10, 25), QTime(0, 30), Qt::UTC).toLocalTime();  // 02:30 CEST
    const QDateTime secondHalfPast2 = QDateTime(QDate(2026, 10, 25), QTime(1, 30), Qt::UTC).toLocalTime(); // 02:30 CET
    EXPECT_EQ(firstHalfPast2.time(), secondHalfPast2.time());

    create(runA, "t", AgentTarget::qoder, secondHalfPast2);
    create(runB, "t", AgentTarget::qoder, firstHalfPast2);
    EXPECT_TRUE(fileBytes(runA).contains("\"createdAt\": \"2026-10-25T01:30:00Z\""));
    EXPECT_TRUE(fileBytes(runB).contains("\"createdAt\": \"2026-10-25T00:30:00Z\""));
    EXPECT_EQ(store->runs("t").front().id(), runA);
    EXPECT_EQ(store->filtered({}, {}, {}, secondHalfPast2).size(), 1);
    store->remove(std::nullopt, secondHalfPast2);
    ASSERT_EQ(store->runs().size(), 1);
    EXPECT_EQ(store->runs().front().id(), runA);
    open();
    EXPECT_EQ(store->runs().front().createdAt(), secondHalfPast2);

    if (hadTZ)
        qputenv("TZ", savedTZ);
    else
        qunsetenv("TZ");
    tzset();
}

} // namespace
} // namespace vesk
