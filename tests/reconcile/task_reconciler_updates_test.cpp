#include "core/reconcile/task_reconciler.h"

#include "reconcile/reconcile_test_support.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::t0;
using test::u;
using Kind = TaskReconciler::UpdateOutcome::Kind;
using Opt = std::optional<QString>;
using OptList = std::optional<QStringList>;

const QString nothingNew = u("纯改写/重复观察：没有新增信息，不刷新活动时间");
const QString dropsCriteria = u("补丁会删掉旧完成标准：旧项必须全部保留，整条不落盘");

using test::list;

TaskObservation incoming(Opt detail, Opt deliverable = {}, OptList criteria = {})
{
    auto o = test::observation("o1", "整理报表");
    o.detail = detail;
    o.deliverable = deliverable;
    o.acceptanceCriteria = criteria;
    return o;
}

TaskCatalogItem current(Opt detail, Opt deliverable = {}, OptList criteria = {})
{
    auto t = test::item("t1", "整理报表");
    t.detail = detail;
    t.deliverable = deliverable;
    t.acceptanceCriteria = criteria;
    t.lastActivityAt = t0.addSecs(-3600);
    return t;
}

TEST(TaskReconcilerUpdatesTest, Patches)
{
    struct Case {
        const char* name;
        TaskObservation o;
        TaskCatalogItem t;
        Kind kind;
        QString reason = {};
        TaskUpdatePatch::Body after = {};
        QStringList added = {};
    };
    const QDateTime now = t0;
    const Case cases[] = {
        {"word for word", incoming(u("整理报表")), current(u("整理报表")), Kind::none, nothingNew},
        {"a rewording adds nothing", incoming(u("把报表整理好")), current(u("整理报表")), Kind::none, nothingNew},
        {"surrounding spaces only", incoming(u("  整理报表 \n")), current(u("整理报表")), Kind::none, nothingNew},
        {"only a beginning of the old text", incoming(u("整理")), current(u("整理报表")), Kind::none, nothingNew},
        {"an extension", incoming(u(" 整理报表并发给财务 ")), current(u("整理报表")), Kind::update, {},
         {u("整理报表并发给财务"), {}, {}, now}},
        {"a detail where there was none", incoming(u("发给财务")), current({}), Kind::update, {}, {u("发给财务"), {}, {}, now}},
        {"once something is new, a non-blank rewording is taken too", incoming(u("整理好的报表"), u("报表 PDF 版")),
         current(u("整理报表"), u("报表")), Kind::update, {}, {u("整理好的报表"), u("报表 PDF 版"), {}, now}},
        {"criteria that drop an old one", incoming({}, {}, list({"B", "C"})), current({}, {}, list({"A", "B"})), Kind::unsure,
         dropsCriteria},
        {"criteria that keep every old one", incoming({}, {}, list({"B", "A", "C"})), current({}, {}, list({"A", "B"})),
         Kind::update, {}, {{}, {}, list({"A", "B", "C"}), now}, list({"C"})},
        {"a repeated criterion is added once", incoming({}, {}, list({"A", "C", "C"})), current({}, {}, list({"A"})),
         Kind::update, {}, {{}, {}, list({"A", "C"}), now}, list({"C"})},
        {"present but empty criteria against criteria", incoming({}, {}, QStringList{}), current({}, {}, list({"A"})),
         Kind::unsure, dropsCriteria},
        {"present but empty criteria against none", incoming({}, {}, QStringList{}), current({}), Kind::none, nothingNew},
        {"stored empty criteria, nothing new", incoming({}), current({}, {}, QStringList{}), Kind::none, nothingNew},
        {"stored empty criteria, new detail: after has no criteria", incoming(u("新说明")), current({}, {}, QStringList{}),
         Kind::update, {}, {u("新说明"), {}, {}, now}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = TaskReconciler::makeUpdatePatch(c.o, c.t, now);
        EXPECT_EQ(outcome.kind, c.kind);
        if (c.kind != Kind::update) {
            EXPECT_EQ(outcome.reason, c.reason);
            EXPECT_FALSE(outcome.patch);
            continue;
        }
        ASSERT_TRUE(outcome.patch);
        EXPECT_EQ(outcome.patch->observationID, u("o1"));
        EXPECT_EQ(outcome.patch->targetID, u("t1"));
        EXPECT_EQ(outcome.patch->before, c.t.body()); // exactly as stored, empty criteria included
        EXPECT_EQ(outcome.patch->after, c.after);
        EXPECT_EQ(outcome.patch->addedAcceptanceCriteria, c.added);
        EXPECT_EQ(outcome.patch->appliedAt, now);
    }
}

TEST(TaskReconcilerUpdatesTest, BodiesInConflict)
{
    EXPECT_TRUE(TaskReconciler::updateBodiesConflict(incoming(u("A")), current(u("B"))));
    EXPECT_TRUE(TaskReconciler::updateBodiesConflict(incoming({}, u("PDF")), current({}, u("Word"))));
    EXPECT_TRUE(TaskReconciler::updateBodiesConflict(incoming({}, {}, QStringList{}), current({}, {}, list({"A"}))));
    EXPECT_FALSE(TaskReconciler::updateBodiesConflict(incoming(u(" A ")), current(u("A"))));
    EXPECT_FALSE(TaskReconciler::updateBodiesConflict(incoming(u("A")), current(u("  "))));
    EXPECT_FALSE(TaskReconciler::updateBodiesConflict(incoming({}), current({}, {}, list({"A"}))));
}

TEST(TaskReconcilerUpdatesTest, Revalidation)
{
    using Outcome = TaskUpdateRevalidation::Outcome;
    const auto target = current(u("整理报表"), {}, list({"A", "B"}));
    const auto patch = *TaskReconciler::makeUpdatePatch(incoming(u("整理报表并发给财务"), {}, list({"A", "B", "C"})), target, t0).patch;
    const QDateTime later = t0.addSecs(600);

    // Unchanged target: the stored patch as it is.
    const auto unchanged = TaskReconciler::revalidate(patch, target, u("live:S1:w3"), later);
    EXPECT_EQ(unchanged, (TaskUpdateRevalidation{Outcome::applied, patch, u("目标正文仍是补丁应用前的样子"), std::nullopt}));

    auto edited = target;
    edited.userEdited = true;
    EXPECT_EQ(TaskReconciler::revalidate(patch, edited, {}, later).reason, u("目标正文已被用户手改：不覆盖，只记录来源"));
    EXPECT_EQ(TaskReconciler::revalidate(patch, edited, {}, later).outcome, Outcome::none);
    auto adopted = target;
    adopted.status = u("adopted");
    EXPECT_EQ(TaskReconciler::revalidate(patch, adopted, {}, later).reason, u("目标已不是待确认（adopted）：只记录来源，不改正文"));
    auto handledPending = target;
    handledPending.provenance = TaskCatalogProvenance::handledInbox;
    EXPECT_EQ(TaskReconciler::revalidate(patch, handledPending, {}, later).reason,
              u("目标已不是待确认（pending）：只记录来源，不改正文"));

    // Already applied: the rebuilt patch brings nothing.
    const auto applied = *target.applying(patch);
    const auto again = TaskReconciler::revalidate(patch, applied, {}, later);
    EXPECT_EQ(again, (TaskUpdateRevalidation{Outcome::none, std::nullopt, u("目标已变化：") + nothingNew, std::nullopt}));

    // The target changed in a way the patch still extends: a new patch against the current body.
    auto touched = target;
    touched.lastActivityAt = t0.addSecs(-10);
    const auto renewed = TaskReconciler::revalidate(patch, touched, {}, later);
    EXPECT_EQ(renewed.outcome, Outcome::applied);
    EXPECT_EQ(renewed.reason, u("目标已变化：按当前正文重新判定后生成新补丁（不应用旧补丁）"));
    EXPECT_EQ(renewed.patch->before, touched.body());
    EXPECT_EQ(renewed.patch->after.lastActivityAt, later);

    // The target gained a criterion the patch does not hold: not safe, a suspected duplicate.
    auto grown = target;
    grown.acceptanceCriteria = list({"A", "B", "D"});
    const auto unsafe = TaskReconciler::revalidate(patch, grown, u("live:S1:w3"), later);
    EXPECT_EQ(unsafe.outcome, Outcome::unsure);
    EXPECT_EQ(unsafe.reason, u("目标已变化，旧补丁会覆盖新内容：") + dropsCriteria);
    EXPECT_FALSE(unsafe.patch);
    ASSERT_TRUE(unsafe.suspect);
    EXPECT_EQ(*unsafe.suspect, SuspectedRelation(u("o1"), u("t1"), u("整理报表"), u("目标已变化，旧补丁不再安全：") + dropsCriteria,
                                                 later, u("live:S1:w3"), std::nullopt));
    EXPECT_TRUE(unsafe.suspect->id.startsWith(u("suspect:")));
}

} // namespace
} // namespace vesk
