#include "core/recovery/code_pilot_execution_recovery.h"

#include "core/base/text_units.h"
#include "recovery/tool_store_fixture.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace vesk {
namespace code_pilot_execution_recovery_test {

using text::u;
using State = CodePilotRecoverySnapshot::State;

const QDateTime runStart = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);

class CodePilotReaderTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        path = dir.filePath("codepilot.db");
        tool = test::toolStore(path,
                               u("CREATE TABLE messages (session_id TEXT, role TEXT, created_at TEXT, content TEXT, stream_status TEXT);"
                                 "CREATE TABLE chat_sessions (id TEXT, runtime_status TEXT, runtime_error TEXT);"),
                               GetParam());
    }
    void message(AgentSQLSession& s, const char* session, const char* role, qint64 offset, const QString& content,
                 const char* stream = "")
    {
        s.execute(u("INSERT INTO messages VALUES (?, ?, ?, ?, ?)"),
                  {AgentSQLValue(u(session)), AgentSQLValue(u(role)),
                   AgentSQLValue(CodePilotExecutionRecovery::sqliteDate(runStart.addSecs(offset))), AgentSQLValue(content),
                   AgentSQLValue(u(stream))});
    }
    void message(const char* session, const char* role, qint64 offset, const QString& content, const char* stream = "")
    {
        tool->transaction([&](AgentSQLSession& s) { message(s, session, role, offset, content, stream); });
    }
    void sessionRow(const char* id, const char* status, const char* error)
    {
        tool->transaction([&](AgentSQLSession& s) {
            s.execute(u("DELETE FROM chat_sessions WHERE id=?"), {AgentSQLValue(u(id))});
            s.execute(u("INSERT INTO chat_sessions VALUES (?, ?, ?)"), {AgentSQLValue(u(id)), AgentSQLValue(u(status)), AgentSQLValue(u(error))});
        });
    }
    CodePilotRecoverySnapshot read(std::optional<QString> session = std::nullopt)
    {
        return CodePilotExecutionRecovery::snapshot(u("r1"), runStart, session, path);
    }

    test::TempDir dir;
    QString path;
    std::shared_ptr<AgentDatabase> tool;
};

TEST_P(CodePilotReaderTest, FollowsTheMarkedTurnWhileTheToolWrites)
{
    EXPECT_EQ(read().state, State::awaitingSubmission);
    tool->transaction([&](AgentSQLSession& s) {
        message(s, "s1", "user", 0, test::jsonText(QJsonArray{QJsonObject{{"type", "text"}, {"text", u("【Vesk 回执标记】task=t run=r1\n写")}}}));
        EXPECT_EQ(read().state, State::awaitingSubmission);
    });
    EXPECT_EQ(read(), (CodePilotRecoverySnapshot{State::running, std::nullopt, u("已检测到 CodePilot 提交，等待执行反馈"), u("s1")}));
    sessionRow("s1", "running", "");
    message("s1", "assistant", 3, u("写好了"), "completed");
    EXPECT_EQ(read().note, u("CodePilot 执行中，正在跟踪反馈"));  // the session still runs
    sessionRow("s1", "idle", "");
    const auto done = read();
    EXPECT_EQ(done.state, State::completed);
    EXPECT_EQ(done.result->finalResponse, u("写好了"));
    // A follow-up in the session: the turn's result, state unknown.
    message("s1", "user", 9, u("继续"));
    const auto followed = read();
    EXPECT_EQ(followed.state, State::unknown);
    EXPECT_EQ(followed.note, u("已收到本轮反馈；后续对话已开始，原轮次终态需核验"));
    EXPECT_TRUE(followed.result);
}

INSTANTIATE_TEST_SUITE_P(JournalModes, CodePilotReaderTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "wal" : "rollbackJournal"; });

TEST_P(CodePilotReaderTest, MarkerRulesAndVerdicts)
{
    message("s1", "user", 0, u("run=r1。"));    // punctuation glued to the token
    message("s1", "user", -6, u("run=r1"));    // before the window
    EXPECT_EQ(read().state, State::awaitingSubmission);
    message("s2", "user", 0, u("run=r1"));
    message("s3", "user", 1, u("x run=r1 y"));
    EXPECT_EQ(read().note, u("CodePilot 回执标记有多次提交，请粘贴结果确认"));
    EXPECT_EQ(read().sessionID, std::nullopt);
    // A bound session narrows the search to its own messages.
    const auto bound = read(u("s3"));
    EXPECT_EQ(bound.sessionID, u("s3"));
    EXPECT_EQ(bound.state, State::running);
    message("s3", "assistant", 2, u(""), "failed");
    EXPECT_EQ(read(u("s3")).result->error, u("CodePilot 消息执行失败"));
    message("s2", "assistant", 2, u("{\"type\":\"text\",\"text\":\"  \"}"), "completed");
    sessionRow("s2", "idle", "");
    EXPECT_EQ(read(u("s2")).note, u("CodePilot 最终反馈暂未写齐，继续补收"));
    sessionRow("s2", "idle", "磁盘满");
    EXPECT_EQ(read(u("s2")), (CodePilotRecoverySnapshot{State::failed, AgentExecutionResult::fromAssistantText(QString(), u("磁盘满")),
                                                        u("磁盘满"), u("s2")}));
}

TEST_P(CodePilotReaderTest, BySessionAlone)
{
    const auto bySession = [&] { return CodePilotExecutionRecovery::snapshotOfSession(u("s1"), runStart, path); };
    EXPECT_EQ(bySession().note, u("CodePilot 会话不存在或结构已变化"));
    sessionRow("s1", "idle", "");
    message("s1", "assistant", -1, u("旧的"), "completed");
    EXPECT_EQ(bySession().note, u("没有找到本次派发后的助手结果"));
    message("s1", "assistant", 0, u("同一秒"), "weird");
    EXPECT_EQ(bySession().note, u("CodePilot 消息状态：weird"));
    message("s1", "assistant", 1, u("{\"parts\":[{\"type\":\"text\",\"text\":\"好了\"}]}"), "completed");
    EXPECT_EQ(bySession().result->finalResponse, u("好了"));
    EXPECT_EQ(bySession().sessionID, std::nullopt);
}

TEST(CodePilotReader, PlainTextAndMissingStore)
{
    EXPECT_EQ(CodePilotExecutionRecovery::plainText(u("  plain  ")), u("  plain  "));
    EXPECT_EQ(CodePilotExecutionRecovery::plainText(u("{\"type\":\"text\",\"text\":\"  \"}")), u(""));
    EXPECT_EQ(CodePilotExecutionRecovery::plainText(u("{\"type\":\"image\"}")), u("{\"type\":\"image\"}"));
    EXPECT_EQ(CodePilotExecutionRecovery::plainText(u("[{\"type\":\"text\",\"text\":\"a\"},{\"type\":\"tool\"},{\"type\":\"text\",\"text\":\"b \"}]")),
              u("a\nb"));
    test::TempDir dir;
    EXPECT_EQ(CodePilotExecutionRecovery::snapshot(u("r"), runStart, std::nullopt, dir.filePath("x.db")).note,
              u("无法只读打开 CodePilot 会话库；会继续重试，也可粘贴结果"));
}

} // namespace code_pilot_execution_recovery_test
} // namespace vesk
