#include "core/recovery/qoder_database_execution_recovery.h"

#include "core/base/text_units.h"
#include "recovery/tool_store_fixture.h"

#include <gtest/gtest.h>

namespace vesk {
namespace qoder_database_execution_recovery_test {

using text::u;
using State = QoderDatabaseRecoverySnapshot::State;

class QoderReaderTest : public ::testing::TestWithParam<bool> {
protected:
    void open(bool withRole)
    {
        path = dir.filePath(withRole ? "main.sqlite" : "old.sqlite");
        tool = test::toolStore(path,
                               withRole ? u("CREATE TABLE chat_session_messages (session_id TEXT, turn_id TEXT, sequence INTEGER, "
                                            "payload_json TEXT, status TEXT, role TEXT);"
                                            "CREATE TABLE chat_session_turn_states (session_id TEXT, turn_id TEXT, status TEXT, revision INTEGER);")
                                        : u("CREATE TABLE chat_session_messages (session_id TEXT, turn_id TEXT, sequence INTEGER, "
                                            "payload_json TEXT, status TEXT);"
                                            "CREATE TABLE chat_session_turn_states (session_id TEXT, turn_id TEXT, status TEXT, revision INTEGER);"),
                               GetParam());
        hasRole = withRole;
    }
    void message(const std::optional<QString>& turn, qint64 sequence, const QJsonObject& payload, const char* status,
                 const std::optional<QString>& role = std::nullopt)
    {
        tool->transaction([&](AgentSQLSession& s) {
            QList<AgentSQLValue> values{AgentSQLValue(u("s1")), AgentSQLValue::text(turn), AgentSQLValue(sequence),
                                        AgentSQLValue(test::jsonText(payload)), AgentSQLValue(u(status))};
            if (hasRole)
                values.append(AgentSQLValue::text(role));
            s.execute(hasRole ? u("INSERT INTO chat_session_messages VALUES (?, ?, ?, ?, ?, ?)")
                              : u("INSERT INTO chat_session_messages VALUES (?, ?, ?, ?, ?)"),
                      values);
        });
    }
    void turnState(const char* status, qint64 revision)
    {
        tool->transaction([&](AgentSQLSession& s) {
            s.execute(u("INSERT INTO chat_session_turn_states VALUES ('s1', 't1', ?, ?)"), {AgentSQLValue(u(status)), AgentSQLValue(revision)});
        });
    }
    QoderDatabaseRecoverySnapshot read(const QString& runID = u("r_1")) { return QoderDatabaseExecutionRecovery::snapshot(runID, path); }

    test::TempDir dir;
    QString path;
    std::shared_ptr<AgentDatabase> tool;
    bool hasRole = true;
};

TEST_P(QoderReaderTest, FollowsTheTurnWithAndWithoutTheRoleColumn)
{
    for (const bool withRole : {true, false}) {
        SCOPED_TRACE(withRole ? "role column" : "roles from payloads");
        open(withRole);
        EXPECT_EQ(read(u("")).state, State::awaitingSubmission);
        // Text wins over parts; parts are searched only without it.
        message(u("t0"), 1, {{"role", "user"}, {"text", u("没有标记")}, {"parts", QJsonArray{QJsonObject{{"type", "text"}, {"text", "run=r_1"}}}}}, "completed", u("user"));
        message(u("t9"), 2, {{"role", "user"}, {"text", u("run=r_12")}}, "completed", u("user"));
        EXPECT_EQ(read().state, State::awaitingSubmission);
        message(std::nullopt, 3, {{"role", "user"}, {"turnId", "t1"}, {"parts", QJsonArray{QJsonObject{{"type", "text"}, {"text", u("【Vesk 回执标记】task=x run=r_1")}}}}},
                "completed", u("user"));
        EXPECT_EQ(read(), (QoderDatabaseRecoverySnapshot{State::unknown, u("s1"), std::nullopt,
                                                         u("已检测到提交，尚无可读的轮次完成证据，需人工查看结果")}));
        turnState("running", 1);
        EXPECT_EQ(read().note, u("Qoder 执行中"));
        // Another turn's message and an unfinished "completed" do not settle it; the turn state does.
        message(u("t1"), 4, {{"role", "assistant"}, {"turnId", "t2"}, {"text", u("别的")}}, "failed", u("assistant"));
        message(u("t1"), 5, {{"role", "assistant"}, {"turnId", "  "}, {"text", u("结论")}, {"completedAt", 5}, {"resultUuid", "x"}},
                "completed", u("assistant"));
        EXPECT_EQ(read().note, u("Qoder 执行中"));
        turnState("completed", 2);
        const auto done = read();
        EXPECT_EQ(done.state, State::completed);
        EXPECT_EQ(done.result->finalResponse, u("结论"));
        turnState("paused", 3);
        EXPECT_EQ(read().note, u("未识别的轮次状态：paused"));
        message(u("t1"), 6, {{"role", "assistant"}, {"finalTextId", "f"}, {"text", u("顶层")}, {"completedAt", "a"}, {"resultUuid", "b"},
                             {"parts", QJsonArray{QJsonObject{{"type", "text"}, {"id", "g"}, {"text", "x"}}}}},
                "completed", u("assistant"));
        EXPECT_EQ(read().note, u("执行已完成但结果不可读，需人工查看"));
        tool.reset();
    }
}

TEST_P(QoderReaderTest, RoleColumnDecidesAndIdsAreLiteral)
{
    open(true);
    message(u("t1"), 1, {{"role", "user"}, {"text", u("run=a%_b")}}, "completed", u("assistant"));
    EXPECT_EQ(read(u("a%_b")).state, State::awaitingSubmission);
    message(u("t1"), 2, {{"role", "assistant"}, {"text", u("run=a%_b")}}, "completed", u("user"));
    message(u("t1"), 3, {{"text", u("run=aXYb")}}, "completed", u("user"));
    EXPECT_EQ(read(u("a%_b")).sessionID, u("s1"));
    turnState("failed", 1);
    const auto failed = read(u("a%_b"));
    EXPECT_EQ(failed.state, State::failed);
    EXPECT_EQ(failed.result->error, u("Qoder 报告执行失败"));
    EXPECT_EQ(failed.result->finalResponse, u(""));
}

INSTANTIATE_TEST_SUITE_P(JournalModes, QoderReaderTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "wal" : "rollbackJournal"; });

TEST(QoderReader, MissingOrForeignStore)
{
    test::TempDir dir;
    EXPECT_EQ(QoderDatabaseExecutionRecovery::snapshot(u("r"), dir.filePath("x.sqlite")).note,
              u("无法只读打开 Qoder 会话库（可能未初始化或被独占）"));
    const QString path = dir.filePath("other.sqlite");
    test::toolStore(path, u("CREATE TABLE other (x TEXT);"), true);
    EXPECT_EQ(QoderDatabaseExecutionRecovery::snapshot(u("r"), path).note, u("main.sqlite 结构不匹配（版本变化？），需人工查看结果"));
}

} // namespace qoder_database_execution_recovery_test
} // namespace vesk
