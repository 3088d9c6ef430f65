#include "core/episodes/task_episode_loop.h"

#include "core/base/log.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace vesk {
namespace task_episode_loop_test {

const QDateTime t0 = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);

TaskEpisodeTask task(const QString& title)
{
    TaskEpisodeTask t;
    t.title = title;
    return t;
}

class TaskEpisodeLoopTest : public ::testing::Test {
protected:
    QString folder() const { return home.filePath("task-memory"); }
    QByteArray fileBytes(const QString& taskID) const
    {
        QFile file(repository.filePath(taskID));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void writeRaw(const QString& taskID, const QByteArray& bytes)
    {
        QDir().mkpath(folder());
        QFile file(repository.filePath(taskID));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    test::TempDir home;
    JSONTaskEpisodeRepository repository{home.filePath("task-memory")};
    ManualClock clock{t0.addDays(10)};
    TaskEpisodeLoop loop{repository, clock};
    LogCapture log;
};

TEST_F(TaskEpisodeLoopTest, FileNames)
{
    EXPECT_EQ(JSONTaskEpisodeRepository::fileName("abc"), "episode-YWJj.json");
    EXPECT_EQ(JSONTaskEpisodeRepository::fileName("ab"), "episode-YWI.json");
    EXPECT_EQ(JSONTaskEpisodeRepository::fileName(QString::fromUtf8("任务")), "episode-5Lu75Yqh.json");
    EXPECT_EQ(JSONTaskEpisodeRepository::fileName(""), "episode-.json");
    EXPECT_NE(JSONTaskEpisodeRepository::fileName("Task"), JSONTaskEpisodeRepository::fileName("task"));
    // URL-safe: a path separator never appears.
    EXPECT_EQ(JSONTaskEpisodeRepository::fileName(QString::fromLatin1("\xff\xff\xfe")), "episode-w7_Dv8O-.json");
    EXPECT_FALSE(QFileInfo::exists(folder())); // made by the first save
}

TEST_F(TaskEpisodeLoopTest, ProposalsAndConfirmations)
{
    TaskEpisodeContext context;
    context.people = {" 张三 ", ""};
    TaskEpisodeTask proposal = task("  ");
    proposal.detail = QString(2500, 'd');
    const auto first = loop.recordProposal("t1", {"s1", " "}, context, proposal, t0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->initialProposal.title, QString());
    EXPECT_EQ(first->initialProposal.detail->size(), 2000);
    EXPECT_EQ(first->context.people, QStringList{QString::fromUtf8("张三")});
    EXPECT_EQ(first->sourceReferences, QStringList{"s1"});
    EXPECT_EQ(loop.episode("t1"), first);

    // A second proposal changes nothing and writes nothing.
    const QByteArray stored = fileBytes("t1");
    EXPECT_EQ(loop.recordProposal("t1", {"s2"}, {}, task("other"), t0.addDays(1)), first);
    EXPECT_EQ(fileBytes("t1"), stored);

    EXPECT_FALSE(loop.confirm("never", task("x"), t0));
    EXPECT_FALSE(QFileInfo::exists(repository.filePath("never")));

    TaskEpisodeTask c1 = task("c1");
    c1.category = QString(100, 'c');
    auto confirmed = loop.confirm("t1", c1, t0.addSecs(60));
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(confirmed->confirmedTask->category->size(), 80);
    confirmed = loop.confirm("t1", task("c2"), t0.addSecs(120));
    EXPECT_EQ(confirmed->createdAt, t0);
    EXPECT_EQ(confirmed->updatedAt, t0.addSecs(120));
    EXPECT_EQ(confirmed->changes.size(), 2); // title and detail, against the proposal
    EXPECT_EQ(loop.episode("t1"), confirmed);

    EXPECT_TRUE(loop.remove("t1"));
    EXPECT_TRUE(loop.remove("t1"));
    EXPECT_FALSE(loop.episode("t1"));
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(TaskEpisodeLoopTest, DamagedFilesStayAndFailuresAreLogged)
{
    writeRaw("bad", "{ not json");
    EXPECT_FALSE(loop.recordProposal("bad", {}, {}, task("x"), t0));
    EXPECT_TRUE(log.contains("[TaskMemory] proposal save failed: "));
    EXPECT_FALSE(loop.confirm("bad", task("x"), t0));
    EXPECT_TRUE(log.contains("[TaskMemory] confirmation save failed: "));
    EXPECT_FALSE(loop.episode("bad"));
    EXPECT_TRUE(log.contains("[TaskMemory] read failed: "));
    EXPECT_EQ(fileBytes("bad"), "{ not json");

    writeRaw("future", R"({"id": "future", "schemaVersion": 3, "initialProposal": {"title": "x"}})");
    log.clear();
    EXPECT_FALSE(loop.episode("future"));
    EXPECT_TRUE(log.contains("Unsupported future task episode schema 3"));

    // Whatever the file holds is returned; its id is not compared.
    writeRaw("other", R"({"id": "someone else", "initialProposal": {"title": "x"}})");
    EXPECT_EQ(loop.episode("other")->id, "someone else");

    // A folder that cannot be made: the save fails, nothing is returned.
    QFile blocker(home.filePath("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    JSONTaskEpisodeRepository blocked(home.filePath("blocked/task-memory"));
    TaskEpisodeLoop blockedLoop(blocked, clock);
    log.clear();
    EXPECT_FALSE(blockedLoop.recordProposal("t", {}, {}, task("x"), t0));
    EXPECT_TRUE(log.contains("[TaskMemory] proposal save failed: "));
}

TEST_F(TaskEpisodeLoopTest, HistoryImport)
{
    EXPECT_EQ(loop.importHistory({}), (TaskHistoryImportReport{0, 0, 0}));

    const TaskEpisodeProvenance confirmedSource{"timeline", "item-1", TaskEpisodeAuthority::userConfirmed, t0, std::nullopt,
                                                std::nullopt};
    HistoricalTaskRecord confirmed{"a", confirmedSource, {}, task("A"), true, TaskEpisodeOutcome::accepted};
    HistoricalTaskRecord blankKind{"b", {"  ", "", TaskEpisodeAuthority::modelInferred, std::nullopt, TaskEpisodeOutcome::failed, std::nullopt},
                                   {}, task("B"), false, std::nullopt};
    HistoricalTaskRecord empty{"", confirmedSource, {}, task("E"), false, std::nullopt};
    HistoricalTaskRecord later{"a", {"run", "run-1", TaskEpisodeAuthority::toolVerified, t0.addDays(1), std::nullopt, std::nullopt},
                               {}, task("A"), false, TaskEpisodeOutcome::completed};
    HistoricalTaskRecord older{"a", {"decision", "d-1", TaskEpisodeAuthority::userConfirmed, t0.addDays(-1), std::nullopt, std::nullopt},
                               {}, task("A"), false, TaskEpisodeOutcome::rejected};
    const TaskHistoryImportReport report = loop.importHistory({confirmed, blankKind, empty, later, older});
    EXPECT_EQ(report, (TaskHistoryImportReport{2, 2, 0}));

    const auto a = loop.episode("a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->initialProposal, task("A"));
    EXPECT_EQ(a->confirmedTask, task("A"));
    EXPECT_TRUE(a->changes.isEmpty());
    EXPECT_EQ(a->createdAt, t0);
    EXPECT_EQ(a->sourceReferences, (QStringList{"item-1", "run-1", "d-1"}));
    // The older record's entry joined, its outcome did not win over the newer one.
    EXPECT_EQ(a->outcome, TaskEpisodeOutcome::completed);
    EXPECT_EQ(a->provenance.at(0).outcome, TaskEpisodeOutcome::accepted);

    // Without observedAt: dated now; a blank kind is "unknown"; the source's own outcome stays on
    // the entry but not on the episode.
    const auto b = loop.episode("b");
    EXPECT_EQ(b->createdAt, clock.now());
    EXPECT_EQ(b->provenance.at(0).kind, "unknown");
    EXPECT_EQ(b->provenance.at(0).reference, "unknown");
    EXPECT_EQ(b->provenance.at(0).outcome, TaskEpisodeOutcome::failed);
    EXPECT_FALSE(b->outcome);

    // The import writes its files together, each as a lone save writes it, and leaves no temporary.
    test::TempDir elsewhere;
    JSONTaskEpisodeRepository single(elsewhere.path());
    single.save(*a);
    QFile alone(single.filePath("a"));
    ASSERT_TRUE(alone.open(QIODevice::ReadOnly));
    EXPECT_EQ(fileBytes("a"), alone.readAll());
    EXPECT_EQ(QFileInfo(repository.filePath("a")).permissions() & 0x0077, QFileDevice::Permissions());
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // Again: nothing new, nothing written.
    const QByteArray stored = fileBytes("a");
    EXPECT_EQ(loop.importHistory({confirmed, later, older}), (TaskHistoryImportReport{0, 0, 3}));
    EXPECT_EQ(fileBytes("a"), stored);

    // An unreadable episode is skipped, logged and left alone.
    writeRaw("c", "broken");
    EXPECT_EQ(loop.importHistory({HistoricalTaskRecord{"c", confirmedSource, {}, task("C"), true, std::nullopt}}),
              (TaskHistoryImportReport{0, 0, 1}));
    EXPECT_TRUE(log.contains("[TaskMemory] history import skipped: "));
    EXPECT_EQ(fileBytes("c"), "broken");

    // Where the files cannot be written, every record of theirs counts as skipped and is logged.
    QFile blocker(home.filePath("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    JSONTaskEpisodeRepository blocked(home.filePath("blocked/task-memory"));
    TaskEpisodeLoop blockedLoop(blocked, clock);
    log.clear();
    EXPECT_EQ(blockedLoop.importHistory({confirmed, blankKind, later}), (TaskHistoryImportReport{0, 0, 3}));
    EXPECT_TRUE(log.contains("[TaskMemory] history import skipped: "));
}

// An import with held writes stages its episodes: until the commit no file is in place, yet the
// loop reads what was staged; a save or a deletion of a staged episode meanwhile wins over it, and
// the commit puts the rest in place and leaves no temporary behind.
TEST_F(TaskEpisodeLoopTest, HeldHistoryWritesAreReadUntilCommittedAndYieldToLaterChanges)
{
    const TaskEpisodeProvenance source{"timeline", "item", TaskEpisodeAuthority::userConfirmed, t0, std::nullopt, std::nullopt};
    const QList<HistoricalTaskRecord> records{{"a", source, {}, task("A"), false, std::nullopt},
                                              {"b", source, {}, task("B"), false, std::nullopt},
                                              {"c", source, {}, task("C"), false, std::nullopt}};
    QSet<QString> failed;
    EXPECT_EQ(loop.importHistory(records, &failed, TaskEpisodeLoop::Writes::held), (TaskHistoryImportReport{3, 0, 0}));
    EXPECT_TRUE(failed.isEmpty());
    for (const char* id : {"a", "b", "c"}) {
        EXPECT_FALSE(QFileInfo::exists(repository.filePath(id))) << id;
        ASSERT_TRUE(loop.episode(id)) << id;
        EXPECT_EQ(loop.episode(id)->initialProposal, task(QString::fromLatin1(id).toUpper()));
    }
    // A later fact of a staged episode merges into the staged version.
    HistoricalTaskRecord done{"c", {"run", "run-c", TaskEpisodeAuthority::toolVerified, t0.addDays(1), std::nullopt, std::nullopt},
                              {}, task("C"), false, TaskEpisodeOutcome::completed};
    EXPECT_EQ(loop.importHistory({done}, nullptr, TaskEpisodeLoop::Writes::held), (TaskHistoryImportReport{0, 1, 0}));

    ASSERT_TRUE(loop.confirm("a", task("A, confirmed"), t0.addDays(2)));
    ASSERT_TRUE(loop.remove("b"));
    EXPECT_EQ(loop.commitHistory(&failed), 0);
    EXPECT_TRUE(failed.isEmpty());

    EXPECT_EQ(loop.episode("a")->confirmedTask, task("A, confirmed"));
    EXPECT_FALSE(loop.episode("b"));
    EXPECT_FALSE(QFileInfo::exists(repository.filePath("b")));
    EXPECT_EQ(loop.episode("c")->outcome, TaskEpisodeOutcome::completed);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), (QStringList{JSONTaskEpisodeRepository::fileName("a"),
                                                                                 JSONTaskEpisodeRepository::fileName("c")}));
    EXPECT_EQ(QFileInfo(repository.filePath("c")).permissions() & 0x0077, QFileDevice::Permissions());

    // Staged and never committed: the repository's end puts it in place.
    {
        JSONTaskEpisodeRepository other(home.filePath("other"));
        TaskEpisodeLoop otherLoop(other, clock);
        otherLoop.importHistory({records[0]}, nullptr, TaskEpisodeLoop::Writes::held);
    }
    EXPECT_TRUE(QFileInfo::exists(JSONTaskEpisodeRepository(home.filePath("other")).filePath("a")));
}

} // namespace task_episode_loop_test
} // namespace vesk
