#include "core/toolhost/conversation_execution_result_reader.h"

#include "execution/execution_test_support.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

// A run of `taskID` created `minute` minutes after t0 and walked to `status`.
AgentExecutionRun readerRun(const char* id, const char* taskID, int minute, AgentTarget target = AgentTarget::qoder,
                            AgentExecutionStatus status = AgentExecutionStatus::running)
{
    AgentExecutionPackage package;
    package.taskID = QString::fromUtf8(taskID);
    package.createdAt = t0;
    AgentExecutionRun run(QString::fromUtf8(id), QString::fromUtf8(taskID), target, std::nullopt, std::nullopt, package,
                          t0.addSecs(60 * minute));
    int step = 0;
    for (const AgentExecutionStatus next : pathTo(status))
        run.transition(next, AgentExecutionEvidenceSource::adapter, std::nullopt, std::nullopt, std::nullopt,
                       t0.addSecs(60 * minute + ++step));
    return run;
}

QStringList runIDsRead(const ConversationToolResult& result)
{
    QStringList ids;
    for (const ConversationToolItemResult& item : result.items)
        ids.append(item.entityID.value_or(QStringLiteral("-")) + QLatin1Char('/') + item.code);
    return ids;
}

ConversationToolResult readRuns(const QList<AgentExecutionRun>& runs, const ConversationReadExecutionResultRequest& request)
{
    // Merges: "old" lives on as "new".
    const auto primary = [](const QString& id) { return id == QLatin1String("old") ? QStringLiteral("new") : id; };
    return ConversationExecutionResultReader::read(QStringLiteral("c1"), runs, request, {}, primary);
}

} // namespace

TEST(ConversationExecutionResultReader, SelectsNewestFirstByAgentRunIDsThenReferences)
{
    const QList<AgentExecutionRun> runs{
        readerRun("A", "t1", 1),
        readerRun("B", "new", 5),
        readerRun("C", "t1", 5), // same time as B: the greater id first
        readerRun("D", "t2", 9, AgentTarget::qoderWork),
    };
    using Source = WorkItemReference::Source;
    struct Case {
        const char* label;
        ConversationReadExecutionResultRequest request;
        QStringList read;
    };
    const Case cases[] = {
        {"nothing named: the three newest", {}, {"D/found", "C/found", "B/found"}},
        {"agent filter trimmed and case-insensitive", {std::nullopt, std::nullopt, QStringLiteral("  qoder\n")},
         {"C/found", "B/found", "A/found"}},
        {"no run of that agent", {std::nullopt, std::nullopt, QStringLiteral("Nobody")},
         {"-/not_found"}},
        {"run ids before references, repeats read once",
         {QList<WorkItemReference>{{Source::timeline, "t1"}, {Source::execution, "A"}}, QStringList{"", "A", "Z"}, std::nullopt},
         {"A/found", "C/found", "-/not_found"}},
        {"merged task on the reference side", {QList<WorkItemReference>{{Source::suggestion, "old"}}, std::nullopt, std::nullopt},
         {"B/found"}},
        {"agent filter applies to the named runs",
         {std::nullopt, QStringList{"D", "A"}, QStringLiteral("QODER")}, {"A/found", "-/not_found"}},
    };
    for (const Case& c : cases) {
        const ConversationToolResult result = readRuns(runs, c.request);
        EXPECT_EQ(runIDsRead(result), c.read) << c.label;
    }

    const ConversationToolResult mixed =
        readRuns(runs, {std::nullopt, QStringList{"A", "Z"}, std::nullopt});
    EXPECT_EQ(mixed.status, ConversationToolStatus::partial);
    EXPECT_EQ(mixed.items.at(1).reason, QStringLiteral("没有找到运行 Z的执行记录"));
    EXPECT_EQ(mixed.entityRefs, (QList<WorkItemReference>{{Source::timeline, "t1"}}));
    const auto data = mixed.data->decoded<ConversationExecutionResultData>();
    EXPECT_EQ(data.missing, QStringList{QStringLiteral("运行 Z")});

    const ConversationToolResult none = readRuns(runs, {std::nullopt, std::nullopt, QStringLiteral("Nobody")});
    EXPECT_EQ(none.status, ConversationToolStatus::failed);
    EXPECT_EQ(none.failureReason, QStringLiteral("没有找到对应的派发记录，暂时无法得知结果。"));
    EXPECT_EQ(none.items.at(0).reason, QStringLiteral("没有找到派给 Nobody 的记录的执行记录"));
}

TEST(ConversationExecutionResultReader, ReadingCutsTheReplyAndCapsTheLists)
{
    AgentExecutionRun run = readerRun("R", "t1", 1, AgentTarget::qoder, AgentExecutionStatus::completed);
    AgentExecutionResult outcome;
    // Each "é" is two code points, one perceived character.
    const QString e = QStringLiteral("e\u0301");
    outcome.finalResponse = QStringLiteral("\n  ") + e.repeated(2001) + QStringLiteral("  ");
    for (int i = 0; i < 25; ++i) {
        outcome.changedFiles.append(QStringLiteral("f%1").arg(i));
        outcome.incompleteItems.append(QStringLiteral("i%1").arg(i));
    }
    run.setResult(outcome, t0.addSecs(3600));
    int titleAsked = 0;
    const ConversationExecutionResultItem item = ConversationExecutionResultReader::item(run, [&](const QString& id) {
        ++titleAsked;
        return id == QLatin1String("t1") ? std::optional<QString>(QStringLiteral("写周报")) : std::nullopt;
    });
    EXPECT_EQ(titleAsked, 1);
    EXPECT_EQ(item.taskTitle, QStringLiteral("写周报"));
    EXPECT_TRUE(item.resultAvailable);
    EXPECT_TRUE(item.finalResponseTruncated);
    EXPECT_EQ(item.finalResponse, e.repeated(2000));
    EXPECT_EQ(item.finalResponseLength, 2001);
    ASSERT_TRUE(item.selfReported);
    EXPECT_EQ(item.selfReported->changedFiles.size(), 20);
    EXPECT_TRUE(item.selfReported->tests.isEmpty());
    EXPECT_EQ(item.incompleteItems.size(), 20);
    EXPECT_EQ(item.targetAgent, QStringLiteral("Qoder"));

    // No reply yet: the note says so with the receipt label, and the title falls back to the task.
    const ConversationExecutionResultItem waiting =
        ConversationExecutionResultReader::item(readerRun("W", "t9", 1), [](const QString&) { return std::nullopt; });
    EXPECT_FALSE(waiting.resultAvailable);
    EXPECT_EQ(waiting.note, QStringLiteral("暂时无法得知结果：对方还在处理（执行中）"));
    EXPECT_EQ(waiting.taskTitle, QStringLiteral("t9"));
    EXPECT_EQ(waiting.finalResponseLength, 0);
}

} // namespace vesk
