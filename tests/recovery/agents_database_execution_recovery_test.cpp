#include "core/recovery/agents_database_execution_recovery.h"

#include "core/base/text_units.h"
#include "recovery/tool_store_fixture.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace vesk {
namespace agents_database_execution_recovery_test {

using text::u;
using State = AgentsDatabaseRecoverySnapshot::State;

const QDateTime runStart = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);

class AgentsDatabaseReaderTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        path = dir.filePath("agents.db");
        tool = test::toolStore(path,
                               u("CREATE TABLE messages (chat_id TEXT, sequence INTEGER, role TEXT, created_at INTEGER, "
                                 "searchable_text TEXT, parts TEXT, metadata TEXT);"),
                               GetParam());
    }

    void add(AgentSQLSession& s, const std::optional<QString>& chat, qint64 sequence, const char* role, qint64 createdAt,
             const std::optional<QString>& searchable, const std::optional<QString>& parts = std::nullopt,
             const std::optional<QString>& metadata = std::nullopt)
    {
        s.execute(u("INSERT INTO messages VALUES (?, ?, ?, ?, ?, ?, ?)"),
                  {AgentSQLValue::text(chat), AgentSQLValue(sequence), AgentSQLValue(u(role)), AgentSQLValue(createdAt),
                   AgentSQLValue::text(searchable), AgentSQLValue::text(parts), AgentSQLValue::text(metadata)});
    }
    void add(const std::optional<QString>& chat, qint64 sequence, const char* role, qint64 createdAt,
             const std::optional<QString>& searchable, const std::optional<QString>& parts = std::nullopt,
             const std::optional<QString>& metadata = std::nullopt)
    {
        tool->transaction([&](AgentSQLSession& s) { add(s, chat, sequence, role, createdAt, searchable, parts, metadata); });
    }

    AgentsDatabaseRecoverySnapshot read(std::optional<QString> runID = u("r_1"))
    {
        return AgentsDatabaseExecutionRecovery::snapshot(u("task-9"), runID, runStart, path);
    }

    static qint64 at(qint64 offset) { return runStart.toSecsSinceEpoch() + offset; }

    test::TempDir dir;
    QString path;
    std::shared_ptr<AgentDatabase> tool;
};

TEST_P(AgentsDatabaseReaderTest, FollowsTheMarkedTurnWhileTheToolWrites)
{
    EXPECT_EQ(read().note, u("尚未检测到本次提交，请在目标工具中核对"));
    // Mid-write: the tool's open transaction holds the submission; the reader sees the store as
    // last committed, never a half-written row.
    tool->transaction([&](AgentSQLSession& s) {
        add(s, u("chat-a"), 1, "user", at(0), u("【Vesk 回执标记】task=task-9 run=r_1\n写周报"));
        EXPECT_EQ(read().state, State::awaitingSubmission);
    });
    EXPECT_EQ(read(), (AgentsDatabaseRecoverySnapshot{State::running, u("chat-a"), std::nullopt, u("已检测到用户提交，等待助手结果")}));

    add(u("chat-a"), 2, "assistant", at(5), u("半截"), std::nullopt, u("{\"taskStatus\":\"running\"}"));
    EXPECT_EQ(read().note, u("目标工具执行中"));
    tool->transaction([&](AgentSQLSession& s) {
        add(s, u("chat-a"), 3, "assistant", at(9), std::nullopt,
            test::jsonText(QJsonArray{QJsonObject{{"type", "tool_call"}}, QJsonObject{{"type", "text"}, {"text", u("中间")}},
                                      QJsonObject{{"type", "text"}, {"text", u(" 周报写好了 ")}}}),
            u("{\"taskStatus\":\"Completed\"}"));
        EXPECT_EQ(read().note, u("目标工具执行中"));
    });
    const auto done = read();
    EXPECT_EQ(done.state, State::completed);
    EXPECT_EQ(done.result->finalResponse, u("周报写好了"));  // a tool call between: only the last text
    EXPECT_EQ(done.note, done.result->summary);

    // A later user message closes the turn: replies after it are not this run's.
    add(u("chat-a"), 4, "user", at(20), u("再改一下"));
    add(u("chat-a"), 5, "assistant", at(21), u("改好了"), std::nullopt, u("{\"status\":\"failed\"}"));
    EXPECT_EQ(read().state, State::completed);
}

INSTANTIATE_TEST_SUITE_P(JournalModes, AgentsDatabaseReaderTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "wal" : "rollbackJournal"; });

TEST_P(AgentsDatabaseReaderTest, FindsTheSubmittedMessage)
{
    // A longer token that begins with the run token passes LIKE but is no match; so does a
    // message older than 5 s before the run; LIKE wildcards in the id are literal.
    add(u("old"), 1, "user", at(-6), u("run=r_1"));
    add(u("longer"), 2, "user", at(0), u("run=r_12"));
    add(u("wild"), 3, "user", at(0), u("run=rx1"));
    add(std::nullopt, 4, "user", at(0), u("run=r_1"));  // no chat: skipped
    EXPECT_EQ(read().state, State::awaitingSubmission);
    // The marker only inside the parts JSON; exactly 5 s early still counts; earliest wins.
    add(u("parts"), 5, "user", at(-5), u("写周报"), test::jsonText(QJsonArray{QJsonObject{{"type", "text"}, {"text", u("x\nrun=r_1\ty")}}}));
    add(u("later"), 6, "user", at(1), u("run=r_1"));
    EXPECT_EQ(read().chatID, u("parts"));
    // Without a run id: the first message holding the task id anywhere.
    add(u("task"), 7, "user", at(0), u("about task-9."));
    EXPECT_EQ(read(std::nullopt).chatID, u("task"));
    // An id that needs escaping matches only itself.
    add(u("escaped"), 8, "user", at(2), u("run=a%_\\b"));
    add(u("near"), 9, "user", at(1), u("run=aXYZ\\b"));
    EXPECT_EQ(read(u("a%_\\b")).chatID, u("escaped"));
}

TEST_P(AgentsDatabaseReaderTest, StatusOfTheReply)
{
    add(u("c"), 1, "user", at(0), u("run=r_1"));
    struct Case {
        const char* metadata;
        const char* parts;
        State state;
        const char* note;  // empty: the result's summary
    };
    const Case cases[] = {
        {"{\"taskStatus\":\"waiting-user\"}", "", State::awaitingUser, "目标工具在等待用户确认或输入"},
        {"{\"taskStatus\":7,\"status\":\"running\"}", "", State::running, "目标工具执行中"},
        {"{\"taskStatus\":\"\"}", "", State::unknown, "已检测到助手输出，执行状态暂不可读，需人工查看结果"},
        {"{\"status\":\"completed\",\"resultSubtype\":\"error\"}", "[{\"type\":\"text\",\"text\":\"坏了\"}]", State::failed, ""},
        {"{\"status\":\"running\",\"resultSubtype\":\"success\"}", "", State::running, "目标工具执行中"},
        {"{\"status\":\"interrupted\"}", "", State::cancelled, "目标工具报告执行已取消"},
        {"{\"status\":\"completed\"}", "", State::unknown, "完成消息没有可读结果"},
        {"not json", "[{\"type\":\"text\",\"text\":\"x\"}]", State::unknown, "已检测到助手输出，执行状态暂不可读，需人工查看结果"},
        {"{\"status\":\"completed\",\"finalTextId\":\"b\"}",
         "[{\"type\":\"text\",\"id\":\"a\",\"text\":\"一\"},{\"type\":\"text\",\"id\":\"b\",\"text\":\" \"},{\"type\":\"text\",\"id\":\"b\",\"text\":\"三\"}]",
         State::completed, ""},
    };
    qint64 sequence = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.metadata);
        add(u("c"), sequence++, "assistant", at(1), std::nullopt, u(c.parts), u(c.metadata));
        const auto snapshot = read();
        EXPECT_EQ(snapshot.state, c.state);
        EXPECT_EQ(snapshot.chatID, u("c"));
        if (*c.note) {
            EXPECT_EQ(snapshot.note, u(c.note));
        } else {
            EXPECT_EQ(snapshot.note, snapshot.result->summary);
        }
        EXPECT_EQ(snapshot.result.has_value(), c.state == State::completed || c.state == State::failed);
    }
    // The blank final part falls back to all parts, joined since all are text.
    EXPECT_EQ(read().result->finalResponse, u("一\n三"));
    // A failure with no text still carries a result with the tool's error.
    add(u("c"), sequence++, "assistant", at(1), std::nullopt, std::nullopt, u("{\"status\":\"error\"}"));
    EXPECT_EQ(read().result->error, u("目标工具报告执行失败"));
}

TEST(AgentsDatabaseReader, MissingOrForeignStore)
{
    test::TempDir dir;
    EXPECT_EQ(AgentsDatabaseExecutionRecovery::snapshot(u("t"), u("r"), runStart, dir.filePath("none.db")).note,
              u("无法只读打开目标工具会话库"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("none.db")));
    const QString path = dir.filePath("other.db");
    test::toolStore(path, u("CREATE TABLE chats (id TEXT);"), true);
    EXPECT_EQ(AgentsDatabaseExecutionRecovery::snapshot(u("t"), u("r"), runStart, path).note,
              u("目标工具会话库不可读或结构已变化，需人工查看结果"));
    EXPECT_EQ(AgentsDatabaseExecutionRecovery::plainText(u("  plain  ")), u("plain"));
    EXPECT_EQ(AgentsDatabaseExecutionRecovery::extractAssistantText(u(""), u(" 只有搜索文本 "), u("{}")), u("只有搜索文本"));
}

} // namespace agents_database_execution_recovery_test
} // namespace vesk
