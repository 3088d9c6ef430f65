#include "core/recovery/work_buddy_execution_recovery.h"

#include "core/base/text_units.h"
#include "recovery/tool_store_fixture.h"

#include <QDir>
#include <QFile>

#include <QTimeZone>

#include <functional>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace vesk {
namespace work_buddy_execution_recovery_test {

using text::u;
using State = WorkBuddyRecoverySnapshot::State;

const QDateTime runStart = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);
const double startMs = 1'750'000'000'000.0;

class WorkBuddyReaderTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        root = dir.path();
        tool = test::toolStore(QDir(root).filePath("workbuddy.db"),
                               u("CREATE TABLE sessions (id TEXT, cwd TEXT, status TEXT, transport TEXT, updated_at REAL, "
                                 "created_at REAL, deleted_at REAL);"),
                               GetParam());
        QDir().mkpath(QDir(root).filePath("projects/p1"));
    }
    void session(const char* id, const char* status, double updatedAt, const char* transport = "local")
    {
        tool->transaction([&](AgentSQLSession& s) {
            s.execute(u("DELETE FROM sessions WHERE id=?"), {AgentSQLValue(u(id))});
            s.execute(u("INSERT INTO sessions VALUES (?, '/work/site', ?, ?, ?, ?, NULL)"),
                      {AgentSQLValue(u(id)), AgentSQLValue(u(status)), AgentSQLValue(u(transport)), AgentSQLValue(updatedAt),
                       AgentSQLValue(startMs)});
        });
    }
    static QJsonObject record(const char* id, const char* type, const char* parent, qint64 offsetMs)
    {
        QJsonObject r{{"type", type}, {"sessionId", "s1"}, {"id", id}, {"timestamp", startMs + double(offsetMs)}};
        if (*parent)
            r.insert("parentId", parent);
        return r;
    }
    void write(const QList<QJsonObject>& records, const QByteArray& tail = {}, const char* project = "p1")
    {
        QFile file(QDir(root).filePath(QStringLiteral("projects/%1/s1.jsonl").arg(project)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (const QJsonObject& r : records)
            file.write(test::jsonText(r).toUtf8() + '\n');
        file.write(tail);
    }
    WorkBuddyRecoverySnapshot read(std::optional<QString> session = std::nullopt, std::optional<QString> message = std::nullopt)
    {
        return WorkBuddyExecutionRecovery::snapshot(u("r1"), runStart, root, session, message);
    }

    test::TempDir dir;
    QString root;
    std::shared_ptr<AgentDatabase> tool;
};

QJsonObject with(QJsonObject r, std::initializer_list<std::pair<const char*, QJsonValue>> fields)
{
    for (const auto& [key, value] : fields)
        r.insert(QLatin1String(key), value);
    return r;
}

TEST_P(WorkBuddyReaderTest, JudgesOnlyAWholeTranscriptAndAnUnchangedSession)
{
    EXPECT_EQ(read().note, u("等待你在 WorkBuddy 提交任务；提交后自动回收反馈"));
    session("s1", "working", startMs + 1000);
    const QJsonObject user = with(record("m1", "message", "", 0), {{"role", "user"}, {"content", u("【Vesk 回执标记】task=t run=r1")}});
    const QJsonObject call = with(record("c1", "function_call", "m1", 100),
                                  {{"name", "present_files"}, {"arguments", u("{\"files\":[\"out/a.md\",\"/abs/b.md\",\"out/a.md\"]}")}});
    const QJsonObject reply = with(record("a1", "message", "c1", 200),
                                   {{"role", "assistant"}, {"status", "completed"},
                                    {"content", QJsonArray{QJsonObject{{"type", "output_text"}, {"text", u("完成了 docs/c.md")}}}}});
    // A last line cut mid-write: the transcript is incomplete and the verdict waits.
    write({user, call, reply}, "{\"type\":\"message\",\"sessionId\":\"s1\",\"id\":\"a2\",\"con");
    const auto waiting = read();
    EXPECT_EQ(waiting.note, u("WorkBuddy 正在更新记录，等待完整反馈后重试"));
    EXPECT_EQ(waiting.sessionID, u("s1"));
    EXPECT_EQ(waiting.submittedMessageID, u("m1"));

    write({user, call, reply, with(record("x", "other_kind", "", 0), {})});  // other record types are ignored
    EXPECT_EQ(read().state, State::running);
    session("s1", "Completed", startMs + 100);  // written before the reply's time: not whole yet
    EXPECT_EQ(read().note, u("WorkBuddy 轮次结束，但最终反馈仍未写齐；继续补收"));
    session("s1", "Completed", startMs + 5000);
    const auto done = read(u("s1"), u("m1"));
    EXPECT_EQ(done.state, State::completed);
    EXPECT_EQ(done.resultMessageID, u("a1"));
    EXPECT_EQ(done.result->changedFiles, QStringList({u("docs/c.md"), u("/work/site/out/a.md"), u("/abs/b.md")}));
    EXPECT_EQ(done.result->deliverable, std::nullopt);
    EXPECT_EQ(read(u("s1"), u("m0")).note, u("WorkBuddy 提交记录与已绑定消息不同，请人工核验"));

    // A follow-up in the same session.
    write({user, call, reply, with(record("m2", "message", "", 300), {{"role", "user"}, {"content", u("再改")}})});
    EXPECT_EQ(read().note, u("已收到本轮反馈；后续对话已开始，原轮次终态需核验"));
}

TEST_P(WorkBuddyReaderTest, CandidatesAndSessions)
{
    EXPECT_EQ(WorkBuddyExecutionRecovery::snapshot(u(""), runStart, dir.filePath("missing"), std::nullopt, std::nullopt).note,
              u("派发记录缺少回执标记，请粘贴结果补收"));
    session("s1", "working", startMs);
    const QJsonObject early = with(record("m0", "message", "", -5001), {{"role", "user"}, {"content", u("run=r1")}});
    const QJsonObject longer = with(record("m1", "message", "", 0), {{"role", "user"}, {"content", u("run=r1x")}});
    write({early, longer});
    EXPECT_EQ(read().state, State::awaitingSubmission);
    const QJsonObject marked = with(record("m2", "message", "", 0), {{"role", "user"}, {"content", u("run=r1")}});
    write({marked});
    QDir().mkpath(QDir(root).filePath("projects/p2"));
    write({marked}, {}, "p2");
    EXPECT_EQ(read().note, u("同一回执标记有多次提交，无法确定对应结果，请粘贴结果确认"));
    QFile::remove(QDir(root).filePath("projects/p2/s1.jsonl"));
    QFile::remove(QDir(root).filePath("projects/p1/s1.jsonl"));
    session("s2", "working", startMs, "remote");
    EXPECT_EQ(read().note, u("WorkBuddy 消息记录暂不可读或会话不在本机；会继续重试，也可粘贴结果"));
    // A session id that would leave the folder is never used as a path.
    session("../p1/s1", "working", startMs);
    QJsonObject escaping = marked;
    escaping.insert("sessionId", "../p1/s1");
    write({escaping});
    tool->transaction([&](AgentSQLSession& s) { s.execute(u("DELETE FROM sessions WHERE id IN ('s1', 's2')")); });
    EXPECT_EQ(read().state, State::awaitingSubmission);
}

// A line the reader cannot take as one record of the session leaves the transcript incomplete, and
// the verdict waits; a line it can take, whatever its spelling, does not.
TEST_P(WorkBuddyReaderTest, ADamagedLineLeavesTheTranscriptIncomplete)
{
    session("s1", "working", startMs + 1000);
    const QJsonObject user = with(record("m1", "message", "", 0), {{"role", "user"}, {"content", u("run=r1")}});
    const struct {
        const char* line;
        bool complete;
    } cases[] = {
        {"[1]", false},
        {"\"message\"", false},
        {"{\"type\":\"message\"", false},
        {"{\"type\":\"message\",\"sessionId\":\"s1\",\"id\":\"x\"} {}", false},
        {"{\"type\":7,\"sessionId\":\"s1\",\"id\":\"x\"}", false},
        {"{\"type\":\"message\",\"sessionId\":\"s2\",\"id\":\"x\"}", false},
        {"{\"type\":\"message\",\"sessionId\":\"s1\",\"id\":null}", false},
        {"{\"type\":\"message\",\"sessionId\":\"s1\",\"id\":\"x\",\"content\":{\"parts\":[}}", false},
        {"{\"type\":\"other\",\"anything\":[1,2]}", true},
        {"{\"\\u0074ype\":\"message\",\"sessionId\":\"s1\",\"id\":\"x\",\"content\":null,\"providerData\":{\"error\":3}}", true},
        {"{\"type\":\"message\",\"sessionId\":\"s1\",\"id\":\"x\",\"timestamp\":\"late\",\"content\":[{\"type\":\"text\",\"text\":\"a\"}]}\r",
         true},
    };
    for (const auto& c : cases) {
        write({user}, QByteArray(c.line) + '\n');
        const auto snapshot = read();
        EXPECT_EQ(snapshot.submittedMessageID, u("m1")) << c.line;
        EXPECT_EQ(snapshot.note == u("WorkBuddy 正在更新记录，等待完整反馈后重试"), !c.complete) << c.line;
    }
}

// Transcripts of other runs are passed over by their bytes before any line is parsed: the marker
// must still be found however the tool's writer spelled its text, and a transcript that cannot be
// read still leaves the answer open.
TEST_P(WorkBuddyReaderTest, TheMarkerIsFoundHoweverItsTextIsWrittenAndAnUnreadableTranscriptCounts)
{
    session("s1", "working", startMs);
    const QByteArray head = R"({"type":"message","sessionId":"s1","id":"m1","role":"user","timestamp":1750000000000,"content":)";
    const QByteArray spellings[] = {
        R"("run=r1")",
        R"("run\u003dr1 and more")",
        R"("\u0072un=r1")",
        R"([{"type":"input_text","text":"run=\u0072\u0031"}])",
        R"({"parts":[{"type":"text","text":"x"},{"type":"text","text":"run\u003Dr1"}]})",
    };
    for (const QByteArray& content : spellings) {
        write({}, head + content + "}\n");
        EXPECT_EQ(read().submittedMessageID, u("m1")) << content.toStdString();
    }

    // No marker, and a transcript of the session that is not UTF-8: nothing can be said yet.
    write({}, head + "\"other \xff\"}\n");
    EXPECT_EQ(read().note, u("WorkBuddy 消息记录暂不可读或会话不在本机；会继续重试，也可粘贴结果"));
    write({}, head + "\"other\"}\n");
    EXPECT_EQ(read().state, State::awaitingSubmission);
}

// The transcript's path is built from what the tool's database says: only a plain regular file
// inside the projects folder, of bounded size, is read. Each case puts a transcript that holds the
// run's marker where it must not be read; a read of it would find the submission.
TEST_P(WorkBuddyReaderTest, ATranscriptIsReadOnlyAsABoundedRegularFileInsideTheFolder)
{
    const QJsonObject marked = with(record("m2", "message", "", 0), {{"role", "user"}, {"content", u("run=r1")}});
    test::TempDir outside;
    {
        QFile file(outside.filePath("s1.jsonl"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(test::jsonText(marked).toUtf8() + '\n');
    }
    const QString p1 = QDir(root).filePath("projects/p1");
    const struct {
        const char* name;
        const char* sessionID;
        std::function<void()> plant;
    } cases[] = {
        {"a link to a file outside", "s1", [&] { ASSERT_TRUE(QFile::link(outside.filePath("s1.jsonl"), p1 + "/s1.jsonl")); }},
        {"a project folder that is a link outside", "s1",
         [&] { ASSERT_TRUE(QFile::link(outside.path(), QDir(root).filePath("projects/p2"))); }},
        {"a FIFO", "s1", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(p1 + "/s1.jsonl").constData(), 0600), 0); }},
        {"larger than the cap", "s1",
         [&] {
             write({marked});
             ASSERT_TRUE(QFile::resize(p1 + "/s1.jsonl", WorkBuddyExecutionRecovery::maxTranscriptBytes + 1));
         }},
        {"a hidden id", ".s1",
         [&] {
             QFile file(p1 + "/.s1.jsonl");
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(test::jsonText(with(marked, {{"sessionId", ".s1"}})).toUtf8() + '\n');
         }},
    };
    for (const auto& c : cases) {
        session(c.sessionID, "working", startMs);
        c.plant();
        const WorkBuddyRecoverySnapshot snapshot = read();
        EXPECT_EQ(snapshot.submittedMessageID, std::nullopt) << c.name;
        EXPECT_NE(snapshot.state, State::running) << c.name;
        tool->transaction([&](AgentSQLSession& s) { s.execute(u("DELETE FROM sessions")); });
        QFile::remove(p1 + "/s1.jsonl");
        QFile::remove(p1 + "/.s1.jsonl");
        QFile::remove(QDir(root).filePath("projects/p2"));
    }

    // A link that stays inside the folder is read.
    session("s1", "working", startMs);
    QDir().mkpath(QDir(root).filePath("projects/store"));
    ASSERT_TRUE(QFile::copy(outside.filePath("s1.jsonl"), QDir(root).filePath("projects/store/kept.jsonl")));
    ASSERT_TRUE(QFile::link(QDir(root).filePath("projects/store/kept.jsonl"), p1 + "/s1.jsonl"));
    EXPECT_EQ(read().submittedMessageID, u("m2"));
}

INSTANTIATE_TEST_SUITE_P(JournalModes, WorkBuddyReaderTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "wal" : "rollbackJournal"; });

} // namespace work_buddy_execution_recovery_test
} // namespace vesk
