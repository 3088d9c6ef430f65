#include "core/dispatch/task_lifecycle_service.h"

#include "core/identity/task_merge_ledger.h"
#include "support/test_helpers.h"

#include <QHash>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace vesk {
namespace {

const QTimeZone kShanghai("Asia/Shanghai");

// Plan items by id; every change is recorded.
class FakeLifecycleStore : public TaskLifecycleStoring {
public:
    QHash<QString, TaskLifecycleItem> items;
    QSet<QString> refusing;
    QStringList changes;

    std::optional<TaskLifecycleItem> lifecycleItem(const QString& id) override
    {
        const auto it = items.constFind(id);
        return it == items.constEnd() ? std::nullopt : std::optional<TaskLifecycleItem>(*it);
    }
    OperationState operationState(const QString& id) override
    {
        const auto it = items.constFind(id);
        if (it == items.constEnd())
            return OperationState::absent();
        return OperationState{true, {{QStringLiteral("title"), it->title}, {QStringLiteral("done"), it->isDone}}};
    }
    bool softDelete(const QString& id) override
    {
        changes.append(QStringLiteral("delete ") + id);
        return !refusing.contains(id) && items.remove(id) > 0;
    }
    bool markDone(const QString& id) override
    {
        changes.append(QStringLiteral("done ") + id);
        if (refusing.contains(id) || !items.contains(id))
            return false;
        items[id].isDone = true;
        return true;
    }
};

class TaskLifecycleServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ledger = std::make_shared<TaskMergeLedger>(dir.filePath(TaskMergeLedger::fileName));
        ledger->record(QStringLiteral("old"), QStringLiteral("t1"), QStringLiteral("adopt"), std::nullopt, std::nullopt, monday);
        TaskMergeLedger::setShared(ledger);
        store.items = {
            {QStringLiteral("t1"), {QStringLiteral("t1"), QStringLiteral("写周报"), std::nullopt, monday, false, false}},
            {QStringLiteral("t2"), {QStringLiteral("t2"), QStringLiteral("已完成"), std::nullopt, monday, true, false}},
            {QStringLiteral("cal"), {QStringLiteral("cal"), QStringLiteral("周会"), std::nullopt, monday, false, true}},
            {QStringLiteral("stuck"), {QStringLiteral("stuck"), QStringLiteral("卡住"), std::nullopt, monday, false, false}},
        };
        store.refusing = {QStringLiteral("stuck")};
    }
    void TearDown() override { TaskMergeLedger::setShared(nullptr); }

    ConversationToolResult run(const char* name, const char* arguments)
    {
        return TaskLifecycleService::execute(ConversationToolCall{QStringLiteral("c"), QString::fromLatin1(name),
                                                                  ConversationJSON::fromJsonText(QByteArray(arguments)),
                                                                  QUuid(), ConversationToolOrigin::model},
                                             store);
    }

    test::TempDir dir;
    std::shared_ptr<TaskMergeLedger> ledger;
    FakeLifecycleStore store;
    const QDateTime monday = QDateTime(QDate(2025, 3, 3), QTime(1, 0), Qt::UTC); // 09:00 in Shanghai
};

} // namespace

TEST_F(TaskLifecycleServiceTest, WholeCallRefusals)
{
    const QString scope = QStringLiteral("的任务；请先 query_tasks，或用 refs / resultSetID / messageID / useSelection 指明范围");
    EXPECT_EQ(run("delete_tasks", "{}").failureReason, QStringLiteral("没有指定要删除") + scope);
    EXPECT_EQ(run("complete_tasks", R"({"refs":"t1"})").failureReason, QStringLiteral("没有指定要标为完成") + scope);
    EXPECT_EQ(run("delete_tasks", "[1]").failureReason, QStringLiteral("参数无法解析"));
    EXPECT_EQ(run("delete_tasks", "3"), ConversationToolResult::failed(QStringLiteral("c"), QStringLiteral("参数无法解析")));
    EXPECT_EQ(run("query_tasks", "{}").failureReason, QStringLiteral("没有名为 query_tasks 的工具"));
    EXPECT_TRUE(store.changes.isEmpty());
}

TEST_F(TaskLifecycleServiceTest, PerReferenceOutcomesInOrder)
{
    const ConversationToolResult deleted = run("delete_tasks", R"({"refs":[
        {"source":"timeline","id":"old"},{"source":"timeline","id":"t1"},
        {"source":"suggestion","id":"s"},{"source":"sessionDraft","id":"d"},{"source":"execution","id":"e"},
        {"source":"timeline","id":"cal"},{"source":"timeline","id":"missing"},{"source":"timeline","id":""},
        {"source":"timeline","id":"stuck"},{"source":"timeline","id":"t2"}]})");
    // "old" was absorbed into t1: the two references act once, under the resolved id.
    const QStringList reasons{
        QString(),
        QStringLiteral("这是建议，不是日程里的任务；不想要它请说“忽略”，删除只用于已经在日程上的任务"),
        QStringLiteral("这是对话里的草案，不是日程里的任务，不能删除"),
        QStringLiteral("执行记录不能删除"),
        QStringLiteral("这是外部日历同步来的日程，在这里删除后下次同步会回来；请到原日历里删除"),
        QStringLiteral("任务不存在或已删除"),
        QStringLiteral("任务不存在或已删除"),
        QStringLiteral("没能删除，任务没有改动"),
        QString(),
    };
    ASSERT_EQ(deleted.items.size(), reasons.size());
    for (qsizetype i = 0; i < reasons.size(); ++i)
        EXPECT_EQ(deleted.items.at(i).reason.value_or(QString()), reasons.at(i)) << i;
    EXPECT_EQ(deleted.status, ConversationToolStatus::partial);
    EXPECT_EQ(deleted.items.at(0).code, QStringLiteral("deleted"));
    EXPECT_EQ(deleted.items.at(0).entityID, QStringLiteral("t1"));
    EXPECT_EQ(deleted.items.at(0).ref->id, QStringLiteral("old")); // the reference as it came in
    EXPECT_EQ(deleted.items.at(0).effect->kind, QStringLiteral("delete"));
    EXPECT_EQ(deleted.items.at(0).effect->title, QStringLiteral("写周报"));
    EXPECT_FALSE(deleted.items.at(0).effect->changes.at(0).after.exists);
    EXPECT_EQ(deleted.items.at(8).code, QStringLiteral("deleted")); // a done item can still be deleted
    EXPECT_EQ(deleted.entityRefs.size(), 2);
    EXPECT_EQ(store.changes, (QStringList{QStringLiteral("delete t1"), QStringLiteral("delete stuck"), QStringLiteral("delete t2")}));

    const ConversationToolResult completed = run("complete_tasks", R"({"refs":[
        {"source":"timeline","id":"cal"},{"source":"suggestion","id":"s"}]})");
    EXPECT_EQ(completed.items.at(0).code, QStringLiteral("completed")); // a calendar item can be completed
    EXPECT_EQ(completed.items.at(0).effect->kind, QStringLiteral("complete"));
    EXPECT_EQ(completed.items.at(1).reason, QStringLiteral("这是建议，还不是任务；先采纳它，做完之后再标为完成"));
    EXPECT_EQ(completed.entityRefs.size(), 1);
    const ConversationToolResult again = run("complete_tasks", R"({"refs":[{"source":"timeline","id":"cal"}]})");
    EXPECT_EQ(again.status, ConversationToolStatus::ok);
    EXPECT_EQ(again.items.at(0).code, QStringLiteral("already_done"));
    EXPECT_EQ(again.items.at(0).entityID, QStringLiteral("cal"));
    EXPECT_FALSE(again.items.at(0).effect);
}

TEST_F(TaskLifecycleServiceTest, StaleReadsAreConflictsBeforeAnythingElse)
{
    store.items[QStringLiteral("t2")].title = QStringLiteral("改过的标题");
    // The expectation belongs to the reference as given; the done check comes after the stale check.
    const ConversationToolResult result = run("complete_tasks", R"({"refs":[{"source":"timeline","id":"t2"}],
        "expected":[{"ref":{"source":"timeline","id":"t2"},"title":"已完成"}]})");
    EXPECT_EQ(result.status, ConversationToolStatus::failed);
    const QString fact = QStringLiteral("读取后标题已被改为「改过的标题」（读取时为「已完成」），本次没有标为完成");
    EXPECT_EQ(result.items.at(0).code, QStringLiteral("conflict"));
    EXPECT_EQ(result.items.at(0).reason, QStringLiteral("任务发生冲突：") + fact);
    EXPECT_EQ(result.items.at(0).latestFact, fact);

    const TaskLifecycleItem item{QStringLiteral("t1"), QStringLiteral("T"), std::nullopt, monday, false, false};
    const WorkItemReference ref{WorkItemReference::Source::timeline, QStringLiteral("t1")};
    const auto stale = [&](const ConversationEditExpectation& expected) {
        return TaskLifecycleService::staleFact(item, expected, QStringLiteral("删除"), kShanghai);
    };
    EXPECT_FALSE(stale({ref, QStringLiteral("T"), QString(), monday.addMSecs(999)}));
    EXPECT_EQ(stale({ref, std::nullopt, QStringLiteral("旧说明"), std::nullopt}),
              QStringLiteral("读取后说明已被改为「」，本次没有删除"));
    EXPECT_EQ(stale({ref, std::nullopt, std::nullopt, monday.addSecs(-3600)}),
              QStringLiteral("读取后时间已被改为 3月3日 09:00（读取时为 3月3日 08:00），本次没有删除"));
    EXPECT_FALSE(stale({ref, std::nullopt, std::nullopt, std::nullopt}));

    // An unreadable "expected" is no expectation; the item is acted on.
    EXPECT_EQ(run("delete_tasks", R"({"refs":[{"source":"timeline","id":"t1"}],"expected":"x"})").status,
              ConversationToolStatus::ok);
}

} // namespace vesk
