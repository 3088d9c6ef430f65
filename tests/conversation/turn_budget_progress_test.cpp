#include "core/config/vesk_language.h"
#include "core/conversation/conversation_agent_protocol.h"
#include "core/conversation/conversation_query_requirement.h"
#include "core/conversation/tool_pair_compaction.h"
#include "core/conversation/turn_budget_state.h"
#include "core/conversation/turn_progress_tracker.h"
#include "core/tools/conversation_query_tasks_result_data.h"

#include <QScopeGuard>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

ConversationModelMessage budgetMessage(const QString& role, const QString& content)
{
    ConversationModelMessage message;
    message.role = role;
    message.content = content;
    return message;
}

ConversationToolResult queryPage(const QStringList& ids, const QString& resultSet = QStringLiteral("rs-1"),
                                 qint64 remaining = 0)
{
    ConversationQueryTasksResultData data;
    data.resultSetID = resultSet;
    data.scope = QStringLiteral("today");
    data.remainingCount = remaining;
    for (const QString& id : ids)
        data.items.append({{WorkItemReference::Source::timeline, id}, id, std::nullopt, QStringLiteral("pending"), std::nullopt});
    data.totalCount = data.items.size();
    return data.toolResult(QStringLiteral("c"));
}

TEST(TurnBudget, ContextCountsMessagesAndUtf8BytesOfTextAttachmentsAndCalls)
{
    QList<ConversationModelMessage> messages(32, budgetMessage(QStringLiteral("user"), QString()));
    EXPECT_FALSE(TurnBudgetState::contextOverBudget(messages, 32, 60000));
    messages.append(budgetMessage(QStringLiteral("user"), QString()));
    EXPECT_TRUE(TurnBudgetState::contextOverBudget(messages, 32, 60000));

    // 3 bytes per Chinese character; the call's id, name and arguments count, its role does not.
    ConversationModelMessage assistant = budgetMessage(QStringLiteral("assistant"), QStringLiteral("好"));
    assistant.toolCalls = {{QStringLiteral("ab"), QStringLiteral("cd"), QStringLiteral("{}")}};
    EXPECT_FALSE(TurnBudgetState::contextOverBudget({assistant}, 32, 9));
    EXPECT_TRUE(TurnBudgetState::contextOverBudget({assistant}, 32, 8));

    ConversationModelAttachment image;
    image.fileName = QStringLiteral("p.jpg");
    image.byteCount = 5'000'000;
    image.imageBase64 = QStringLiteral("AAAA");
    ConversationModelAttachment file;
    file.fileName = QStringLiteral("a.txt");
    file.byteCount = 3;
    file.text = QStringLiteral("abc");
    ConversationModelMessage attached = budgetMessage(QStringLiteral("user"), QString());
    attached.attachments = QList<ConversationModelAttachment>{image, file};
    const qint64 framed = QStringLiteral("〔附件：a.txt（3 B）〕\nabc").toUtf8().size();
    EXPECT_FALSE(TurnBudgetState::contextOverBudget({attached}, 32, framed));
    EXPECT_TRUE(TurnBudgetState::contextOverBudget({attached}, 32, framed - 1));

    TurnBudgetState state;
    state.consecutiveFormatIssues = 1;
    EXPECT_FALSE(state.formatCorrectionExhausted());
    state.consecutiveFormatIssues = 2;
    EXPECT_TRUE(state.formatCorrectionExhausted());
    EXPECT_TRUE(TurnBudgetPolicy{}.promptLine().contains(QStringLiteral("（每轮 30 次）")));
}

TEST(TurnProgress, RepeatsWithoutNewResultsStopOnTheThirdAndPollsNeverCount)
{
    const TurnBudgetPolicy policy;
    TurnProgressTracker tracker;
    const QString key = QStringLiteral("query_tasks|{\"scope\":\"today\"}");
    EXPECT_FALSE(tracker.observe(QStringLiteral("query_tasks"), key, queryPage({"a"}), TurnProgressTracker::Kind::normal, policy));
    // Another request that returns only what the scope already showed is no progress either.
    EXPECT_FALSE(tracker.observe(QStringLiteral("query_tasks"), QStringLiteral("other"), queryPage({"a"}, QStringLiteral("rs-2")),
                                 TurnProgressTracker::Kind::normal, policy));
    EXPECT_EQ(tracker.noProgressStreak, 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(tracker.observe(QStringLiteral("read_execution_result"), QStringLiteral("poll"), ConversationToolResult{},
                                     TurnProgressTracker::Kind::normal, policy));
    EXPECT_EQ(tracker.noProgressStreak, 1);
    // A new result set id alone changes nothing; the next repeat stops the turn.
    EXPECT_FALSE(tracker.observe(QStringLiteral("query_tasks"), key, queryPage({"a"}, QStringLiteral("rs-3")),
                                 TurnProgressTracker::Kind::normal, policy));
    const auto stop = tracker.observe(QStringLiteral("query_tasks"), key, queryPage({"a"}), TurnProgressTracker::Kind::normal, policy);
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->explanation(policy), QStringLiteral("连续 3 次请求无进展"));
    // A changed count in the data is progress.
    EXPECT_FALSE(tracker.observe(QStringLiteral("query_tasks"), key, queryPage({"a"}, QStringLiteral("rs-1"), 4),
                                 TurnProgressTracker::Kind::normal, policy));
    EXPECT_EQ(tracker.noProgressStreak, 0);
}

TEST(TurnProgress, CorrectionsCountOncePerRoundAndTheHeadsCutWhatTheyQuote)
{
    const TurnBudgetPolicy policy;
    TurnProgressTracker tracker;
    const QString longName = QString(70, u'x');
    const ConversationToolResult failed = ConversationToolResult::failed(
        QStringLiteral("c"), QStringLiteral("缺少 refs。请改正后重试"));
    std::optional<TurnProgressTracker::Stop> stop;
    for (int round = 0; round < 3; ++round) {
        tracker.unknownThisRound = false;
        for (int call = 0; call < 2; ++call)
            stop = tracker.observe(longName, QStringLiteral("k"), failed, TurnProgressTracker::Kind::unknownTool, policy);
        EXPECT_EQ(stop.has_value(), round == 2);
    }
    EXPECT_EQ(tracker.unknownToolCount, 3);
    EXPECT_EQ(stop->head(policy, {}), QStringLiteral("模型多次要求调用不存在的工具（最近一次：「") + QString(60, u'x')
                                          + QStringLiteral("」），纠正 2 次后仍未改正，本轮已停下，这些调用没有执行任何操作。当前没有可用的工具。以下是停下前已经完成的部分。"));
    for (int round = 0; round < 4; ++round) {
        tracker.argumentErrorThisRound = false;
        stop = tracker.observe(QStringLiteral("edit_tasks"), QStringLiteral("k"), failed, TurnProgressTracker::Kind::argumentError, policy);
    }
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->head(policy, {QStringLiteral("edit_tasks")}),
              QStringLiteral("工具 edit_tasks 的参数错误纠正 3 次后仍未改对（最近一次：缺少 refs），本轮已停下。以下是停下前已经完成的部分。"));

    const QDateTime at = QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc());
    EXPECT_EQ(tracker.pollWait(QStringLiteral("p"), at, 3.0), 0.0);
    tracker.notePoll(QStringLiteral("p"), at);
    EXPECT_DOUBLE_EQ(tracker.pollWait(QStringLiteral("p"), at.addMSecs(1200), 3.0), 1.8);
    EXPECT_EQ(tracker.pollWait(QStringLiteral("p"), at.addSecs(4), 3.0), 0.0);
}

// The stop reply's first line is shown in the chat: in English it is English, with the tool's name
// and its complaint as they were written; why the turn stopped stays as the trace keeps it.
TEST(TurnProgress, TheStopHeadsSpeakTheRunningLanguage)
{
    using Stop = TurnProgressTracker::Stop;
    const TurnBudgetPolicy policy;
    VeskLanguage::setCurrent(VeskLanguage::en);
    const auto restore = qScopeGuard([] { VeskLanguage::setCurrent(VeskLanguage::zhHans); });
    const struct {
        Stop stop;
        QStringList offered;
        const char* head;
        const char* explanation;
    } cases[] = {
        {Stop{Stop::NoProgress{3}}, {},
         "3 requests in a row brought nothing new (the same results as before, or no new items), so this turn stopped rather "
         "than go round in circles. That does not mean the task is done; below is what was done before it stopped.",
         "连续 3 次请求无进展"},
        {Stop{Stop::UnknownTool{QStringLiteral("plan_week")}}, {},
         "The model kept calling a tool that does not exist (last: \u201Cplan_week\u201D) and had not put it right after 2 "
         "corrections, so this turn stopped; those calls did nothing. No tools are available now. Below is what was done before "
         "it stopped.",
         "未知工具名纠正 2 次后仍未改正"},
        {Stop{Stop::UnknownTool{QStringLiteral("plan_week")}}, {QStringLiteral("query_tasks"), QStringLiteral("edit_tasks")},
         "The model kept calling a tool that does not exist (last: \u201Cplan_week\u201D) and had not put it right after 2 "
         "corrections, so this turn stopped; those calls did nothing. Tools available now: query_tasks, edit_tasks. Below is "
         "what was done before it stopped.",
         "未知工具名纠正 2 次后仍未改正"},
        {Stop{Stop::ArgumentErrors{QStringLiteral("edit_tasks"), QStringLiteral("缺少 refs。请改正后重试")}}, {},
         "The arguments for the tool edit_tasks were still wrong after 3 corrections (last: 缺少 refs), so this turn stopped. "
         "Below is what was done before it stopped.",
         "参数错误纠正 3 次后仍未改对"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.stop.head(policy, c.offered).toStdString(), c.head);
        EXPECT_EQ(c.stop.explanation(policy).toStdString(), c.explanation);
    }
}

TEST(ToolPairCompactionTest, FoldsFinishedReadPairsButNeverTheLastOne)
{
    const auto pair = [](const QString& id) {
        ConversationModelMessage assistant = budgetMessage(QStringLiteral("assistant"), QString());
        assistant.toolCalls = {{id, QStringLiteral("search_history"), QStringLiteral(R"({"query":"周报"})")}};
        ConversationModelMessage reply = budgetMessage(QStringLiteral("tool"), QString(500, u'r'));
        reply.toolCallID = id;
        return QList<ConversationModelMessage>{assistant, reply};
    };
    QList<ConversationModelMessage> messages{budgetMessage(QStringLiteral("user"), QStringLiteral("问题"))};
    messages += pair(QStringLiteral("c1"));
    messages += pair(QStringLiteral("c2"));
    messages += pair(QStringLiteral("c3"));
    QMap<QString, QString> lines{{QStringLiteral("c1"), QStringLiteral("L1")}, {QStringLiteral("c2"), QStringLiteral("L2")},
                                 {QStringLiteral("c3"), QStringLiteral("L3")}};

    const auto folded = ToolPairCompaction::compact(messages, 1, lines);
    ASSERT_TRUE(folded);
    ASSERT_EQ(folded->size(), 4);
    EXPECT_EQ(folded->at(1).content, ToolPairCompaction::marker() + QStringLiteral("\nL1\nL2"));
    EXPECT_EQ(folded->at(2).toolCalls.at(0).id, QStringLiteral("c3"));
    // A second fold keeps the earlier lines first; a pair without a line stays whole.
    QList<ConversationModelMessage> later = *folded;
    later += pair(QStringLiteral("c4"));
    lines.remove(QStringLiteral("c3"));
    EXPECT_FALSE(ToolPairCompaction::compact(later, 1, lines));
    lines.insert(QStringLiteral("c3"), QStringLiteral("L3"));
    EXPECT_EQ(ToolPairCompaction::compact(later, 1, lines)->at(1).content,
              ToolPairCompaction::marker() + QStringLiteral("\nL1\nL2\nL3"));
    // Nothing before `from` is touched, and a lone pair is the last one.
    EXPECT_FALSE(ToolPairCompaction::compact(messages, 5, lines));
    EXPECT_FALSE(ToolPairCompaction::compact(pair(QStringLiteral("c1")), 0, lines));
}

TEST(ToolPairCompactionTest, LinesSummariseReadsAndRefuseWrites)
{
    ConversationToolResult found;
    for (const char* code : {"found", "found", "not_found"}) {
        ConversationToolItemResult item;
        item.code = QString::fromLatin1(code);
        found.items.append(item);
    }
    EXPECT_EQ(ToolPairCompaction::line(QStringLiteral("c2"), QStringLiteral("search_history"), QStringLiteral(R"({"query":"周报"})"),
                                       found, std::nullopt),
              QStringLiteral(R"(search_history[c2] 状态 ok，参数 {"query":"周报"}，逐项：found×2、not_found×1)"));
    EXPECT_EQ(ToolPairCompaction::line(QStringLiteral("c"), QStringLiteral("search_history"), QString(201, u'a'),
                                       ConversationToolResult{}, std::nullopt),
              QStringLiteral("search_history[c] 状态 ok"));
    EXPECT_FALSE(ToolPairCompaction::line(QStringLiteral("c"), QStringLiteral("schedule_tasks"), QString(), ConversationToolResult{},
                                          std::nullopt));
    QueryEvidence failed;
    failed.callID = QStringLiteral("c1");
    failed.scope = QStringLiteral("today");
    ConversationToolResult noReason;
    noReason.status = ConversationToolStatus::failed;
    EXPECT_EQ(ToolPairCompaction::line(QStringLiteral("c1"), QStringLiteral("query_tasks"), QString(), noReason, failed),
              QStringLiteral("query_tasks[c1] 范围 today：查询失败（无原因），没有可信的数量"));
}

TEST(ConversationQueryRequirementTest, ScopesFromTheQuestionAndWhatEvidenceLeavesUncovered)
{
    using Scope = TaskQueryScope;
    struct Case {
        QString text;
        std::optional<QList<Scope>> scopes;
    };
    const QList<Case> cases{
        {QStringLiteral("今天有什么任务？"), QList<Scope>{Scope::today}},
        {QStringLiteral("今天有什么"), std::nullopt},
        {QStringLiteral("执行进度怎么样"), std::nullopt},
        {QStringLiteral("执行进度如何？"), QList<Scope>{Scope::execution}},
        {QStringLiteral("明天和今天的安排有哪些"), QList<Scope>{Scope::future, Scope::today}},
        {QStringLiteral("你好吗"), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto requirement = ConversationQueryRequirement::required(c.text);
        EXPECT_EQ(requirement.has_value(), c.scopes.has_value()) << c.text.toStdString();
        if (requirement && c.scopes) {
            EXPECT_EQ(requirement->requestedScopes(), *c.scopes) << c.text.toStdString();
        }
    }
    const auto any = ConversationQueryRequirement::required(QStringLiteral("有哪些任务?")).value();
    EXPECT_EQ(any.coverage(), ConversationQueryRequirement::Coverage::any);
    QueryEvidence execution;
    execution.scope = QStringLiteral("execution");
    execution.status = QueryEvidence::Status::succeeded;
    EXPECT_EQ(any.uncoveredScopes({execution}).size(), 5);
    QueryEvidence pending = execution;
    pending.scope = QStringLiteral("pending");
    EXPECT_TRUE(any.uncoveredScopes({pending}).isEmpty());

    const ConversationQueryRequirement both({Scope::today, Scope::pending}, ConversationQueryRequirement::Coverage::all);
    EXPECT_EQ(both.correction(),
              QStringLiteral("还没有查询建议、今日安排，不能用对话历史里的旧状态作答。请先调用 query_tasks（scope：pending / today）拿到本轮真实结果再回答；查不到就明说没能查询，不要给出数量或“没有”。"));
}

TEST(ConversationAgentProtocolTest, DigestIsCanonicalAndAttachmentsAreAbsentWhenThereAreNone)
{
    ConversationMessage message;
    message.attachments = QList<ConversationAttachment>{};
    EXPECT_FALSE(ConversationAgentProtocol::modelAttachments(message));
    ConversationAttachment image;
    image.fileName = QStringLiteral("p.jpg");
    image.text = QStringLiteral("ignored");
    image.imageData = QByteArray("jpg");
    message.attachments->append(image);
    const auto attachments = ConversationAgentProtocol::modelAttachments(message).value();
    EXPECT_EQ(attachments.at(0).imageBase64, QStringLiteral("anBn"));
    EXPECT_TRUE(attachments.at(0).text.isEmpty());

    const auto digest = [](const char* text) {
        return ConversationAgentProtocol::argumentsDigest(ConversationJSON::fromJsonText(QByteArray(text)));
    };
    EXPECT_EQ(digest(R"({"b":1,"a":{"d":"x/y","c":[2]}})"), digest(R"({"a":{"c":[2],"d":"x/y"},"b":1})"));
    EXPECT_EQ(digest(R"({"b":1,"a":{"d":"x/y"}})"), QStringLiteral(R"({"a":{"d":"x\/y"},"b":1})"));
    EXPECT_EQ(digest(R"("text")"), QStringLiteral(R"("text")"));
}

} // namespace
