#include "core/base/json.h"
#include "core/insights/insight_manager.h"
#include "core/insights/kept_work_summary.h"
#include "core/insights/work_summary_generator.h"
#include "insights/insights_fixtures.h"
#include "support/settings_fixture.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSemaphore>
#include <QSignalSpy>

#include <atomic>
#include <functional>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::at;
using test::session;

// The analysis files of a data folder, counting the analyses read.
class CountingFiles final : public SessionAnalysisReader {
public:
    explicit CountingFiles(const QString& folder) : files_(folder) {}
    std::optional<SessionAnalysis> readAnalysis(const QString& sessionId) const override
    {
        ++reads;
        if (beforeRead)
            beforeRead();
        return files_.readAnalysis(sessionId);
    }
    std::optional<QString> analysisFile(const QString& sessionId) const override
    {
        return files_.analysisFile(sessionId);
    }

    mutable std::atomic<int> reads = 0;
    std::function<void()> beforeRead; // on the reading thread

private:
    SessionAnalysisFiles files_;
};

// Each start is a new insight manager over the same data folder, as a new process has.
class KeptWorkSummaryTest : public test::SettingsFixture {
protected:
    static inline const QString kA = QStringLiteral("2025-03-02_09-00-00");
    static inline const QString kB = QStringLiteral("2025-03-09_09-00-00");
    static inline const QString kC = QStringLiteral("2025-03-14_09-00-00");

    void SetUp() override
    {
        clock.setNow(at(2025, 3, 14, 18, 0));
        settings = makeStore();
        ASSERT_TRUE(QDir().mkpath(analysisFolder()));
        write(kA, {QStringLiteral("Xcode"), QStringLiteral("Xcode"), QStringLiteral("Slack")}, QStringLiteral("写代码"),
              at(2025, 3, 2, 9, 0));
        write(kB, {QStringLiteral("Slack"), QStringLiteral("Mail")}, QStringLiteral("回复邮件"), at(2025, 3, 9, 9, 0));
        write(kC, {QStringLiteral("Figma")}, QStringLiteral("待评审设计稿"), at(2025, 3, 14, 9, 0));
        sessions = {session(kA, at(2025, 3, 2, 9, 0), at(2025, 3, 2, 10, 0)),
                    session(kB, at(2025, 3, 9, 9, 0), at(2025, 3, 9, 10, 0)),
                    session(kC, at(2025, 3, 14, 9, 0), at(2025, 3, 14, 10, 0))};
    }

    QString analysisFolder() const { return home.filePath(QStringLiteral("analysis")); }
    QString keptPath() const { return home.filePath(KeptWorkSummary::fileName); }

    // Writes the analysis of `id` as the session store does (a new file in its place), with the
    // frames' contacts and the task named, and dates it an hour back: a stamp the summary may trust.
    void write(const QString& id, const QStringList& apps, const QString& task, const QDateTime& start)
    {
        QList<FrameAnalysis> frames = test::framesOf(apps, start, 30);
        for (FrameAnalysis& frame : frames) {
            frame.analysis.taskName = task;
            frame.analysis.contacts = QStringList{QStringLiteral("王五"), QStringLiteral("林")};
        }
        analyses[id] = test::analysisOf(id, frames, {}, {test::task(task)});
        const QString path = *reader.analysisFile(id);
        ASSERT_TRUE(JsonFile::write(path, QJsonDocument(analyses[id].toJson())));
        age(path);
    }
    static void age(const QString& path)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    }

    // The insight store's over this folder, the counting reader and the test's clock.
    InsightManager::Dependencies dependencies()
    {
        return test::insightDependencies(home.path(), reader, *settings, clock);
    }
    // One start's summary, made on the calling thread an hour after the last. Counts the reads of
    // that start only.
    WorkSummary start(const QString& owner = QStringLiteral("林"), const QStringList& ownerNames = {QStringLiteral("林")})
    {
        reader.reads = 0;
        clock.advance(std::chrono::hours(1));
        InsightManager manager(dependencies());
        manager.refreshWorkspaceSummary(sessions, owner, ownerNames);
        EXPECT_TRUE(manager.workSummary());
        return manager.workSummary().value_or(WorkSummary{});
    }
    // What a fold of the analyses of `sessions` as they are now gives.
    WorkSummary folded(const QString& owner = QStringLiteral("林"), const QStringList& ownerNames = {QStringLiteral("林")}) const
    {
        QList<SessionAnalysis> read;
        for (const RecordingSession& s : sessions) {
            if (s.hasAnalysis && analyses.contains(s.sessionId))
                read.append(analyses[s.sessionId]);
        }
        return WorkSummaryGenerator::generate(read, owner, ownerNames, clock.now());
    }

    CountingFiles reader{home.filePath(QStringLiteral("analysis"))};
    std::unique_ptr<SettingsStore> settings;
    QList<RecordingSession> sessions;
    QHash<QString, SessionAnalysis> analyses;
};

TEST_F(KeptWorkSummaryTest, AStartOnUnchangedDataReadsNoAnalysisAndGivesTheSameSummary)
{
    const WorkSummary first = start();
    EXPECT_EQ(reader.reads.load(), 3);
    EXPECT_EQ(first, folded());
    ASSERT_FALSE(first.timeline.isEmpty());
    ASSERT_FALSE(first.contacts.isEmpty());
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther;
    ASSERT_TRUE(QFile::exists(keptPath()));
    EXPECT_FALSE(QFile::permissions(keptPath()) & others);

    for (int again = 0; again < 2; ++again) {
        const WorkSummary next = start();
        EXPECT_EQ(reader.reads.load(), 0);
        EXPECT_EQ(next.generatedAt, clock.now()); // stamped by this start, not the fold's
        WorkSummary restamped = first;
        restamped.generatedAt = clock.now();
        EXPECT_EQ(next, restamped);
    }
}

// Each change of what the fold reads folds again (every analysis read), gives the fold of the data
// as it now is, and keeps that: the start after it reads nothing.
TEST_F(KeptWorkSummaryTest, EachChangeOfTheFoldsInputsFoldsAgainAndIsKept)
{
    struct Case {
        const char* name;
        std::function<void()> change;
        QString owner = QStringLiteral("林");
        QStringList ownerNames = {QStringLiteral("林")};
        int reads = 3;
    };
    const QList<Case> cases{
        {"an analysis rewritten",
         [this] {
             write(kB, {QStringLiteral("Slack"), QStringLiteral("Slack")}, QStringLiteral("跟进客户"), at(2025, 3, 9, 9, 0));
         }},
        {"an analysis rewritten to the same size and time",
         [this] {
             const QString path = *reader.analysisFile(kB);
             const QDateTime modified = QFileInfo(path).lastModified();
             write(kB, {QStringLiteral("Slack"), QStringLiteral("Mail")}, QStringLiteral("回复邮件"), at(2025, 3, 9, 9, 0));
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
         }},
        {"a recording added",
         [this] {
             const QString id = QStringLiteral("2025-03-10_09-00-00");
             write(id, {QStringLiteral("Zoom")}, QStringLiteral("开会"), at(2025, 3, 10, 9, 0));
             sessions.insert(2, session(id, at(2025, 3, 10, 9, 0), at(2025, 3, 10, 10, 0)));
         },
         QStringLiteral("林"), {QStringLiteral("林")}, 4},
        {"a recording removed", [this] { sessions.removeAt(1); }, QStringLiteral("林"),
         {QStringLiteral("林")}, 2},
        {"a recording no longer analysed", [this] { sessions[0].hasAnalysis = false; },
         QStringLiteral("林"), {QStringLiteral("林")}, 2},
        {"the recordings in another order", [this] { std::swap(sessions[0], sessions[2]); }},
        {"the owner renamed", [] {}, QStringLiteral("王五")},
        {"another owner name", [] {}, QStringLiteral("林"),
         {QStringLiteral("林"), QStringLiteral("王五")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        QFile::remove(keptPath());
        start();
        c.change();
        const WorkSummary changed = start(c.owner, c.ownerNames);
        EXPECT_EQ(reader.reads.load(), c.reads);
        EXPECT_EQ(changed, folded(c.owner, c.ownerNames));
        const WorkSummary after = start(c.owner, c.ownerNames);
        EXPECT_EQ(reader.reads.load(), 0);
        EXPECT_EQ(after, folded(c.owner, c.ownerNames));
    }
}

// A kept file that does not read, or is another fold's, costs one full fold, which replaces it.
TEST_F(KeptWorkSummaryTest, AKeptFileThatDoesNotReadIsFoldedAgainAndReplaced)
{
    start();
    QFile file(keptPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject good = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    QJsonObject noOneLiner = good;
    QJsonObject summary = good["summary"].toObject();
    summary.remove(QStringLiteral("oneLiner"));
    noOneLiner["summary"] = summary;
    QJsonObject wrongType = good;
    wrongType["analyses"] = 7;
    QJsonObject otherVersion = good;
    otherVersion["version"] = 2;

    const QList<std::pair<const char*, QByteArray>> cases{
        {"not JSON", QByteArray("{\"version\": 1, \"summ")},
        {"no object", QByteArray("[1, 2]")},
        {"a summary key missing", QJsonDocument(noOneLiner).toJson()},
        {"a key of the wrong type", QJsonDocument(wrongType).toJson()},
        {"another version", QJsonDocument(otherVersion).toJson()},
        {"empty", QByteArray()},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(JsonFile::writeBytes(keptPath(), bytes));
        const WorkSummary refolded = start();
        EXPECT_EQ(refolded, folded());
        EXPECT_EQ(reader.reads.load(), 3);
        const WorkSummary taken = start();
        EXPECT_EQ(taken, folded());
        EXPECT_EQ(reader.reads.load(), 0);
        EXPECT_TRUE(QDir(home.path()).entryList({QStringLiteral("work_summary.json.*")}, QDir::Files).isEmpty());
    }
}

// Only a fold that read every analysed recording is kept: one whose analysis did not read (it may
// read next time with its file as it is) or a fold stopped part-way is folded again next time.
TEST_F(KeptWorkSummaryTest, AFoldThatMissedARecordingIsNotKept)
{
    ASSERT_TRUE(JsonFile::writeBytes(*reader.analysisFile(kB), QByteArray("{}")));
    age(*reader.analysisFile(kB));
    analyses.remove(kB);
    start();
    const WorkSummary again = start();
    EXPECT_EQ(again, folded());
    EXPECT_EQ(reader.reads.load(), 3);
    EXPECT_FALSE(QFile::exists(keptPath()));

    write(kB, {QStringLiteral("Slack")}, QStringLiteral("回复邮件"), at(2025, 3, 9, 9, 0));
    auto manager = std::make_unique<InsightManager>(dependencies());
    QSemaphore entered;
    QSemaphore gate;
    reader.beforeRead = [&] {
        entered.release();
        gate.acquire();
    };
    manager->refreshWorkspaceSummary(sessions, QStringLiteral("林"), {QStringLiteral("林")},
                                     InsightManager::SummaryRefresh::inBackground);
    ASSERT_TRUE(test::spinUntil([&] { return entered.tryAcquire(); }));
    manager->stopBackgroundSummary();
    gate.release(3);
    manager.reset(); // waits for the stopped fold
    reader.beforeRead = nullptr;
    EXPECT_FALSE(QFile::exists(keptPath()));
}

} // namespace
} // namespace vesk
