#include "core/agentdb/conversation_compaction.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

using namespace vesk;
namespace CC = ConversationCompaction;

namespace {

ConversationMessage msg(ConversationMessage::Role role, const QString& text, std::optional<qint64> turn = std::nullopt)
{
    ConversationMessage m;
    m.id = QUuid::createUuid();
    m.role = role;
    m.text = text;
    m.createdAt = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    m.turn = turn;
    return m;
}

// `turns` user/assistant pairs, each in its own turn.
QList<ConversationMessage> conversation(int turns, const QString& text = QStringLiteral("x"))
{
    QList<ConversationMessage> list;
    for (int t = 1; t <= turns; ++t) {
        list.append(msg(ConversationMessage::Role::user, text, t));
        list.append(msg(ConversationMessage::Role::vesk, text, t));
    }
    return list;
}

const CC::BytesOf oneByte = [](const ConversationMessage&) -> qint64 { return 1; };
const CC::Annotation noAnnotation = [](const ConversationMessage&) -> std::optional<QString> { return std::nullopt; };

} // namespace

TEST(ConversationCompaction, RunsFollowAssignedTurns)
{
    const QList<ConversationMessage> messages{msg(ConversationMessage::Role::user, QStringLiteral("a")),
                                              msg(ConversationMessage::Role::vesk, QStringLiteral("b")),
                                              msg(ConversationMessage::Role::user, QStringLiteral("c")),
                                              msg(ConversationMessage::Role::vesk, QStringLiteral("d"), 1),
                                              msg(ConversationMessage::Role::vesk, QStringLiteral("e"))};
    EXPECT_EQ(CC::runs(messages), (QList<CC::Run>{{1, 0, 2}, {2, 2, 3}, {1, 3, 5}}));
}

TEST(ConversationCompaction, PlanThresholds)
{
    // One run never gets a plan, however large.
    QList<ConversationMessage> single;
    for (int i = 0; i < 100; ++i)
        single.append(msg(ConversationMessage::Role::vesk, QStringLiteral("x"), 1));
    EXPECT_FALSE(CC::plan(single, 2, {}, oneByte));

    // Counting: 27 live messages + the summary's reserve = 28, no plan; 28 live = 29, considered.
    QList<ConversationMessage> twentySeven = conversation(14).mid(0, 27);
    EXPECT_FALSE(CC::plan(twentySeven, 100, {}, oneByte));
    const auto plan = CC::plan(conversation(14), 14, {}, oneByte);
    ASSERT_TRUE(plan);
    // The protected turn 14 and the newest runs before it stay, within 18 messages in all.
    EXPECT_EQ(plan->span.size(), 12);
    EXPECT_EQ(plan->firstKept.turn, 7);

    // Bytes: 40800 + 7200 = 48000 is within the soft limit; 40801 is past it.
    const QList<ConversationMessage> few = conversation(2);
    EXPECT_FALSE(CC::plan(few, 2, {}, [](const ConversationMessage&) -> qint64 { return 10200; }));
    const auto byBytes = CC::plan(few, 2, {}, [](const ConversationMessage& m) -> qint64 { return m.role == ConversationMessage::Role::user ? 10201 : 10200; });
    ASSERT_TRUE(byBytes);
    EXPECT_EQ(byBytes->span.size(), 2); // turn 1 goes: the kept part is over the byte target

    // Everything at or after the current turn: no plan. No run reaches it: the newest run stays.
    EXPECT_FALSE(CC::plan(conversation(20), 1, {}, oneByte));
    const auto newest = CC::plan(conversation(20), 99, {}, oneByte);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->firstKept.turn, 13);

    // Past a soft limit, but everything fits the targets: no plan.
    EXPECT_FALSE(CC::plan(conversation(3), 3, {25, 0}, oneByte, {28, 48000, 40, 48000}));
}

TEST(ConversationCompaction, PlanSummarisesEverythingBeforeOversizedProtectedRuns)
{
    const QList<ConversationMessage> live = conversation(5);
    const auto plan = CC::plan(live, 5, {}, [](const ConversationMessage& m) -> qint64 { return m.turn == 5 ? 30000 : 1; });
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->span, live.mid(0, 8));
    EXPECT_EQ(plan->firstKept, live.at(8));
}

TEST(ConversationCompaction, BlocksCutLongTextsAndNameTheSpeaker)
{
    const QString exactly700(700, u'长');
    QList<ConversationMessage> turn{msg(ConversationMessage::Role::user, exactly700, 3),
                                    msg(ConversationMessage::Role::vesk, exactly700 + QStringLiteral("尾") + QStringLiteral("（本轮没有改动任何任务或日程。）"), 3)};
    const CC::Annotation note = [](const ConversationMessage& m) -> std::optional<QString> {
        return m.role == ConversationMessage::Role::user ? std::optional<QString>(QStringLiteral(" [ref]")) : std::nullopt;
    };
    EXPECT_EQ(CC::renderBlock(turn, 3, note),
              QStringLiteral("—— 第 3 轮 ——\n用户：") + exactly700 + QStringLiteral(" [ref]\nVesk：") + exactly700 + QStringLiteral("…"));
}

TEST(ConversationCompaction, ChunksCloseBeforeTheLimitAndStopAtSix)
{
    // One turn whose block has exactly `targetBytes` UTF-8 bytes: a header line, then lines of
    // "用户：" (9 bytes) and ASCII text joined by line feeds.
    const auto bigTurn = [](qint64 turn, qint64 targetBytes) {
        QList<ConversationMessage> list;
        qint64 remaining = targetBytes - QStringLiteral("—— 第 %1 轮 ——\n").arg(turn).toUtf8().size();
        while (remaining > 0) {
            const qint64 last = remaining - 9;
            const qint64 text = last <= 700 ? last : 600;
            list.append(msg(ConversationMessage::Role::user, QString(text, u'a'), turn));
            remaining -= last <= 700 ? remaining : 9 + 600 + 1;
        }
        return list;
    };

    QList<ConversationMessage> three;
    for (int t = 1; t <= 3; ++t)
        three += bigTurn(t, 15000);
    auto result = CC::chunks(three, noAnnotation);
    ASSERT_EQ(result.chunks.size(), 3);
    EXPECT_EQ(result.chunks[0].toUtf8().size(), 15000);
    EXPECT_EQ(result.consumedMessages, three.size());

    QList<ConversationMessage> two = bigTurn(1, 14000) + bigTurn(2, 14000);
    result = CC::chunks(two, noAnnotation);
    ASSERT_EQ(result.chunks.size(), 1);
    EXPECT_EQ(result.chunks[0].toUtf8().size(), 28001);

    QList<ConversationMessage> eight;
    qsizetype sixTurns = 0;
    for (int t = 1; t <= 8; ++t) {
        eight += bigTurn(t, 20000);
        if (t == 6)
            sixTurns = eight.size();
    }
    result = CC::chunks(eight, noAnnotation);
    EXPECT_EQ(result.chunks.size(), 6);
    EXPECT_EQ(result.consumedMessages, sixTurns);
    EXPECT_LT(result.consumedMessages, eight.size());

    EXPECT_TRUE(CC::chunks({}, noAnnotation).chunks.isEmpty());
}

TEST(ConversationCompaction, NormalisedSummariesRespectCharactersAndBytes)
{
    EXPECT_FALSE(CC::normalized(QStringLiteral(" \n ")));
    EXPECT_EQ(CC::normalized(QString(3000, u'中'))->size(), 2400);
    EXPECT_EQ(CC::normalized(QString(2400, u'中'))->size(), 2400);
    QString fourByte;
    for (int i = 0; i < 2500; ++i)
        fourByte += QStringLiteral("😀");
    EXPECT_EQ(CC::normalized(fourByte)->toUtf8().size(), 7200); // 1800 characters
}

TEST(ConversationCompaction, SummariseFoldsChunksInOrder)
{
    QList<QList<ConversationModelMessage>> requests;
    QStringList replies{QStringLiteral(" first "), QStringLiteral("second")};
    const CC::Provider provider = [&](QList<ConversationModelMessage> messages) -> QCoro::Task<QString> {
        requests.append(messages);
        co_return replies.takeFirst();
    };
    const QString summary = test::runTask(CC::summarize({QStringLiteral("chunk A"), QStringLiteral("chunk B")}, std::nullopt, provider));
    EXPECT_EQ(summary, QStringLiteral("second"));
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0][0].role, QStringLiteral("system"));
    EXPECT_EQ(requests[0][0].content, CC::instruction());
    EXPECT_TRUE(CC::instruction().endsWith(QStringLiteral("总长度不超过 1800 字。")));
    EXPECT_EQ(requests[0][1].content, QStringLiteral("【已有摘要】\n（无）\n\n【需要并入的新历史】\nchunk A"));
    EXPECT_EQ(requests[1][1].content, QStringLiteral("【已有摘要】\nfirst\n\n【需要并入的新历史】\nchunk B"));

    EXPECT_EQ(test::runTask(CC::summarize({}, QStringLiteral("  kept  "), provider)), QStringLiteral("kept"));
    EXPECT_THROW(test::runTask(CC::summarize({}, QStringLiteral("   "), provider)), ConversationCompactionError);
    replies = {QStringLiteral(" ")};
    EXPECT_THROW(test::runTask(CC::summarize({QStringLiteral("c")}, QStringLiteral("old"), provider)), ConversationCompactionError);

    const ConversationModelMessage prefix = CC::promptMessage(QStringLiteral("S"));
    EXPECT_EQ(prefix.role, QStringLiteral("system"));
    EXPECT_TRUE(prefix.content.endsWith(QStringLiteral("仍然有效：\nS")));
    EXPECT_TRUE(prefix.toolCalls.isEmpty());
    EXPECT_FALSE(prefix.toolCallID);
}
