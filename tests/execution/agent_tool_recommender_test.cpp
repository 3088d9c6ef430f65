#include "core/execution/agent_tool_recommender.h"

#include "core/base/text_units.h"
#include "core/episodes/agent_tool_memory.h"

#include "execution/execution_test_support.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using T = AgentTarget;
using O = AgentExecutionReviewOutcome;
using A = AgentMemoryAuthority;

const QDateTime rankedAt = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);

using text::u;

AgentToolMemory memory(T target, const char* summary, O outcome = O::accepted, A authority = A::userConfirmed,
                       std::optional<QDateTime> expiresAt = std::nullopt, const char* path = "")
{
    AgentToolMemory m;
    m.id = QStringLiteral("memory-x");
    m.target = target;
    m.summary = u(summary);
    m.path = u(path);
    m.outcome = outcome;
    m.authority = authority;
    m.createdAt = rankedAt.addDays(-1);
    m.expiresAt = expiresAt;
    return m;
}

QList<AgentToolRecommendation> rank(const QString& query, const QList<T>& available, const QList<AgentToolMemory>& memories,
                                    const QSet<T>& related = {})
{
    return AgentToolRecommender::rank(query, available, memories, related, rankedAt);
}

const QString noHistory = u("暂无足够历史执行证据，当前按能力规则推荐");

TEST(AgentToolRecommender, CapabilityRulesWithoutHistory)
{
    EXPECT_TRUE(rank("x", {}, {}).isEmpty());
    const auto ranked = rank(u("整理周报"), {T::qoder, T::codePilot, T::qwenWork, T::qoderWork}, {});
    ASSERT_EQ(ranked.size(), 4);
    EXPECT_EQ(ranked[0], (AgentToolRecommendation{T::codePilot, 35, {u("支持确认后一键执行"), u("支持执行状态监控"), noHistory}, 0}));
    // Equal scores by raw value: qoderWork before qwenWork.
    EXPECT_EQ(ranked[1].target, T::qoderWork);
    EXPECT_EQ(ranked[2].target, T::qwenWork);
    EXPECT_EQ(ranked[3], (AgentToolRecommendation{T::qoder, 0, {noHistory}, 0}));
}

TEST(AgentToolRecommender, HistoryCountsOnlyRelevantUserConfirmedVerdicts)
{
    const QList<AgentToolMemory> memories{
        memory(T::qoder, "修复 登录 bug"),
        memory(T::qoder, "登录页面改版", O::accepted),
        memory(T::qoder, "登录流程", O::accepted),
        memory(T::qoder, "登录接口", O::rejected),
        memory(T::qoder, "登录", O::rejected, A::modelInferred),    // no failure, but a sample
        memory(T::qoder, "登录", O::accepted, A::toolReported),     // no success, but a sample
        memory(T::qoder, "登录", O::accepted, A::userConfirmed, rankedAt),  // expires exactly now: out
        memory(T::qoder, "登录", O::accepted, A::userConfirmed, rankedAt.addSecs(1)),
        memory(T::codePilot, "登录"),                               // another tool
        memory(T::qoder, "注册", O::accepted, A::userConfirmed, std::nullopt, "src/登录/x"),  // matched by path
    };
    const auto ranked = rank(u("登录 修一下"), {T::qoder}, memories);
    ASSERT_EQ(ranked.size(), 1);
    // Successes 5 (capped at 30: 40 -> 30), failures 1 (-10), coding cue absent ("修一下" is no cue).
    EXPECT_EQ(ranked[0].sampleCount, 8);
    EXPECT_EQ(ranked[0].score, 20);
    EXPECT_EQ(ranked[0].reasons, QStringList({u("有 5 次用户确认成功记录"), u("有 1 次用户确认失败记录")}));
}

TEST(AgentToolRecommender, TokensAndCues)
{
    // One unbroken Chinese phrase is one token: only a record holding the whole phrase counts.
    EXPECT_EQ(rank(u("整理周报草稿"), {T::qoder}, {memory(T::qoder, "周报")})[0].sampleCount, 0);
    EXPECT_EQ(rank(u("整理周报草稿"), {T::qoder}, {memory(T::qoder, "先整理周报草稿再发")})[0].sampleCount, 1);
    // Pieces of one character make no token.
    EXPECT_EQ(rank("a b c", {T::qoder}, {memory(T::qoder, "a b c")})[0].sampleCount, 0);
    // A relevant record without an earned reason.
    const auto quiet = rank("deploy", {T::qoder}, {memory(T::qoder, "deploy", O::partial)});
    EXPECT_EQ(quiet[0].reasons, QStringList({u("工具已安装，但暂无足够历史证据")}));
    // Both cues: +12 to each tool of either group, never 24.
    const auto both = rank("ppt bug", {T::workBuddy, T::qoder}, {}, {T::qoder});
    EXPECT_EQ(both[0].target, T::qoder);
    EXPECT_EQ(both[0].score, 47);
    EXPECT_EQ(both[0].reasons.first(), u("已有相关会话，可延续上下文"));
    EXPECT_EQ(both[1].score, 12);
    // Three failures subtract 30, as do more.
    const QList<AgentToolMemory> failures(4, memory(T::workBuddy, "deploy", O::rejected));
    EXPECT_EQ(rank("deploy", {T::workBuddy}, failures)[0].score, -30);
}

} // namespace
} // namespace vesk
