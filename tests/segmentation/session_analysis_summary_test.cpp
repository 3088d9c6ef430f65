#include "core/base/json.h"
#include "core/segmentation/session_analysis_summary.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace vesk {
namespace session_analysis_summary_test {

using Status = SessionAnalysisSummaries::Read::Status;

const QDateTime kStart(QDate(2025, 3, 4), QTime(8, 0), QTimeZone::utc());
const QString kId = QStringLiteral("2025-03-04_08-00-00");

PendingAction cardOf(const char* id, ActionStatus status = ActionStatus::pending)
{
    PendingAction card;
    card.id = QString::fromUtf8(id);
    card.title = QStringLiteral("整理季度报告并发送");
    card.status = status;
    card.createdAt = kStart;
    return card;
}

SessionAnalysis analysisWith(const QString& narrative, ActionStatus status = ActionStatus::pending)
{
    SessionAnalysis a;
    a.sessionId = kId;
    a.analyzedAt = kStart.addSecs(3600);
    a.totalFrames = 1;
    a.appUsage = {{QStringLiteral("Numbers"), 1}};
    const TaskStep step{0, QStringLiteral("填写预算表"), 0, QStringLiteral("Numbers"), QStringLiteral("type")};
    a.tasks = {TaskSegment{QStringLiteral("t1"), QStringLiteral("编写季度预算"), {}, 0, 0, {step, step}, 0.8}};
    FrameAnalysis frame;
    frame.screenshotPath = QStringLiteral("/tmp/frame.jpg");
    frame.appName = QStringLiteral("Numbers");
    frame.analysis.taskName = QStringLiteral("编写季度预算");
    frame.timestamp = kStart;
    a.frameAnalyses = {frame};
    a.pendingActions = QList<PendingAction>{cardOf("a1", status)};
    a.decisions = QList<SuggestionDecision>{};
    a.sessionNarrative = narrative;
    a.sessionCoreGoal = QStringLiteral("季度预算");
    a.projectID = QStringLiteral("p1");
    return a;
}

class SessionAnalysisSummaryTest : public ::testing::Test {
protected:
    test::TempDir folder;

    QString file(const char* prefix) const { return folder.filePath(QString::fromUtf8(prefix) + kId + QStringLiteral(".json")); }

    // Written in place, as an outside edit would: the same inode, perhaps within the same tick.
    void writeInPlace(const QString& path, const QByteArray& bytes) const
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }
    void writeAnalysis(const SessionAnalysis& a) const { writeInPlace(file("session_"), json::pretty(QJsonDocument(a.toJson()))); }

    SessionAnalysisSummaries::Read readAndKeep() const
    {
        SessionAnalysisSummaries::Read read = SessionAnalysisSummaries::read(folder.path(), kId);
        if (read.made)
            SessionAnalysisSummaries::writeMade({*read.made});
        return read;
    }
};

// The summary is what the lists read instead of the analysis; a summary that no longer matches
// the analysis must never be shown, even when the analysis changed in place within the same
// clock tick and kept its size.
TEST_F(SessionAnalysisSummaryTest, ItIsMadeOnceFromTheAnalysisAndNeverOutlivesAChangeOfIt)
{
    const SessionAnalysis first = analysisWith(QStringLiteral("上午编写预算"));
    writeAnalysis(first);
    const SessionAnalysisSummaries::Read made = readAndKeep();
    ASSERT_EQ(made.status, Status::ok);
    ASSERT_TRUE(made.made) << "nothing was beside the analysis";
    EXPECT_EQ(*made.summary, SessionAnalysisSummary::of(first));
    EXPECT_TRUE(made.summary->whole);
    EXPECT_EQ(made.summary->tasks, (QList<SessionAnalysisSummary::Task>{{QStringLiteral("编写季度预算"), 2}}));

    // Read from its own file from now on: a narrative changed there alone shows.
    QByteArray stored;
    {
        QFile in(file("summary_"));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        stored = in.readAll();
    }
    ASSERT_TRUE(stored.contains("上午编写预算"));
    writeInPlace(file("summary_"), QByteArray(stored).replace("上午编写预算", "只在摘要里"));
    EXPECT_EQ(SessionAnalysisSummaries::read(folder.path(), kId).summary->sessionNarrative, QStringLiteral("只在摘要里"));

    // The same size, the same inode, most likely the same tick: the bytes tell the change.
    writeAnalysis(analysisWith(QStringLiteral("下午编写预算")));
    const SessionAnalysisSummaries::Read changed = readAndKeep();
    EXPECT_EQ(changed.summary->sessionNarrative, QStringLiteral("下午编写预算"));
    EXPECT_TRUE(changed.made);

    // A status changed by a rewrite (a new file) shows too.
    ASSERT_TRUE(JsonFile::writeBytes(file("session_"), json::pretty(QJsonDocument(analysisWith(QStringLiteral("下午编写预算"),
                                                                                              ActionStatus::done)
                                                                                     .toJson()))));
    EXPECT_EQ(readAndKeep().summary->pendingActions->first().status, ActionStatus::done);
}

TEST_F(SessionAnalysisSummaryTest, WhatCannotBeReadIsToldApartAndADamagedSummaryIsMadeAgain)
{
    EXPECT_EQ(SessionAnalysisSummaries::read(folder.path(), kId).status, Status::missing);
    EXPECT_EQ(SessionAnalysisSummaries::read(folder.path(), QStringLiteral("../x")).status, Status::missing);

    writeInPlace(file("session_"), "not json");
    SessionAnalysisSummaries::Read read = readAndKeep();
    EXPECT_EQ(read.status, Status::unreadable);
    EXPECT_TRUE(QFile::exists(file("summary_"))) << "so that it is not read again until it changes";
    EXPECT_EQ(SessionAnalysisSummaries::read(folder.path(), kId).status, Status::unreadable);

    // A frame without its required keys: the screens cannot show it, the task history still reads
    // its cards.
    QJsonObject broken = analysisWith(QStringLiteral("上午")).toJson();
    broken.insert(QStringLiteral("frameAnalyses"), QJsonArray{QJsonObject{{QStringLiteral("frameIndex"), 0}}});
    writeInPlace(file("session_"), QJsonDocument(broken).toJson());
    read = readAndKeep();
    ASSERT_EQ(read.status, Status::ok);
    EXPECT_FALSE(read.summary->whole);
    EXPECT_TRUE(read.summary->tasks.isEmpty());
    ASSERT_TRUE(read.summary->pendingActions);
    EXPECT_EQ(read.summary->pendingActions->size(), 1);

    writeInPlace(file("summary_"), "{\"analysisFile\": 3");
    writeAnalysis(analysisWith(QStringLiteral("上午")));
    read = SessionAnalysisSummaries::read(folder.path(), kId);
    EXPECT_TRUE(read.made);
    EXPECT_TRUE(read.summary->whole);
}

} // namespace session_analysis_summary_test
} // namespace vesk
