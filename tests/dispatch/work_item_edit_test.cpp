#include "core/dispatch/work_item_action_coordinator.h"

#include "core/segmentation/app_colors.h"
#include "core/sessions/session_store.h"
#include "timeline/timeline_fixtures.h"

#include <QThreadPool>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::at;
using test::planItem;
using EditOutcome = ConversationEditResult::Outcome;
using Source = WorkItemReference::Source;
using Field = ConversationEditField;
namespace W = WorkItemActionCoordinator;

Field titleField(const char* text)
{
    return Field{Field::Title{QString::fromUtf8(text)}};
}
Field detailField(const char* text)
{
    return Field{Field::Detail{QString::fromUtf8(text)}};
}
Field timeField(const QDateTime& at)
{
    return Field{Field::ScheduledAt{at}};
}

class WorkItemEditTest : public test::TimelineStoreFixture {
protected:
    void SetUp() override
    {
        TimelineStoreFixture::SetUp();
        TimelineItem edited = planItem("mine", at(1, 10));
        edited.detail = QStringLiteral("我写的说明");
        edited.contentIsUserEdited = true;
        edited.timeIsUserSpecified = true;
        writePlan({{planItem("a", at(0, 14))}, {edited}, {}, {}, {}, {}, {}});
        plan = makeStore();
        pool.setMaxThreadCount(2);
        SessionStore::Dependencies deps;
        deps.dataDirectory = dir.path();
        deps.clock = &clock;
        deps.ledger = ledger;
        deps.pool = &pool;
        deps.colors = &colors;
        deps.moveToTrash = [](const QString&, QString*) { return false; };
        sessions = std::make_unique<SessionStore>(deps);
        ASSERT_TRUE(test::spinUntil([&] { return sessions->decisionCacheComplete(); }));
        draft.id = QUuid::createUuid();
        draft.title = QStringLiteral("草案");
        draft.detail = QStringLiteral("细节");
    }
    void TearDown() override
    {
        sessions.reset();
        plan.reset();
        pool.waitForDone();
        TimelineStoreFixture::TearDown();
    }
    QList<EditOutcome> edit(const QList<WorkItemReference>& refs, const QList<Field>& fields, bool overwrite = false,
                        std::optional<QList<ConversationEditExpectation>> expected = std::nullopt)
    {
        ConversationEditRequest request;
        request.refs = refs;
        request.fields = fields;
        request.allowOverwriteUserEdits = overwrite;
        request.expected = std::move(expected);
        QList<EditOutcome> out;
        const auto results = W::edit(request, *plan, *sessions,
                                     [this](const QUuid& id, const std::function<void(ConversationDraftTask&)>& mutate) {
                                         if (id != draft.id)
                                             return;
                                         ++draftWrites;
                                         mutate(draft);
                                     },
                                     test::shanghai);
        for (qsizetype i = 0; i < results.size(); ++i) {
            EXPECT_EQ(results.at(i).ref, refs.at(i));
            out.append(results.at(i).outcome);
        }
        return out;
    }
    static PendingAction card(const char* id, bool userEdited = false)
    {
        PendingAction c;
        c.id = QString::fromUtf8(id);
        c.title = QStringLiteral("建议");
        c.detail = QStringLiteral("原说明");
        c.status = ActionStatus::pending;
        c.userEdited = userEdited;
        return c;
    }

    std::unique_ptr<TimelineStore> plan;
    QThreadPool pool;
    AppColors colors;
    std::unique_ptr<SessionStore> sessions;
    ConversationDraftTask draft;
    int draftWrites = 0;
};

TEST_F(WorkItemEditTest, PlanItemsKeepNewerAndHandMadeValues)
{
    EXPECT_TRUE(edit({}, {titleField("x")}).isEmpty());
    // A merged reference edits the survivor; its expectation is looked up under the reference.
    ledger->record("old", "a", "test", std::nullopt, std::nullopt, clock.now());
    const WorkItemReference merged{Source::timeline, "old"};
    ConversationEditExpectation expected{merged, std::nullopt, std::nullopt, at(0, 14).addMSecs(400)};
    EXPECT_EQ(edit({merged}, {titleField("Task a"), timeField(at(2, 9))}, false, QList{expected}),
              QList<EditOutcome>{EditOutcome::updated("a")});
    const TimelineItem moved = *plan->workItem("a");
    EXPECT_EQ(moved.scheduledDate, at(2, 9));
    EXPECT_TRUE(moved.isContentUserEdited());
    EXPECT_TRUE(moved.isTimeUserSpecified());

    const WorkItemReference mine{Source::timeline, "mine"};
    EXPECT_EQ(edit({mine}, {detailField("")}).first(), EditOutcome::conflict("说明已被手动修改为「我写的说明」"));
    expected = {mine, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(edit({mine}, {detailField("新")}, true, QList{expected}).first(),
              EditOutcome::conflict("读取后说明已被改为「我写的说明」，本次没有覆盖"));
    EXPECT_EQ(edit({mine}, {timeField(at(40, 9))}, true).first(), EditOutcome::failed("目标日期不在可安排范围内"));
    EXPECT_EQ(plan->workItem("mine")->scheduledDate, at(1, 10));
    EXPECT_EQ(edit({mine}, {Field{Field::ExecutorMe{}}}).first(),
              EditOutcome::failed("日程任务还没有执行目标的记录位置，可在派发核对时选择"));
    EXPECT_EQ(edit({WorkItemReference{Source::timeline, "none"}, mine}, {detailField("")}, true),
              (QList<EditOutcome>{EditOutcome::failed("任务不存在或已删除"), EditOutcome::updated("mine")}));
    EXPECT_FALSE(plan->workItem("mine")->detail.has_value());
    EXPECT_EQ(edit({WorkItemReference{Source::execution, "r"}}, {}).first(), EditOutcome::failed("执行记录不支持编辑"));
}

TEST_F(WorkItemEditTest, SuggestionCardsTakeUserEditsOnlyWhenAllowed)
{
    sessions->setCurrentPendingActions({card("free"), card("guarded", true)});
    const WorkItemReference free{Source::suggestion, "free"};
    const WorkItemReference guarded{Source::suggestion, "guarded"};
    EXPECT_EQ(edit({free}, {}).first(), EditOutcome::failed("内容没有变化或任务已处理"));
    EXPECT_EQ(edit({free}, {titleField("新标题"), detailField("")}).first(), EditOutcome::updated("free"));
    EXPECT_EQ(edit({guarded}, {titleField("建议"), titleField("改掉")}).first(),
              EditOutcome::conflict("待确认标题已被手动修改为「建议」"));
    EXPECT_EQ(edit({guarded}, {titleField("改掉"), titleField("再改")}).first(),
              EditOutcome::conflict("待确认标题已被手动修改为「建议」"));
    EXPECT_EQ(edit({guarded}, {titleField("建议")}).first(), EditOutcome::failed("内容没有变化或任务已处理"));
    EXPECT_EQ(edit({guarded}, {detailField("新说明")}, true).first(), EditOutcome::updated("guarded"));
    EXPECT_EQ(edit({free}, {timeField(at(1, 9))}).first(), EditOutcome::failed("待确认任务还没有进日程，先“加入日历”再改时间"));
    EXPECT_EQ(edit({WorkItemReference{Source::suggestion, "none"}}, {titleField("x")}).first(),
              EditOutcome::failed("待确认任务不存在或已处理"));
    const ConversationEditExpectation stale{free, QStringLiteral("旧的"), std::nullopt, std::nullopt};
    EXPECT_TRUE(edit({free}, {titleField("x")}, false, QList{stale}).first().payload.startsWith("读取后标题已被改为「新标题」"));
}

TEST_F(WorkItemEditTest, DraftsAreSetThroughTheEngine)
{
    const WorkItemReference ref{Source::sessionDraft, draft.id.toString(QUuid::WithoutBraces)};
    EXPECT_EQ(edit({ref}, {titleField("改名"), Field{Field::ExecutorAgent{QStringLiteral("QoderWork")}}, timeField(at(2, 8))}),
              QList<EditOutcome>{EditOutcome::updated(ref.id)});
    EXPECT_EQ(draft.title, QStringLiteral("改名"));
    EXPECT_EQ(draft.executor, ConversationDraftTask::Executor::agent);
    EXPECT_EQ(draft.agentName, QStringLiteral("QoderWork"));
    EXPECT_EQ(draft.scheduledAt, at(2, 8));
    const ConversationEditExpectation stale{ref, std::nullopt, QStringLiteral("别的"), std::nullopt};
    EXPECT_EQ(edit({ref}, {detailField("")}, false, QList{stale}).first(),
              EditOutcome::conflict("读取后说明已被改为「细节」，本次没有覆盖"));
    EXPECT_EQ(draft.detail, QStringLiteral("细节"));
    EXPECT_EQ(edit({ref}, {Field{Field::ExecutorMe{}}, detailField("")}).first(), EditOutcome::updated(ref.id));
    EXPECT_FALSE(draft.agentName.has_value());
    EXPECT_EQ(draft.detail, QString());
    EXPECT_EQ(edit({WorkItemReference{Source::sessionDraft, "x"}}, {}).first(), EditOutcome::failed("草案引用无效"));
    EXPECT_EQ(edit({WorkItemReference{Source::sessionDraft, QUuid::createUuid().toString()}}, {}).first(),
              EditOutcome::failed("草案不存在或已处理"));
}

} // namespace
} // namespace vesk
