// The compaction of an agent session's long history: one that failed is not tried again for a few
// turns, and one that was kept is read back when the conversations are opened again.

#include "engine_test_support.h"

#include "core/engine/conversation_summaries.h"
#include "core/toolhost/closure_conversation_tool_host.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vesk::test {
namespace {

TEST(ConversationSummariesTest, AFailedCompactionWaitsBeforeTheNextTryAndAKeptOneIsReadBack)
{
    TempDir dir;
    ManualClock clock;
    auto engine = ConversationEngine::fromDataDirectory(dir.path(), clock);
    engine->setLocalTurnPath([](ConversationEngine& e, ConversationEngine::TurnRequest request) -> QCoro::Task<void> {
        e.sessionStore().noteReceipt(QStringLiteral("好"), request.sessionID);
        co_return;
    });
    const QUuid session = engine->sessionStore().startNewSession(QString()).id;
    for (int n = 1; n <= 14; ++n)
        engine->sessionStore().append(QStringLiteral("第%1轮").arg(n), session);
    ASSERT_TRUE(spinUntil([&] { return engine->progress().hasNothingInFlight(); }));

    int asked = 0;
    bool failing = true;
    engine->setSummaryProvider([&asked, &failing](QList<ConversationModelMessage>) -> QCoro::Task<QString> {
        ++asked;
        if (failing)
            throw std::runtime_error("model down");
        co_return QStringLiteral("用户在整理周报。");
    });
    engine->setAgentRunnerEnabled(true);
    engine->setStructuredReplyProvider([](QList<ConversationModelMessage>, QList<ConversationToolDescriptor>,
                                          std::stop_token) -> QCoro::Task<ConversationModelReply> {
        co_return ConversationModelReply::make(QStringLiteral("好"), {}, ConversationModelReply::StopReason::Case::stop);
    });
    engine->setToolHost(std::make_shared<ClosureConversationToolHost>(clock));
    const auto agentTurn = [&](int n) {
        engine->sessionStore().append(QStringLiteral("第%1轮").arg(n), session);
        return spinUntil([&] { return engine->progress().hasNothingInFlight(); });
    };

    ASSERT_TRUE(agentTurn(15));
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(engine->summaries().compactionRecord(session));
    ASSERT_TRUE(agentTurn(16));
    ASSERT_TRUE(agentTurn(17));
    EXPECT_EQ(asked, 1) << "the two turns after a failed compaction do not try again";
    failing = false;
    ASSERT_TRUE(agentTurn(18));
    EXPECT_GE(asked, 2);
    const std::optional<ConversationCompactionRecord> kept = engine->summaries().compactionRecord(session);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->summary, QStringLiteral("用户在整理周报。"));

    engine.reset();
    const auto reopened = ConversationEngine::fromDataDirectory(dir.path(), clock);
    const std::optional<ConversationCompactionRecord> read = reopened->summaries().compactionRecord(session);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->id, kept->id);
    EXPECT_EQ(read->firstKeptMessageID, kept->firstKeptMessageID);
    EXPECT_EQ(read->summary, kept->summary);
}

} // namespace
} // namespace vesk::test
