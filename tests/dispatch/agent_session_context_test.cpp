#include "core/dispatch/agent_session_context.h"

#include "core/base/log.h"
#include "recovery/tool_store_fixture.h"

#include <QJsonArray>

#include <algorithm>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using Match = AgentSessionRecollection::Match;

const QString kAgentsSchema = QStringLiteral(
    "CREATE TABLE chats (id TEXT PRIMARY KEY, name TEXT, updated_at INTEGER, deleted_at INTEGER);"
    "CREATE TABLE messages (chat_id TEXT, role TEXT, parts TEXT, searchable_text TEXT, created_at INTEGER, sequence INTEGER);"
    "CREATE VIRTUAL TABLE messages_fts USING fts5(searchable_text, content='messages', tokenize='trigram');"
    "CREATE TRIGGER messages_ai AFTER INSERT ON messages BEGIN "
    "  INSERT INTO messages_fts(rowid, searchable_text) VALUES (new.rowid, new.searchable_text); END;");
const QString kPilotSchema = QStringLiteral(
    "CREATE TABLE chat_sessions (id TEXT PRIMARY KEY, title TEXT, updated_at TEXT, runtime_binding_state TEXT, runtime_pin TEXT);"
    "CREATE TABLE messages (session_id TEXT, content TEXT);");

class AgentSessionContextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        agents = test::toolStore(dir.filePath("agents.db"), kAgentsSchema, false);
        pilot = test::toolStore(dir.filePath("codepilot.db"), kPilotSchema, false);
    }
    void TearDown() override
    {
        agents.reset();
        pilot.reset();
    }

    void chat(const QString& id, const QString& name, qint64 updated, bool deleted = false)
    {
        agents->read([&](AgentSQLSession& s) {
            s.execute(QStringLiteral("INSERT INTO chats VALUES (?1, ?2, ?3, ?4)"),
                      {id, name, updated, deleted ? AgentSQLValue(qint64(1)) : AgentSQLValue()});
        });
    }
    void message(const QString& chatID, const QString& role, const QString& text, qint64 at, bool validParts = true)
    {
        const QString parts = validParts ? test::jsonText(QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}})
                                         : QStringLiteral("not json");
        agents->read([&](AgentSQLSession& s) {
            s.execute(QStringLiteral("INSERT INTO messages VALUES (?1, ?2, ?3, ?4, ?5, ?6)"), {chatID, role, parts, text, at, at});
        });
    }
    void session(const QString& id, const QString& title, const QString& pin, const QString& content)
    {
        pilot->read([&](AgentSQLSession& s) {
            s.execute(QStringLiteral("INSERT INTO chat_sessions VALUES (?1, ?2, '2026-03-01 10:00:00', 'bound', ?3)"), {id, title, pin});
            s.execute(QStringLiteral("INSERT INTO messages VALUES (?1, ?2)"), {id, content});
        });
    }
    AgentSessionContext reader() const
    {
        return AgentSessionContext([this](AgentTarget target) {
            return dir.filePath(target == AgentTarget::codePilot ? "codepilot.db" : "agents.db");
        });
    }
    static QStringList ids(const QList<AgentSessionRecollection>& found)
    {
        QStringList out;
        for (const auto& r : found)
            out.append(r.chatID);
        return out;
    }

    test::TempDir dir;
    std::shared_ptr<AgentDatabase> agents;
    std::shared_ptr<AgentDatabase> pilot;
};

TEST(AgentSessionContextTextTest, SegmentsThresholdsAndCondensing)
{
    const std::pair<const char*, QStringList> cases[] = {
        {"整理周报，发给团队", {"整理周报", "发给团队"}},
        {"release-notes_v2", {"release", "notes", "v2"}},
        {"a b c ！？ $", {}},
        {"report report", {"report"}},
        {"aa bb cc dd ee ff gg", {"aa", "bb", "cc", "dd", "ee"}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(AgentSessionContext::segments(QString::fromUtf8(text)), expected) << text;

    const std::pair<const char*, int> thresholds[] = {{"ab", 2}, {"a b c", 3}, {"整理周报", 4}, {"整理周报，发给团队", 6},
                                                      {"abcdefghijklmn", 7}, {"aa bb cc dd ee ff gg hh ii jj", 10}};
    for (const auto& [text, expected] : thresholds)
        EXPECT_EQ(AgentSessionContext::relevanceThreshold(QString::fromUtf8(text)), expected) << text;

    EXPECT_EQ(AgentSessionContext::condense(QStringLiteral(" \n\t "), 5), std::nullopt);
    EXPECT_EQ(AgentSessionContext::condense(QStringLiteral(" a \n b "), 5), QStringLiteral("a b"));
    EXPECT_EQ(AgentSessionContext::condense(QStringLiteral("周报周报周报"), 4), QStringLiteral("周报周报…"));
    EXPECT_EQ(AgentSessionContext::condense(QStringLiteral("👍🏽👍🏽👍🏽"), 2), QStringLiteral("👍🏽👍🏽…"));
    EXPECT_EQ(AgentSessionContext::strippingSkillMention(QStringLiteral(" @[skill:vesk-task-runner] 整理周报")),
              QStringLiteral(" 整理周报"));
    EXPECT_EQ(AgentSessionContext::strippingSkillMention(QStringLiteral(" 整理 ")), QStringLiteral(" 整理 "));
    EXPECT_EQ(AgentSessionContext::likePattern(QStringLiteral("a\\b%c_d")), QStringLiteral("%a\\\\b\\%c\\_d%"));
}

TEST_F(AgentSessionContextTest, AgentsChatsAreFoundByTitleAndByMessage)
{
    chat("c-title", "整理 周报", 100);
    message("c-title", "user", "@[skill:vesk-task-runner] 整理周报", 1);
    message("c-title", "assistant", "好的\n整理周报进行中\n下一步", 2);
    message("c-title", "assistant", QString(600, QLatin1Char('x')), 3);
    chat("c-text", " ", 200);
    message("c-text", "user", "请帮我整理周报", 1, false);
    chat("c-gone", "整理周报", 300, true);
    chat("c-other", "别的事", 400);

    const auto found = reader().recollections(QStringLiteral("整理周报"), AgentTarget::qoderWork, 6);
    ASSERT_EQ(ids(found), (QStringList{"c-text", "c-title"}));  // equal scores: the newer first
    const AgentSessionRecollection& byTitle = found.at(1);
    EXPECT_EQ(byTitle.match, Match::title);
    EXPECT_EQ(byTitle.score, 4);
    EXPECT_EQ(byTitle.title, QStringLiteral("整理 周报"));
    EXPECT_EQ(byTitle.messageCount, 3);
    EXPECT_EQ(byTitle.opening, QStringLiteral("整理周报"));
    EXPECT_TRUE(byTitle.originatedFromVesk);
    EXPECT_EQ(byTitle.latest, QString(560, QLatin1Char('x')) + QChar(0x2026));
    EXPECT_EQ(byTitle.evidenceExcerpts, (QStringList{"好的 整理周报进行中 下一步", "@[skill:vesk-task-runner] 整理周报"}));
    const AgentSessionRecollection& byText = found.at(0);
    EXPECT_EQ(byText.match, Match::fullText);
    EXPECT_EQ(byText.title, QStringLiteral("c-text"));
    EXPECT_EQ(byText.opening, QStringLiteral("请帮我整理周报"));  // parts unreadable: the searchable text
    EXPECT_FALSE(byText.originatedFromVesk);
}

TEST_F(AgentSessionContextTest, TheThresholdCountsTheWholeText)
{
    chat("one", "季度预算", 100);
    chat("both", "季度预算 审批流程", 200);
    // 8 letters: threshold 6; a chat matching only one four-letter segment stays out.
    EXPECT_EQ(ids(reader().recollections(QStringLiteral("季度预算 审批流程"), AgentTarget::qwenWork, 6)), QStringList{"both"});
    // A text without segments opens nothing.
    LogCapture log;
    const AgentSessionContext nowhere([this](AgentTarget) { return dir.filePath("nothing/agents.db"); });
    EXPECT_TRUE(nowhere.recollections(QStringLiteral("a b ！"), AgentTarget::qwenWork, 6).isEmpty());
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(AgentSessionContextTest, CodePilotSessionsNeedABoundRuntime)
{
    session("s-1", "部署脚本", "pin-1", "讨论部署脚本");
    session("s-2", "部署脚本", "", "讨论部署脚本");
    const auto found = reader().recollections(QStringLiteral("部署脚本"), AgentTarget::codePilot, 6);
    ASSERT_EQ(ids(found), QStringList{"s-1"});
    EXPECT_EQ(found.first().match, Match::title);
    EXPECT_EQ(found.first().updatedAt, QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC));
    EXPECT_FALSE(found.first().opening.has_value());
    EXPECT_TRUE(found.first().evidenceExcerpts.isEmpty());
}

// More chats match than a search keeps: the newest ones stay, each with its own message count,
// whether found by title or by message, and a deleted chat is passed over.
TEST_F(AgentSessionContextTest, ManyMatchesKeepTheNewestChatsWithTheirCounts)
{
    for (int i = 0; i < 30; ++i) {
        const QString id = QStringLiteral("c-%1").arg(i, 2, 10, QLatin1Char('0'));
        chat(id, i % 2 ? QStringLiteral("季度预算 %1").arg(i) : QStringLiteral("别的事 %1").arg(i), 1000 + i, i == 28);
        for (int m = 0; m <= i % 4; ++m)
            message(id, "user", m == 0 ? QStringLiteral("请整理季度预算") : QStringLiteral("别的"), m + 1);
    }
    const auto found = reader().recollections(QStringLiteral("季度预算"), AgentTarget::qoderWork, 30);
    QStringList expected;
    for (int i = 29; expected.size() < 12; --i) {
        if (i != 28)
            expected.append(QStringLiteral("c-%1").arg(i, 2, 10, QLatin1Char('0')));
    }
    // The twelve newest by message; by title the twelve newest odd ones, of which the older ones
    // (15 to 7) join them.
    for (int i = 15; i >= 7; i -= 2)
        expected.append(QStringLiteral("c-%1").arg(i, 2, 10, QLatin1Char('0')));
    QStringList got = ids(found);
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    for (const AgentSessionRecollection& r : found)
        EXPECT_EQ(r.messageCount, r.chatID.mid(2).toInt() % 4 + 1) << r.chatID.toStdString();
}

// CodePilot's messages have no index: the newest bound sessions whose messages match are kept,
// also when they stand far down the list of sessions.
TEST_F(AgentSessionContextTest, CodePilotMessagesKeepTheNewestBoundSessions)
{
    pilot->read([&](AgentSQLSession& s) {
        for (int i = 0; i < 130; ++i) {
            const QString id = QStringLiteral("s-%1").arg(i, 3, 10, QLatin1Char('0'));
            const QString updated = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(i * 60LL).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            s.execute(QStringLiteral("INSERT INTO chat_sessions VALUES (?1, '别的事', ?2, 'bound', ?3)"),
                      {id, updated, i % 10 == 9 ? QString() : QStringLiteral("pin")});
            // Every seventh session talks about it, in its last message; the twelve newest of them
            // that are bound stand in the first two batches of sessions.
            const bool about = i % 7 == 0;
            for (int m = 0; m <= i % 3; ++m)
                s.execute(QStringLiteral("INSERT INTO messages VALUES (?1, ?2)"),
                          {id, about && m == i % 3 ? QStringLiteral("讨论部署脚本的细节") : QStringLiteral("别的")});
        }
    });
    QStringList expected;
    for (int i = 129; i >= 0 && expected.size() < 12; --i) {
        if (i % 7 == 0 && i % 10 != 9)
            expected.append(QStringLiteral("s-%1").arg(i, 3, 10, QLatin1Char('0')));
    }
    const auto found = reader().recollections(QStringLiteral("部署脚本"), AgentTarget::codePilot, 20);
    QStringList got = ids(found);
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    for (const AgentSessionRecollection& r : found) {
        const int i = r.chatID.mid(2).toInt();
        EXPECT_EQ(r.messageCount, i % 3 + 1) << r.chatID.toStdString();
        EXPECT_EQ(r.updatedAt, QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(i * 60LL));
        EXPECT_EQ(r.match, Match::fullText);
    }
}

TEST_F(AgentSessionContextTest, ListsMergeByChatAndUnsupportedToolsReadNothing)
{
    chat("c-1", "整理周报", 100);
    message("c-1", "user", "整理周报 发给团队", 1);
    chat("c-2", "发给团队", 200);
    const AgentSessionContext r = reader();
    // c-1 scores 4 for the first text and 8 for the second; the higher one stays.
    const auto merged = r.recollections(QStringList{"整理周报", "整理周报 发给团队"}, AgentTarget::qoderWork, 1);
    ASSERT_EQ(merged.size(), 1);
    EXPECT_EQ(merged.first().chatID, QStringLiteral("c-1"));
    EXPECT_EQ(merged.first().score, 8);
    EXPECT_TRUE(r.recollections(QStringList{"整理周报"}, AgentTarget::qoderWork, 0).isEmpty());

    LogCapture log;
    for (const AgentTarget target : {AgentTarget::qoder, AgentTarget::workBuddy, AgentTarget::workBuddyAI})
        EXPECT_TRUE(r.recollections(QStringLiteral("整理周报"), target, 6).isEmpty());
    EXPECT_TRUE(log.lines().isEmpty());
    const AgentSessionContext missing([this](AgentTarget) { return dir.filePath("nothing/agents.db"); });
    EXPECT_TRUE(missing.recollections(QStringLiteral("整理周报"), AgentTarget::qoderWork, 6).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[AgentSessionContext] cannot open agents.db read-only")));
}

} // namespace
} // namespace vesk
