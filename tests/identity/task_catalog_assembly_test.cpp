#include "core/identity/task_catalog_assembly.h"
#include "core/base/text_units.h"
#include "core/identity/task_final_synthesis.h"
#include "identity/identity_fixtures.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using P = TaskCatalogProvenance;
using K = TaskHandledDecision::Kind;
using A = TaskReconciliationAction;

using text::u;

using test::identityT0;

TaskCatalogItem item(const char* id, const char* status = "pending", P provenance = P::openPending, const char* detail = "说明")
{
    TaskCatalogItem i;
    i.id = u(id);
    i.title = u("标题") + u(id);
    i.detail = u(detail);
    i.status = u(status);
    i.provenance = provenance;
    i.userEdited = true;
    return i;
}

TEST(TaskCatalogAssemblyTest, FirstOccurrenceWinsInListOrder)
{
    const TaskGroupRecord group(u("g"), u("组"), {u("t1")}, TaskGroupRecord::Source::model, identityT0, identityT0);
    const auto snapshot = TaskCatalogAssembly::snapshot(
        {item("t1"), item("t1", "pending", P::openPending, "第二个"), item("t2", "done")},
        {item("t3", "pending", P::openPending), item("t4", "skipped"), item("t1", "done")},
        {item("t1"), item("t5", "pending", P::openPending)},
        {{u("d1"), u("t3"), u("决定"), K::accepted, identityT0}, {u("d2"), u("t6"), u("完成了"), K::completed, identityT0},
         {u("d3"), u("t7"), u("草稿"), K::draftOnly, identityT0}, {u("d4"), u("t8"), u("跳过了"), K::skipped, identityT0}},
        {group});

    QStringList ids;
    for (const auto& i : snapshot.items)
        ids.append(i.id);
    EXPECT_EQ(ids, (QStringList{u("t1"), u("t2"), u("t3"), u("t4"), u("t5"), u("t6"), u("t8")}));
    EXPECT_EQ(snapshot.items[0], item("t1")); // the first open item, unchanged
    EXPECT_EQ(snapshot.items[2].provenance, P::handledInbox); // inbox status kept, provenance overwritten
    EXPECT_EQ(snapshot.items[2].status, u("pending"));
    EXPECT_EQ(snapshot.items[4].provenance, P::handledTimeline);

    TaskCatalogItem completed;
    completed.id = u("t6");
    completed.title = u("完成了");
    completed.status = u("done");
    completed.provenance = P::handledDecision;
    EXPECT_EQ(snapshot.items[5], completed); // every optional text absent, both flags false
    EXPECT_EQ(snapshot.items[6].status, u("skipped"));
    EXPECT_EQ(snapshot.groups, (QList<TaskGroupRecord>{group}));

    QStringList open;
    for (const auto& i : TaskCatalogAssembly::openItems(snapshot))
        open.append(i.id);
    EXPECT_EQ(open, (QStringList{u("t1")})); // t2 is done, t3 and t5 are pending but handled by provenance

    const auto empty = TaskCatalogAssembly::snapshot({}, {}, {}, {}, {group});
    EXPECT_TRUE(empty.items.isEmpty());
    EXPECT_EQ(empty.groups.size(), 1);
    EXPECT_TRUE(TaskCatalogAssembly::openItems(empty).isEmpty());

    EXPECT_EQ((TaskHandledDecision{u("d"), u("t"), u("x"), K::draftOnly, identityT0}.catalogStatus()), u("pending"));
    EXPECT_EQ(taskHandledDecisionKindFromRaw(u("draftOnly")), K::draftOnly);
    EXPECT_EQ(taskHandledDecisionKindFromRaw(u("DraftOnly")), std::nullopt);
}

TaskReconciliationDecision decision(const char* id, A action, std::optional<QString> group = {}, std::optional<QString> live = {})
{
    TaskReconciliationDecision d;
    d.observationID = u(id);
    d.action = action;
    d.groupID = std::move(group);
    d.carriedLiveID = std::move(live);
    return d;
}

TaskReconciliationReceipt receipt(QList<TaskReconciliationDecision> decisions)
{
    TaskReconciliationReceipt r;
    r.decisions = std::move(decisions);
    return r;
}

QList<TaskObservation> observations(std::initializer_list<const char*> ids)
{
    QList<TaskObservation> out;
    for (const char* id : ids)
        {
        TaskObservation o;
        o.id = u(id);
        o.title = u("t");
        out.append(o);
    }
    return out;
}

TEST(TaskFinalSynthesisTest, AppliedNotifiableAndCarriedGroups)
{
    const auto finalReceipt = receipt({decision("f1", A::add), decision("f2", A::update), decision("f3", A::none),
                                       decision("f4", A::add, std::nullopt, u("l1")), decision("l2", A::related),
                                       decision("f5", A::unsure)});
    EXPECT_TRUE(TaskFinalSynthesis::appliedObservationIDs({}, {}, finalReceipt).isEmpty());
    EXPECT_EQ(TaskFinalSynthesis::appliedObservationIDs({}, observations({"f5", "f1", "f2", "f6"}), finalReceipt),
              (QStringList{u("f5"), u("f1")}));
    EXPECT_EQ(TaskFinalSynthesis::appliedObservationIDs(observations({"l1", "l2", "l1"}), observations({"l2", "f1", "f4"}), finalReceipt),
              (QStringList{u("l1"), u("l2"), u("f1")}));

    EXPECT_EQ(TaskFinalSynthesis::notifiableIDs(finalReceipt, {}), (QSet<QString>{u("f1")}));
    const auto live = receipt({decision("f4", A::add, std::nullopt, u("x")), decision("l9", A::update)});
    EXPECT_EQ(TaskFinalSynthesis::notifiableIDs(finalReceipt, {live}), (QSet<QString>{u("f1"), u("f4")}));

    const auto grouped = receipt({decision("a", A::none, u("G1"), u("live")), decision("b", A::update, u("G2"), u("live")),
                                  decision("c", A::none, u("G3"), u("other"))});
    EXPECT_EQ(TaskFinalSynthesis::carriedGroupID(u("live"), grouped), u("G2"));
    const auto laterWithout = receipt({decision("a", A::none, u("G1"), u("live")), decision("b", A::update, std::nullopt, u("live"))});
    EXPECT_EQ(TaskFinalSynthesis::carriedGroupID(u("live"), laterWithout), u("G1"));
    EXPECT_EQ(TaskFinalSynthesis::carriedGroupID(u("Live"), grouped), std::nullopt);
    EXPECT_EQ(TaskFinalSynthesis::carriedGroupID(u("none"), grouped), std::nullopt);
}

} // namespace
} // namespace vesk
