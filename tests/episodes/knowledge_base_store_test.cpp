#include "core/episodes/knowledge_base_store.h"

#include "core/base/log.h"
#include "core/base/text_units.h"
#include "core/segmentation/session_analysis.h"
#include "support/settings_fixture.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk {
namespace knowledge_base_store_test {

using text::u;

QString repeatText(const char* utf8, qsizetype count)
{
    return QString::fromUtf8(utf8).repeated(count);
}

void writeFile(const QString& path, const QByteArray& bytes, const std::optional<QDateTime>& modified = std::nullopt)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
    // Flushed first: a buffered write landing at close would move the time set here.
    ASSERT_TRUE(file.flush());
    if (modified) {
        ASSERT_TRUE(file.setFileTime(*modified, QFileDevice::FileModificationTime));
    }
}

TEST(KnowledgeChunk, CutsByParagraphsAndGraphemes)
{
    const QString a800 = repeatText("a", 800);
    struct Case {
        const char* name;
        QString text;
        QList<qsizetype> lengths; // grapheme counts of the chunks
    };
    // A flag is two code points and four UTF-16 units but one user-perceived character.
    const QString flags = repeatText("🇨🇳", 1600);
    const QList<Case> cases{
        {"one long paragraph", repeatText("x", 3000), {1600, 1400}},
        {"800 + 798 join exactly", a800 + "\n\n" + repeatText("b", 798), {1600}},
        {"800 + 799 split", a800 + "\n\n" + repeatText("b", 799), {800, 799}},
        {"tail of a cut paragraph takes the next one", repeatText("x", 2000) + "\n\n" + repeatText("y", 100), {1600, 502}},
        {"blank paragraphs dropped, ends trimmed", "  \n\n\n\n  only  \n\n \t ", {4}},
        {"graphemes, not code units", flags, {1600}},
        {"nothing", " \n ", {}},
    };
    for (const Case& c : cases) {
        const QStringList chunks = KnowledgeBaseStore::chunk(c.text, 1600);
        QList<qsizetype> lengths;
        for (const QString& chunk : chunks)
            lengths.append(text::graphemeCount(chunk));
        EXPECT_EQ(lengths, c.lengths) << c.name;
        // Chunks never overlap: together they hold every non-blank character once.
        QString joined = chunks.join(QString());
        joined.remove(QLatin1Char('\n'));
        QString expected = text::trimmed(c.text);
        expected.remove(QLatin1Char('\n'));
        expected.remove(QLatin1Char(' '));
        expected.remove(QLatin1Char('\t'));
        joined.remove(QLatin1Char(' '));
        EXPECT_EQ(joined, expected) << c.name;
    }
    EXPECT_EQ(KnowledgeBaseStore::chunk(repeatText("x", 2000) + "\n\n" + repeatText("y", 100), 1600).at(1),
              repeatText("x", 400) + "\n\n" + repeatText("y", 100));
}

class KnowledgeBaseStoreTest : public test::SettingsFixture {
protected:
    KnowledgeBaseStoreTest()
    {
        settings = makeStore();
        data = home.filePath(QStringLiteral("data"));
        analysis = QDir(data).filePath(QStringLiteral("analysis"));
        QDir().mkpath(analysis);
    }

    struct FakeChooser : KnowledgeFolderChooser {
        std::optional<QString> answer;
        QStringList asked;
        std::optional<QString> chooseFolder(const QString& title, const QString& message) override
        {
            asked = {title, message};
            return answer;
        }
    };

    std::unique_ptr<KnowledgeBaseStore> openStore()
    {
        auto store = std::make_unique<KnowledgeBaseStore>(*settings, data, &chooser, clock);
        waitForRefresh(*store);
        return store;
    }

    static void waitForRefresh(KnowledgeBaseStore& store)
    {
        QSignalSpy spy(&store, &KnowledgeBaseStore::refreshFinished);
        ASSERT_TRUE(spy.wait(int(test::waitGuard.count())));
    }

    static void refreshAndWait(KnowledgeBaseStore& store)
    {
        QSignalSpy spy(&store, &KnowledgeBaseStore::refreshFinished);
        store.refresh();
        ASSERT_TRUE(spy.wait(int(test::waitGuard.count())));
    }

    void writeAnalysis(const QString& name, SessionAnalysis a, const QDateTime& modified)
    {
        a.analyzedAt = modified;
        writeFile(QDir(analysis).filePath(name), QJsonDocument(a.toJson()).toJson(), modified);
    }

    static QStringList titles(const KnowledgeBaseStore& store, KnowledgeDocument::Kind kind)
    {
        QStringList out;
        for (const KnowledgeDocument& d : store.documents()) {
            if (d.kind == kind)
                out.append(d.title);
        }
        out.sort();
        return out;
    }

    std::unique_ptr<SettingsStore> settings;
    FakeChooser chooser;
    QString data;
    QString analysis;
    const QDateTime base = QDateTime(QDate(2026, 2, 1), QTime(8, 0), Qt::UTC);
};

TEST_F(KnowledgeBaseStoreTest, DefaultFolderGetsItsReadmeOnceAndIsIndexed)
{
    auto store = openStore();
    const QString readme = QDir(data).filePath(QStringLiteral("knowledge/README.md"));
    QFile file(readme);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(file.readAll());
    EXPECT_EQ(content, KnowledgeBaseStore::readmeText);
    EXPECT_EQ(content.split(QLatin1Char('\n')).size(), 11);
    EXPECT_FALSE(content.endsWith(QLatin1Char('\n')));
    EXPECT_EQ(titles(*store, KnowledgeDocument::Kind::reference), QStringList{u("内置知识库/README.md")});
    EXPECT_EQ(store->referenceCount(), 1);
    EXPECT_EQ(store->lastRefreshAt(), clock.now());
    EXPECT_FALSE(store->lastError());

    // A README the user edited is kept.
    store.reset();
    writeFile(readme, "mine");
    store = openStore();
    ASSERT_EQ(store->documents().size(), 1);
    EXPECT_EQ(store->documents().at(0).text, "mine");
    EXPECT_EQ(store->documents().at(0).id, QStringLiteral("ref:") + QFileInfo(readme).absoluteFilePath() + ":0");
}

TEST_F(KnowledgeBaseStoreTest, ChosenFolderFilesAndLimits)
{
    const QString chosen = home.filePath(QStringLiteral("notes"));
    writeFile(chosen + "/Guide.MD", repeatText("p", 3000).toUtf8());
    writeFile(chosen + "/sub/short.txt", "short note");
    writeFile(chosen + "/sub/doc.markdown", "markdown note");
    writeFile(chosen + "/ignored.rtf", "rtf");
    writeFile(chosen + "/.hidden.md", "hidden");
    writeFile(chosen + "/.hiddenFolder/inside.md", "hidden folder");
    // Sizes in bytes; the padding is trimmed away, so each gives one chunk when read.
    writeFile(chosen + "/exact.txt", "exact" + QByteArray(512000 - 5, ' '));
    writeFile(chosen + "/over.txt", "over" + QByteArray(512001 - 4, ' '));
    writeFile(chosen + "/broken.txt", QByteArray("\xff\xfe\x00" "bad", 6));
    settings->setKnowledgeBaseFolderPath(QStringLiteral("  ") + chosen + QStringLiteral("\n"));
    auto store = openStore();

    EXPECT_EQ(titles(*store, KnowledgeDocument::Kind::reference),
              (QStringList{u("内置知识库/README.md"), u("资料目录/Guide.MD#1"), u("资料目录/Guide.MD#2"), u("资料目录/exact.txt"),
                           u("资料目录/sub/doc.markdown"), u("资料目录/sub/short.txt")}));
    const QString guide = QFileInfo(chosen + "/Guide.MD").absoluteFilePath();
    QStringList guideIDs;
    for (const KnowledgeDocument& d : store->documents()) {
        if (d.title.contains(QStringLiteral("Guide.MD")))
            guideIDs.append(d.id);
    }
    EXPECT_EQ(guideIDs, (QStringList{"ref:" + guide + ":0", "ref:" + guide + ":1"}));
    EXPECT_EQ(store->referenceCount(), 6);
}

TEST_F(KnowledgeBaseStoreTest, EachFolderHasItsOwnTwoHundredAndTheDefaultIsNotReadTwice)
{
    for (int i = 0; i < 25; ++i)
        writeFile(QDir(data).filePath(QStringLiteral("knowledge/f%1.md").arg(i)), repeatText("k", 16000).toUtf8());
    const QString chosen = home.filePath(QStringLiteral("more"));
    for (int i = 0; i < 25; ++i)
        writeFile(chosen + QStringLiteral("/g%1.md").arg(i), repeatText("g", 16000).toUtf8());
    settings->setKnowledgeBaseFolderPath(chosen);
    auto store = openStore();
    EXPECT_EQ(store->referenceCount(), 400);

    // The default folder chosen again, by another spelling: read once.
    settings->setKnowledgeBaseFolderPath(QDir(data).filePath(QStringLiteral("analysis/../knowledge/")));
    refreshAndWait(*store);
    EXPECT_EQ(store->referenceCount(), 200);
    EXPECT_FALSE(store->lastError());
}

TEST_F(KnowledgeBaseStoreTest, TildeBlankAndMissingChosenFolders)
{
    const QString fakeHome = home.filePath(QStringLiteral("userhome"));
    writeFile(fakeHome + "/kb/a.md", "from home");
    test::ScopedEnvironmentVariable homeVariable("HOME", QFile::encodeName(fakeHome));
    settings->setKnowledgeBaseFolderPath(QStringLiteral("~/kb"));
    auto store = openStore();
    EXPECT_EQ(store->selectedFolder(), fakeHome + "/kb");
    EXPECT_TRUE(titles(*store, KnowledgeDocument::Kind::reference).contains(u("资料目录/a.md")));

    settings->setKnowledgeBaseFolderPath(QStringLiteral("   "));
    EXPECT_FALSE(store->selectedFolder());

    // A missing chosen folder is reported; the default folder and the work memory still count.
    SessionAnalysis a;
    a.sessionId = QStringLiteral("2026-02-01_08-00-00");
    a.sessionCoreGoal = u("写方案");
    writeAnalysis(QStringLiteral("session_2026-02-01_08-00-00.json"), a, base);
    settings->setKnowledgeBaseFolderPath(home.filePath(QStringLiteral("gone")));
    refreshAndWait(*store);
    EXPECT_EQ(store->lastError(), u("所选知识库目录不存在，请重新选择"));
    EXPECT_EQ(store->referenceCount(), 1);
    EXPECT_EQ(store->memoryCount(), 1);

    // The next refresh starts clean.
    store->useDefaultFolder();
    waitForRefresh(*store);
    EXPECT_FALSE(store->lastError());
    EXPECT_EQ(settings->knowledgeBaseFolderPath(), QString());
}

TEST_F(KnowledgeBaseStoreTest, WorkMemoryFromTheNewestAnalyses)
{
    Storyline story;
    for (int i = 0; i < 25; ++i) {
        SessionAnalysis a;
        a.sessionId = QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0'));
        a.sessionNarrative = QStringLiteral("narrative %1").arg(i);
        writeAnalysis(QStringLiteral("session_%1.json").arg(a.sessionId), a, base.addSecs(60 * i));
    }
    SessionAnalysis ignored;
    ignored.sessionId = QStringLiteral("ignored");
    ignored.sessionNarrative = QStringLiteral("x");
    writeAnalysis(QStringLiteral("session_upper.JSON"), ignored, base.addDays(1));
    writeAnalysis(QStringLiteral("other_ignored.json"), ignored, base.addDays(1));
    writeFile(QDir(analysis).filePath(QStringLiteral("session_broken.json")), "{", base.addDays(1));

    auto store = openStore();
    QStringList expected;
    for (int i = 5; i < 25; ++i)
        expected.append(u("录制记忆/s%1").arg(i, 2, 10, QLatin1Char('0')));
    // The broken file took one of the twenty places and gave nothing.
    expected.removeFirst();
    EXPECT_EQ(titles(*store, KnowledgeDocument::Kind::workMemory), expected);
    EXPECT_EQ(store->memoryCount(), 19);
}

TEST_F(KnowledgeBaseStoreTest, WorkMemoryLines)
{
    QList<TaskSegment> tasks;
    for (int i = 0; i < 14; ++i)
        tasks.append(TaskSegment{QStringLiteral("t%1").arg(i), QStringLiteral("任务%1").arg(i), QStringLiteral("描述%1").arg(i),
                                 0, 1, {}, 0.5});
    QList<Storyline> stories;
    for (int i = 0; i < 9; ++i)
        stories.append(Storyline{QStringLiteral("st%1").arg(i), QStringLiteral("主线%1").arg(i), QStringLiteral("摘要%1").arg(i), {}, {}, {}, {}});

    SessionAnalysis onlyTasks;
    onlyTasks.sessionId = QStringLiteral("tasks");
    onlyTasks.tasks = tasks;
    onlyTasks.sessionCoreGoal = QString(); // empty counts as none
    writeAnalysis(QStringLiteral("session_tasks.json"), onlyTasks, base);

    SessionAnalysis full;
    full.sessionId = QStringLiteral("full");
    full.tasks = tasks;
    full.sessionCoreGoal = u("上线");
    full.sessionNarrative = u("整天在修缺陷");
    full.storylines = stories;
    writeAnalysis(QStringLiteral("session_full.json"), full, base.addSecs(10));

    SessionAnalysis empty;
    empty.sessionId = QStringLiteral("empty");
    writeAnalysis(QStringLiteral("session_empty.json"), empty, base.addSecs(20));

    auto store = openStore();
    QMap<QString, KnowledgeDocument> byID;
    for (const KnowledgeDocument& d : store->documents())
        byID.insert(d.id, d);
    EXPECT_FALSE(byID.contains(QStringLiteral("memory:empty")));
    const QStringList taskLines = byID.value(QStringLiteral("memory:tasks")).text.split('\n');
    ASSERT_EQ(taskLines.size(), 12);
    EXPECT_EQ(taskLines.first(), u("任务：任务0；描述0"));
    EXPECT_EQ(taskLines.last(), u("任务：任务11；描述11"));
    const QStringList fullLines = byID.value(QStringLiteral("memory:full")).text.split('\n');
    ASSERT_EQ(fullLines.size(), 2 + 8);
    EXPECT_EQ(fullLines.at(0), u("核心目标：上线"));
    EXPECT_EQ(fullLines.at(1), u("工作概述：整天在修缺陷"));
    EXPECT_EQ(fullLines.at(2), u("主线：主线0；摘要0"));
    EXPECT_EQ(byID.value(QStringLiteral("memory:full")).modifiedAt, base.addSecs(10));

    // Reference context never draws on work memory.
    writeFile(QDir(data).filePath(QStringLiteral("knowledge/deploy.md")), u("上线流程：先灰度再全量").toUtf8());
    refreshAndWait(*store);
    const auto all = store->context(u("上线 缺陷"), 4800, true);
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->contains(u("整天在修缺陷")));
    const auto references = store->context(u("上线 缺陷"), 4800, false);
    ASSERT_TRUE(references);
    EXPECT_FALSE(references->contains(u("整天在修缺陷")));
    EXPECT_TRUE(references->contains(u("先灰度再全量")));
}

TEST_F(KnowledgeBaseStoreTest, ChooseFolderAsksAndCancelKeepsEverything)
{
    auto store = openStore();
    store->chooseFolder();
    EXPECT_EQ(chooser.asked, (QStringList{u("选择知识库资料目录"), u("Vesk 会读取其中的 Markdown 和纯文本，用于校准产品事实与任务建议。")}));
    EXPECT_EQ(settings->knowledgeBaseFolderPath(), QString());

    const QString chosen = home.filePath(QStringLiteral("picked"));
    writeFile(chosen + "/x.md", "picked note");
    chooser.answer = chosen;
    QSignalSpy refreshed(store.get(), &KnowledgeBaseStore::refreshFinished);
    store->chooseFolder();
    EXPECT_EQ(settings->knowledgeBaseFolderPath(), chosen);
    ASSERT_TRUE(refreshed.wait(int(test::waitGuard.count())));
    EXPECT_EQ(store->referenceCount(), 2);
}

TEST_F(KnowledgeBaseStoreTest, AFolderThatCannotBeMadeIsReported)
{
    writeFile(home.filePath(QStringLiteral("blocked")), "a file where the data folder should be");
    data = home.filePath(QStringLiteral("blocked"));
    auto store = openStore();
    ASSERT_TRUE(store->lastError());
    EXPECT_TRUE(store->lastError()->startsWith(u("无法创建知识库目录：")));
    EXPECT_EQ(store->referenceCount(), 0);
    // Only the first refresh shows it.
    refreshAndWait(*store);
    EXPECT_FALSE(store->lastError());
}

TEST_F(KnowledgeBaseStoreTest, ALaterRefreshSupersedesOneStillRunning)
{
    auto store = openStore();
    const QString chosen = home.filePath(QStringLiteral("later"));
    writeFile(chosen + "/x.md", "later note");
    QSignalSpy refreshed(store.get(), &KnowledgeBaseStore::refreshFinished);
    store->refresh();
    settings->setKnowledgeBaseFolderPath(chosen);
    store->refresh();
    ASSERT_TRUE(test::spinUntil([&] { return refreshed.count() >= 1; }));
    // Only the second result is applied, whatever order the walks end in.
    EXPECT_EQ(refreshed.count(), 1);
    EXPECT_EQ(store->referenceCount(), 2);
}

} // namespace knowledge_base_store_test
} // namespace vesk
