#include "core/toolhost/closure_conversation_tool_host.h"
#include "core/toolhost/engine_scoped_tool_host.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

ConversationToolCall scopedCall(const QString& name, const QUuid& sessionID)
{
    ConversationToolCall call;
    call.callID = QStringLiteral("c1");
    call.name = name;
    call.sessionID = sessionID;
    call.origin = ConversationToolOrigin::model;
    return call;
}

ConversationToolResult finished(const ConversationToolExecution& execution)
{
    return execution.doneResult().value_or(ConversationToolResult::failed(QStringLiteral("?"), QStringLiteral("deferred")));
}

TEST(EngineScopedToolHost, MakesTheEngineToolsAvailableRefusesOtherSessionsAndShapesTheCount)
{
    const QUuid session = QUuid::createUuid();
    auto base = std::make_shared<ClosureConversationToolHost>();
    qint64 reviewDrafts = 2;
    int cancels = 0;
    int undos = 0;
    EngineScopedToolHost host(base, session, [&] { ++cancels; return std::exchange(reviewDrafts, 0); },
                              [&](const ConversationToolCall& call) {
                                  ++undos;
                                  return ConversationToolResult::failed(call.callID, QStringLiteral("撤销结果"));
                              });
    EXPECT_TRUE(host.availability(QStringLiteral("cancel_review")).isAvailable);
    EXPECT_TRUE(host.availability(QStringLiteral("undo_operation")).isAvailable);
    EXPECT_EQ(host.listTools().size(), base->listTools().size());

    ConversationToolResult first = finished(host.execute(scopedCall(QStringLiteral("cancel_review"), session)));
    ASSERT_EQ(first.items.size(), 1);
    EXPECT_EQ(first.items[0].code, QStringLiteral("review_cancelled"));
    EXPECT_EQ(first.items[0].entityID, QStringLiteral("2"));
    EXPECT_EQ(finished(host.execute(scopedCall(QStringLiteral("cancel_review"), session))).items[0].code,
              QStringLiteral("no_review"));

    const struct {
        QString name;
        QString reason;
    } foreign[] = {
        {QStringLiteral("cancel_review"), QStringLiteral("不能取消其它会话的核对")},
        {QStringLiteral("undo_operation"), QStringLiteral("不能撤销其它会话的操作")},
    };
    for (const auto& c : foreign) {
        EXPECT_EQ(finished(host.execute(scopedCall(c.name, QUuid::createUuid()))),
                  ConversationToolResult::failed(QStringLiteral("c1"), c.reason));
    }
    EXPECT_EQ(finished(host.execute(scopedCall(QStringLiteral("undo_operation"), session))).failureReason,
              QStringLiteral("撤销结果"));
    EXPECT_EQ(cancels, 2);
    EXPECT_EQ(undos, 1);
}

TEST(EngineScopedToolHost, WithoutAnOperationLogUndoIsUnavailableAndNeverRuns)
{
    const QUuid session = QUuid::createUuid();
    EngineScopedToolHost host(std::make_shared<ClosureConversationToolHost>(), session, [] { return qint64(0); }, std::nullopt);
    EXPECT_EQ(host.availability(QStringLiteral("undo_operation")).reason(), QStringLiteral("操作日志暂不可用，无法撤销"));
    EXPECT_EQ(finished(host.execute(scopedCall(QStringLiteral("undo_operation"), session))).failureReason,
              QStringLiteral("操作日志暂不可用，无法撤销"));
    // Other tools pass through to the base unchanged.
    EXPECT_EQ(finished(host.execute(scopedCall(QStringLiteral("query_tasks"), session))).failureReason,
              QStringLiteral("查询暂不可用"));
}

} // namespace
} // namespace vesk
