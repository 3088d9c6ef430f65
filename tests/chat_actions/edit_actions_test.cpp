#include "chat_actions_fixture.h"

#include "core/tools/conversation_tool_name.h"

namespace vesk::test {
namespace {

using Source = WorkItemReference::Source;
using Field = ConversationEditField;

class EditActionsTest : public ChatActionsTest {
protected:
    EditActionsTest()
    {
        facts.todayItems = {plan(QStringLiteral("t1"), QStringLiteral("写周报")), plan(QStringLiteral("t2"), QStringLiteral("修复登录"))};
        facts.recentRuns = {item(Source::execution, QStringLiteral("r1"), QStringLiteral("上次执行"))};
        host->edit = [this](const QUuid&, const ConversationEditRequest& request) {
            requests.append(request);
            QList<ConversationEditResult> results;
            for (const WorkItemReference& ref : request.refs)
                results.append({ref, ConversationEditResult::Outcome::updated(ref.id)});
            return results;
        };
    }
    static WorkItemReference ref(const char* id, Source source = Source::timeline) { return {source, QString::fromUtf8(id)}; }
    static Field agent(const QString& name) { return {Field::ExecutorAgent{name}}; }
    static QStringList outcomes(const QList<ConversationEditResult>& results)
    {
        QStringList list;
        for (const ConversationEditResult& r : results)
            list.append(r.ref.id + QLatin1Char('=') + r.outcome.payload);
        return list;
    }

    QList<ConversationEditRequest> requests;
};

TEST_F(EditActionsTest, ChecksComeFirstInReferenceOrderAndOnlyAcceptedItemsReachTheTool)
{
    const QString gone = QStringLiteral("任务「zz」不存在或已不在当前清单中，无法修改");
    const QString run = QStringLiteral("任务「r1」不存在或已不在当前清单中，无法修改");
    const struct {
        const char* name;
        QList<WorkItemReference> refs;
        QList<Field> fields;
        QStringList expected;
        qsizetype toolRefs; // -1: no call
    } cases[] = {
        {"a blank title asks for nothing", {ref("t1"), ref("t2")}, {Field{Field::Title{QStringLiteral("  ")}}},
         {QStringLiteral("t1=请说明要改的内容：标题、说明、安排时间，还是要换执行目标。"),
          QStringLiteral("t2=请说明要改的内容：标题、说明、安排时间，还是要换执行目标。")},
         -1},
        {"an empty detail is a change", {ref("t1")}, {Field{Field::Detail{QString()}}}, {QStringLiteral("t1=t1")}, 1},
        {"missing first, then the tool's answers", {ref("t1"), ref("zz"), ref("r1", Source::execution)},
         {Field{Field::Title{QStringLiteral("新标题")}}},
         {QStringLiteral("zz=") + gone, QStringLiteral("r1=") + run, QStringLiteral("t1=t1")}, 1},
        {"a tool name with spaces around it", {ref("t1")}, {agent(QStringLiteral(" 千问 "))}, {QStringLiteral("t1=t1")}, 1},
        {"a tool not installed, written as given", {ref("t1"), ref("t2")}, {agent(QStringLiteral(" Qoder "))},
         {QStringLiteral("t1=执行目标「 Qoder 」当前未检测到，未修改"), QStringLiteral("t2=执行目标「 Qoder 」当前未检测到，未修改")}, -1},
        {"a blank tool name goes to the tool", {ref("t2")}, {agent(QStringLiteral(" "))}, {QStringLiteral("t2=t2")}, 1},
    };
    for (const auto& c : cases) {
        requests.clear();
        EXPECT_EQ(outcomes(actions().edits().performEdit(c.refs, c.fields, QString(), session)), c.expected) << c.name;
        if (c.toolRefs < 0) {
            EXPECT_TRUE(requests.isEmpty()) << c.name;
        } else {
            ASSERT_EQ(requests.size(), 1) << c.name;
            EXPECT_EQ(requests.first().refs.size(), c.toolRefs) << c.name;
            EXPECT_EQ(requests.first().fields, c.fields) << c.name;
            EXPECT_FALSE(requests.first().allowOverwriteUserEdits);
        }
    }
    EXPECT_TRUE(messages().isEmpty()) << "editing posts nothing itself";
}

TEST_F(EditActionsTest, AnUnavailableOrDeferredToolChangesNothing)
{
    const QList<Field> fields = {Field{Field::Title{QStringLiteral("新标题")}}};
    const QList<WorkItemReference> refs = {ref("t1"), ref("zz"), ref("t2")};
    engine->setToolHost(std::make_shared<OverridingHost>(host, ConversationToolName::editTasks, [](const ConversationToolCall&) {
        return ConversationToolExecution::pending(
            []() -> QCoro::Task<ConversationToolResult> { co_return ConversationToolResult::failed({}, QString()); });
    }));
    EXPECT_EQ(outcomes(actions().edits().performEdit(refs, fields, QString(), session)),
              QStringList{QStringLiteral("zz=任务「zz」不存在或已不在当前清单中，无法修改")});

    host->edit = nullptr;
    engine->setToolHost(host);
    EXPECT_EQ(outcomes(actions().edits().performEdit(refs, fields, QString(), session)),
              (QStringList{QStringLiteral("t1=编辑暂不可用，任务没有改动"), QStringLiteral("zz=任务「zz」不存在或已不在当前清单中，无法修改"),
                           QStringLiteral("t2=编辑暂不可用，任务没有改动")}));
}

TEST_F(EditActionsTest, ResultsAreToldLineByLineWithAnEditReceiptEach)
{
    facts.unscheduledItems = {plan(QStringLiteral("p1"), QStringLiteral("写周报（计划）"))};
    using Outcome = ConversationEditResult::Outcome;
    actions().edits().writeResults({{ref("t1"), Outcome::updated(QStringLiteral("p1"))},
                          {ref("t2"), Outcome::updated(QStringLiteral("p9"))},
                          {ref("t2"), Outcome::conflict(QStringLiteral("标题已被改为修复注册"))},
                          {ref("zz"), Outcome::failed(QStringLiteral("任务已删除"))}},
                         session);
    EXPECT_EQ(lastText(), QStringLiteral("「写周报（计划）」已更新。\n「修复登录」已更新。\n"
                                         "「修复登录」发生冲突：标题已被改为修复注册\n「该任务」没有改动：任务已删除"));
    const QList<OperationReceipt> recorded = receipts->receipts(session);
    ASSERT_EQ(recorded.size(), 4);
    EXPECT_EQ(recorded[0].itemID, QStringLiteral("p1"));
    EXPECT_EQ(recorded[0].status, OperationReceiptStatus::updated);
    EXPECT_EQ(recorded[2].failureReason, QStringLiteral("冲突：标题已被改为修复注册"));
    EXPECT_FALSE(recorded[2].itemID);
    EXPECT_EQ(recorded[3].failureReason, QStringLiteral("任务已删除"));
    for (const OperationReceipt& r : recorded)
        EXPECT_EQ(r.kind, OperationReceipt::Kind::edit);
}

TEST_F(EditActionsTest, AProposedEditReachesOnlyItemsStillListed)
{
    LocalReplyText::ProposedAction action;
    action.type = QStringLiteral("edit");
    action.fields = {Field{Field::Title{QStringLiteral("周报（终稿）")}}};
    actions().edits().applyActionEdit(action, session);
    EXPECT_EQ(lastText(), QStringLiteral("请说明要修改哪一项任务，或者告诉我第几项。"));
    action.refs = {ref("zz"), ref("")};
    actions().edits().applyActionEdit(action, session);
    EXPECT_EQ(lastText(), QStringLiteral("要修改的任务不存在或已不在当前清单中，没有做任何改动。"));
    EXPECT_TRUE(requests.isEmpty());
    action.refs = {ref("zz"), ref("t1")};
    actions().edits().applyActionEdit(action, session);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().refs, QList<WorkItemReference>{ref("t1")});
    EXPECT_EQ(lastText(), QStringLiteral("「写周报」已更新。"));
}

TEST_F(EditActionsTest, ANewInstanceIsDatedOnlyWhenTheWordsNameADay)
{
    const QTimeZone york(QByteArrayLiteral("America/New_York"));
    local().setTimeZone(york);
    QList<ConversationCreateInstanceRequest> created;
    host->createInstance = [&](const QUuid&, const ConversationCreateInstanceRequest& request) {
        created.append(request);
        return ConversationCreateInstanceResult{ConversationCreateInstanceResult::Outcome::created(QStringLiteral("new-1"))};
    };
    LocalReplyText::ProposedAction action;
    action.type = QStringLiteral("createInstance");
    action.createTitle = QStringLiteral("写周报");
    const struct {
        const char* text;
        std::optional<QDateTime> at;
    } cases[] = {
        {"下午三点再来一份", std::nullopt},
        {"明天下午三点再来一份", QDateTime(QDate(2025, 1, 7), QTime(15, 0), york)},
        {"明天再来一份", QDateTime(QDate(2025, 1, 7), QTime(0, 0), york)},
    };
    for (const auto& c : cases) {
        actions().edits().applyActionCreateInstance(action, QString::fromUtf8(c.text), session);
        ASSERT_FALSE(created.isEmpty()) << c.text;
        EXPECT_EQ(created.takeLast().scheduledAt, c.at) << c.text;
        EXPECT_EQ(lastText(), QStringLiteral("已照原样再建一项「写周报」，这是一项独立的新任务，不影响原来的任务。"));
    }
    action.createTitle.reset();
    actions().edits().applyActionCreateInstance(action, QStringLiteral("再来一份"), session);
    EXPECT_EQ(lastText(), QStringLiteral("没有创建新任务：请说明要新建的任务标题。"));
    const QList<OperationReceipt> recorded = receipts->receipts(session);
    ASSERT_EQ(recorded.size(), 4);
    EXPECT_EQ(recorded.first().itemID, QStringLiteral("new-1"));
    EXPECT_EQ(recorded.first().status, OperationReceiptStatus::created);
    EXPECT_EQ(recorded.last().status, OperationReceiptStatus::failed);
    EXPECT_EQ(recorded.last().failureReason, QStringLiteral("请说明要新建的任务标题。"));
    EXPECT_EQ(recorded.last().kind, OperationReceipt::Kind::createInstance);
}

} // namespace
} // namespace vesk::test
