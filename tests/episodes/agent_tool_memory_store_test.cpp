#include "core/episodes/agent_tool_memory_store.h"

#include "core/base/text_units.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk {
namespace agent_tool_memory_store_test {

using text::u;
using E = AgentExecutionEvidenceSource;

const QDateTime t0 = QDateTime(QDate(2026, 3, 1), QTime(9, 30, 15), Qt::UTC);
const QString mask = QStringLiteral("[敏感信息已隐藏]");

AgentExecutionRun run(const QString& id, const std::optional<AgentExecutionReviewOutcome>& outcome,
                      const std::optional<AgentExecutionResult>& result = std::nullopt,
                      const std::optional<QString>& note = std::nullopt, AgentTarget target = AgentTarget::qwenWork)
{
    AgentExecutionPackage package;
    package.taskID = QStringLiteral("task-") + id;
    package.createdAt = t0;
    AgentExecutionRun r(id, QStringLiteral("task-") + id, target, std::nullopt, std::nullopt, package, t0);
    if (result)
        r.setResult(*result, t0);
    if (outcome)
        r.setReview(AgentExecutionReview{*outcome, t0, note});
    return r;
}

AgentExecutionResult resultWith(const QString& summary)
{
    AgentExecutionResult result;
    result.finalResponse = summary;
    result.summary = summary;
    return result;
}

class AgentToolMemoryStoreTest : public ::testing::Test {
protected:
    std::unique_ptr<AgentToolMemoryStore> open()
    {
        return std::make_unique<AgentToolMemoryStore>(folder.path(), QTimeZone("Europe/Berlin"));
    }
    QStringList files() const { return folder.dir().entryList(QDir::Files); }

    test::TempDir folder;
};

TEST_F(AgentToolMemoryStoreTest, LearnsOneLessonPerReviewedRun)
{
    auto store = open();
    EXPECT_FALSE(store->learn(run("R0", std::nullopt, resultWith("done")), std::nullopt, t0));
    // A result whose summary is empty gives nothing, even with a note.
    EXPECT_FALSE(store->learn(run("R1", AgentExecutionReviewOutcome::accepted, resultWith(""), QStringLiteral("note")),
                              std::nullopt, t0));
    EXPECT_TRUE(store->memories().isEmpty());
    EXPECT_TRUE(files().isEmpty());

    // No result and no note: the outcome's name, empty evidence.
    const auto rejected = store->learn(run("R2", AgentExecutionReviewOutcome::rejected), std::nullopt, t0);
    ASSERT_TRUE(rejected);
    EXPECT_EQ(rejected->summary, u("结果不正确"));
    EXPECT_TRUE(rejected->evidence.isEmpty());
    EXPECT_EQ(rejected->authority, AgentMemoryAuthority::userConfirmed);
    EXPECT_EQ(rejected->id, "memory-R2");
    const auto noted = store->learn(run("R3", AgentExecutionReviewOutcome::partial, std::nullopt, QStringLiteral("half")),
                                    QStringLiteral("p"), t0);
    EXPECT_EQ(noted->summary, "half");
    EXPECT_EQ(noted->projectKey, "p");

    // Events: the last eight notes, in order; result: tests then changed files, at most 20.
    AgentExecutionResult result = resultWith(QStringLiteral("first"));
    for (int i = 0; i < 15; ++i)
        result.tests.append(QStringLiteral("test %1").arg(i));
    for (int i = 0; i < 10; ++i)
        result.changedFiles.append(QStringLiteral("file%1.cpp").arg(i));
    AgentExecutionRun withEvents = run("R2", AgentExecutionReviewOutcome::accepted, result);
    for (int i = 0; i < 11; ++i) {
        if (i == 3 || i == 7)
            continue;
        withEvents.appendEvidence(E::adapter, QStringLiteral("n%1").arg(i), std::nullopt, std::nullopt, t0);
    }
    QSignalSpy changes(store.get(), &AgentToolMemoryStore::memoriesChanged);
    const auto second = store->learn(withEvents, std::nullopt, t0.addSecs(60));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->path, u("n1 → n2 → n4 → n5 → n6 → n8 → n9 → n10"));
    ASSERT_EQ(second->evidence.size(), 20);
    EXPECT_EQ(second->evidence.at(14), "test 14");
    EXPECT_EQ(second->evidence.at(19), "file4.cpp");
    EXPECT_EQ(changes.count(), 2); // out, then in front

    // Learning the same run again: one lesson, at the front, one file holding the second.
    ASSERT_EQ(store->memories().size(), 2);
    EXPECT_EQ(store->memories().at(0).summary, "first");
    EXPECT_EQ(store->memories().at(1).id, "memory-R3");
    EXPECT_EQ(files(), (QStringList{"memory-R2.json", "memory-R3.json"}));
    QFile file(folder.filePath("memory-R2.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(AgentToolMemory::fromJson(QJsonDocument::fromJson(file.readAll()).object()).summary, "first");

    // Expiry: 180 calendar days where the user lives, so the hour stays across summer time.
    EXPECT_EQ(second->expiresAt, QDateTime(QDate(2026, 8, 28), QTime(8, 31, 15), Qt::UTC));
    EXPECT_NE(*second->expiresAt, second->createdAt.addSecs(180LL * 86400));
}

TEST_F(AgentToolMemoryStoreTest, MasksSecretsEverywhere)
{
    // One table: what must never be stored in clear, wherever it stands in the run.
    struct Case {
        QString text;
        QString secret;
    };
    const QList<Case> secrets{
        {"password: hunter2abc", "hunter2abc"},
        {"Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl", "eyJhbGciOiJIUzI1NiJ9"},
        {"curl -H 'authorization=basic dXNlcjpwYXNz' x", "dXNlcjpwYXNz"},
        {"bearer abc.def-ghi", "abc.def-ghi"},
        {"key sk-ABCDEFGH12345678", "sk-ABCDEFGH12345678"},
        {"api_key = AKIAIOSFODNN7EXAMPLE", "AKIAIOSFODNN7EXAMPLE"},
        {"token ghp_abcdefghijklmnopqrstuvwxyz0123456789", "ghp_abcdefghijklmnopqrstuvwxyz0123456789"},
        {"密码是 s3cretPass!", "s3cretPass"},
    };
    for (const Case& c : secrets) {
        const QString masked = AgentToolMemoryStore::mask(c.text);
        EXPECT_FALSE(masked.contains(c.secret)) << c.text.toStdString() << " -> " << masked.toStdString();
    }
    EXPECT_EQ(AgentToolMemoryStore::mask("  password: x, keep  "), "  " + mask + ", keep  ");
    EXPECT_EQ(AgentToolMemoryStore::mask(u("改了 3 个文件")), u("改了 3 个文件"));

    auto store = open();
    AgentExecutionResult result = resultWith(secrets.at(1).text);
    result.tests = {secrets.at(4).text};
    result.changedFiles = {secrets.at(0).text};
    AgentExecutionRun r = run("R9", AgentExecutionReviewOutcome::accepted, result);
    r.appendEvidence(E::adapter, secrets.at(3).text, std::nullopt, std::nullopt, t0);
    ASSERT_TRUE(store->learn(r, std::nullopt, t0));
    QFile file(folder.filePath("memory-R9.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString stored = QString::fromUtf8(file.readAll());
    for (const Case& c : secrets.mid(0, 5))
        EXPECT_FALSE(stored.contains(c.secret)) << c.secret.toStdString();
}

TEST_F(AgentToolMemoryStoreTest, Terms)
{
    EXPECT_TRUE(AgentToolMemoryStore::terms("a").isEmpty());
    EXPECT_TRUE(AgentToolMemoryStore::terms(" \n ").isEmpty());
    EXPECT_EQ(AgentToolMemoryStore::terms("Ab c"), (QSet<QString>{"ab", "abc", "bc"}));
    EXPECT_TRUE(AgentToolMemoryStore::terms(u("整理周报")).contains(u("周报")));
    EXPECT_TRUE(AgentToolMemoryStore::terms("x-ray").contains("-r"));
}

TEST_F(AgentToolMemoryStoreTest, RelevantFilteredAndRemoved)
{
    auto store = open();
    auto learn = [&](const QString& id, AgentExecutionReviewOutcome outcome, const QString& summary,
                     const std::optional<QString>& project, const QDateTime& at, AgentTarget target) {
        ASSERT_TRUE(store->learn(run(id, outcome, resultWith(summary), std::nullopt, target), project, at));
    };
    using O = AgentExecutionReviewOutcome;
    learn("old-ok", O::accepted, u("整理周报并发给经理"), std::nullopt, t0, AgentTarget::qoder);
    learn("new-bad", O::rejected, u("周报格式不对"), std::nullopt, t0.addDays(1), AgentTarget::codePilot);
    learn("newer-ok", O::accepted, u("周报已发"), QStringLiteral("p1"), t0.addDays(2), AgentTarget::qoder);
    learn("unrelated", O::accepted, u("修复登录页"), std::nullopt, t0.addDays(3), AgentTarget::qoder);

    auto ids = [](const QList<AgentToolMemory>& list) {
        QStringList out;
        for (const auto& m : list)
            out.append(m.runID);
        return out;
    };
    const QDateTime now = t0.addDays(4);
    EXPECT_EQ(ids(store->relevant(u("写周报"), std::nullopt, now, 10)), (QStringList{"newer-ok", "old-ok", "new-bad"}));
    EXPECT_EQ(ids(store->relevant(u("写周报"), QStringLiteral("p1"), now, 10)), (QStringList{"newer-ok"}));
    EXPECT_EQ(ids(store->relevant(u("写周报"), std::nullopt, now, 1)), (QStringList{"newer-ok"}));
    EXPECT_TRUE(store->relevant(u("写周报"), std::nullopt, now, 0).isEmpty());
    EXPECT_TRUE(store->relevant(u("周"), std::nullopt, now, 10).isEmpty());
    // Expired at the instant of its expiry.
    const QDateTime oldExpiry = *store->memories().last().expiresAt;
    EXPECT_FALSE(ids(store->relevant(u("整理"), std::nullopt, oldExpiry, 10)).contains("old-ok"));
    EXPECT_TRUE(ids(store->relevant(u("整理"), std::nullopt, oldExpiry.addSecs(-1), 10)).contains("old-ok"));

    EXPECT_EQ(ids(store->filtered(AgentTarget::qoder, t0.addDays(2))), (QStringList{"unrelated", "newer-ok"}));
    EXPECT_EQ(store->filtered(std::nullopt, std::nullopt).size(), 4);
    store->remove(AgentTarget::qoder, t0.addDays(2)); // strictly before: only old-ok
    EXPECT_EQ(ids(store->memories()), (QStringList{"unrelated", "newer-ok", "new-bad"}));
    EXPECT_FALSE(QFile::exists(folder.filePath("memory-old-ok.json")));

    // Export: one array in the lesson form; the store is untouched.
    const QString exported = folder.filePath("out/export.json");
    EXPECT_THROW(AgentToolMemoryStore::exportMemories(store->memories(), exported), AgentToolMemoryExportError);
    QDir().mkpath(folder.filePath("out"));
    AgentToolMemoryStore::exportMemories(store->memories(), exported);
    QFile file(exported);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).array().size(), 3);

    store->remove(std::nullopt, std::nullopt);
    EXPECT_TRUE(store->memories().isEmpty());
    QStringList left = files();
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
}

TEST_F(AgentToolMemoryStoreTest, LoadsNewestFirstAndSkipsWhatItCannotRead)
{
    {
        auto store = open();
        store->learn(run("A", AgentExecutionReviewOutcome::accepted, resultWith("a")), std::nullopt, t0.addDays(1));
        store->learn(run("B", AgentExecutionReviewOutcome::accepted, resultWith("b")), std::nullopt, t0);
        store->learn(run("C", AgentExecutionReviewOutcome::accepted, resultWith("c")), std::nullopt, t0.addDays(-400));
    }
    ASSERT_TRUE(QFile::copy(folder.filePath("memory-A.json"), folder.filePath("upper.JSON")));
    QFile broken(folder.filePath("broken.json"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{\"id\": 1}");
    broken.close();
    auto store = open();
    QStringList ids;
    for (const auto& m : store->memories())
        ids.append(m.id);
    EXPECT_EQ(ids, (QStringList{"memory-A", "memory-B", "memory-C"})); // the expired one too
}

} // namespace agent_tool_memory_store_test
} // namespace vesk
