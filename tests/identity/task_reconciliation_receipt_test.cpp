#include "core/identity/task_reconciliation_receipt.h"

#include "core/base/json.h"
#include "core/base/text_units.h"
#include "identity/identity_fixtures.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using A = TaskReconciliationAction;
using B = TaskReconciliationBasis;

using text::u;

using test::identityT0;

TaskReconciliationDecision fullDecision(const char* id, A action, std::optional<QString> group = {}, std::optional<QString> live = {})
{
    TaskReconciliationDecision d;
    d.observationID = u(id);
    d.sourceRef = u("final:S1");
    d.action = action;
    d.groupID = std::move(group);
    d.reason = u("理由");
    d.basis = B::local;
    d.relatedCandidateIDs = {u("c1")};
    d.sharedTokens = {u("周报")};
    d.carriedLiveID = std::move(live);
    return d;
}

TaskUpdatePatch patchFor(const char* target)
{
    return TaskUpdatePatch{u("o"), u(target), {}, {u("说明"), {}, {}, identityT0}, {}, identityT0};
}

TaskReconciliationReceipt fullReceipt(QList<TaskReconciliationDecision> decisions)
{
    TaskReconciliationReceipt r;
    r.receiptKey = u("receipt:0123456789abcdef");
    r.batchID = u("final:S1");
    r.sourceKey = u("final:S1");
    r.contentFingerprint = QString(64, QLatin1Char('f'));
    r.createdAt = identityT0;
    r.decisions = std::move(decisions);
    r.judgedObservationIDs = {u("a"), u("b")};
    return r;
}

TEST(TaskReconciliationDecisionTest, CarryingAndJson)
{
    auto withTarget = fullDecision("o1", A::update);
    withTarget.targetID = u("t1");
    EXPECT_EQ(withTarget.carrying(u("live1")).targetID, u("t1"));
    EXPECT_EQ(withTarget.carrying(u("live1")).carriedLiveID, u("live1"));
    const auto noTarget = fullDecision("o1", A::add).carrying(u("live1"));
    EXPECT_EQ(noTarget.targetID, u("live1"));
    EXPECT_EQ(noTarget.carriedLiveID, u("live1"));
    EXPECT_EQ(noTarget.reason, u("理由"));

    const auto decode = [](const QByteArray& text) {
        return TaskReconciliationDecision::fromJson(QJsonDocument::fromJson(text).object(), DateEncoding::iso8601);
    };
    const auto minimal = decode(R"({"observationID":"o","sourceRef":"s","action":"none","targetID":null,"reason":"r","basis":"model"})");
    EXPECT_TRUE(minimal.relatedCandidateIDs.isEmpty());
    EXPECT_EQ(minimal.targetID, std::nullopt);
    const QJsonObject written = minimal.toJson(DateEncoding::iso8601);
    EXPECT_TRUE(written.value(u("relatedCandidateIDs")).isArray());
    EXPECT_TRUE(written.value(u("sharedTokens")).isArray());
    EXPECT_FALSE(written.contains(u("targetID")));
    for (const char* bad : {R"({"observationID":"o","sourceRef":"s","action":"Add","reason":"r","basis":"model"})",
                            R"({"observationID":"o","sourceRef":"s","action":"add","reason":"r","basis":"judge"})",
                            R"({"observationID":"o","sourceRef":"s","action":"add","basis":"model"})",
                            R"({"observationID":"o","sourceRef":"s","action":"add","reason":"r","basis":"model","contentPatch":{"targetID":"t"}})"})
        EXPECT_THROW(decode(bad), DecodeError) << bad;

    auto withPatch = fullDecision("o2", A::update);
    withPatch.contentPatch = patchFor("t1");
    EXPECT_EQ(TaskReconciliationDecision::fromJson(withPatch.toJson(DateEncoding::iso8601), DateEncoding::iso8601), withPatch);
    auto reordered = withPatch;
    reordered.sharedTokens = {u("b"), u("a")};
    withPatch.sharedTokens = {u("a"), u("b")};
    EXPECT_NE(reordered, withPatch);
}

TEST(TaskReconciliationReceiptTest, DerivedSets)
{
    auto update = fullDecision("u", A::update, u("g2"));
    update.contentPatch = patchFor("t1");
    auto carriedNone = fullDecision("n", A::none, std::nullopt, u("live-n"));
    carriedNone.contentPatch = patchFor("t2");
    const auto r = fullReceipt({fullDecision("a", A::add, u("g1")), fullDecision("c", A::add, std::nullopt, u("live-c")), update,
                            fullDecision("rel", A::related, u("g2")), fullDecision("uns", A::unsure, u("g1")), carriedNone,
                            fullDecision("rc", A::related, std::nullopt, u("live-r"))});
    EXPECT_EQ(r.retainedObservationIDs(), (QSet<QString>{u("a"), u("rel"), u("uns")}));
    EXPECT_EQ(r.finalNotificationObservationIDs(), (QStringList{u("a")}));
    EXPECT_EQ(r.notifications(), (QStringList{u("a"), u("c")}));
    EXPECT_EQ(r.newlyAddedIDs(), r.notifications());
    EXPECT_EQ(r.relatedGroupIDs(), (QStringList{u("g1"), u("g2")}));
    EXPECT_EQ(r.carriedLiveIDs(), (QSet<QString>{u("live-c"), u("live-n"), u("live-r")}));
    EXPECT_EQ(r.updates(), (QList<TaskUpdatePatch>{patchFor("t1"), patchFor("t2")}));
    EXPECT_TRUE(r.isPersisted());
}

TEST(TaskReconciliationReceiptTest, DegradedForm)
{
    auto update = fullDecision("u", A::update, u("g2"));
    update.contentPatch = patchFor("t1");
    update.targetID = u("t1");
    auto original = fullReceipt({fullDecision("a", A::add, u("g1")), update, fullDecision("c", A::none, std::nullopt, u("live"))});
    original.groups = {TaskGroupRecord(u("g1"), u("组"), {u("a")}, TaskGroupRecord::Source::model, identityT0, identityT0)};
    original.groupsBefore = original.groups;
    original.suspectedRelations = {SuspectedRelation(u("a"), u("t9"), u("标题"), u("像"), identityT0, u("final:S1"), std::nullopt)};
    original.sourceLinks = {{u("a"), u("final:S1"), std::nullopt, u("g1"), A::add}};
    const auto copy = original;

    const auto degraded = original.degradedForPersistenceFailure(u("磁盘已满"));
    EXPECT_EQ(original, copy);
    EXPECT_FALSE(degraded.isPersisted());
    EXPECT_EQ(degraded.persistenceError, u("磁盘已满"));
    EXPECT_EQ(degraded.receiptKey, original.receiptKey);
    EXPECT_EQ(degraded.contentFingerprint, original.contentFingerprint);
    EXPECT_EQ(degraded.createdAt, identityT0);
    EXPECT_EQ(degraded.judgedObservationIDs, original.judgedObservationIDs);
    EXPECT_TRUE(degraded.groups.isEmpty());
    EXPECT_TRUE(degraded.groupsBefore.isEmpty());
    EXPECT_TRUE(degraded.suspectedRelations.isEmpty());
    EXPECT_TRUE(degraded.updates().isEmpty());
    EXPECT_TRUE(degraded.relatedGroupIDs().isEmpty());
    EXPECT_TRUE(degraded.carriedLiveIDs().isEmpty());
    EXPECT_TRUE(degraded.notifications().isEmpty());
    EXPECT_EQ(degraded.retainedObservationIDs(), (QSet<QString>{u("a"), u("u"), u("c")}));
    ASSERT_EQ(degraded.decisions.size(), 3);
    for (const auto& d : degraded.decisions) {
        EXPECT_EQ(d.action, A::unsure);
        EXPECT_EQ(d.basis, B::failure);
        EXPECT_EQ(d.reason, u("身份事实保存失败（磁盘已满）：保留独立建议，未应用任何合并、归组或补全"));
        EXPECT_EQ(d.targetID, std::nullopt);
        EXPECT_EQ(d.groupID, std::nullopt);
        EXPECT_TRUE(d.relatedCandidateIDs.isEmpty());
        EXPECT_EQ(d.sharedTokens, (QStringList{u("周报")}));
        EXPECT_EQ(d.contentPatch, std::nullopt);
        EXPECT_EQ(d.carriedLiveID, std::nullopt);
    }
    EXPECT_EQ(degraded.sourceLinks,
              (QList<TaskObservationSourceLink>{{u("a"), u("final:S1"), std::nullopt, std::nullopt, A::unsure},
                                                {u("u"), u("final:S1"), std::nullopt, std::nullopt, A::unsure},
                                                {u("c"), u("final:S1"), std::nullopt, std::nullopt, A::unsure}}));

    const auto empty = fullReceipt({}).degradedForPersistenceFailure(u("x"));
    EXPECT_TRUE(empty.decisions.isEmpty());
    EXPECT_TRUE(empty.sourceLinks.isEmpty());
    EXPECT_EQ(empty.judgedObservationIDs, (QStringList{u("a"), u("b")}));
    EXPECT_NE(empty, fullReceipt({}).degradedForPersistenceFailure(u("y")));
}

TEST(TaskReconciliationReceiptTest, Json)
{
    auto update = fullDecision("u", A::update, u("g1"));
    update.contentPatch = patchFor("t1");
    auto full = fullReceipt({fullDecision("a", A::add, u("g1")), update});
    full.groups = {TaskGroupRecord(u("g1"), u("组"), {u("a"), u("t1")}, TaskGroupRecord::Source::model, identityT0, identityT0)};
    full.sourceLinks = {{u("a"), u("final:S1"), std::nullopt, u("g1"), A::add}};
    full.suspectedRelations = {SuspectedRelation(u("a"), u("t9"), u("标题"), u("像"), identityT0, u("final:S1"), std::nullopt)};
    EXPECT_EQ(TaskReconciliationReceipt::fromJson(full.toJson(DateEncoding::iso8601), DateEncoding::iso8601), full);

    QJsonObject minimal = fullReceipt({}).toJson(DateEncoding::iso8601);
    minimal.remove(u("suspectedRelations"));
    minimal.remove(u("groupsBefore"));
    const auto decoded = TaskReconciliationReceipt::fromJson(minimal, DateEncoding::iso8601);
    EXPECT_TRUE(decoded.suspectedRelations.isEmpty());
    EXPECT_EQ(decoded.persistenceError, std::nullopt);
    const QJsonObject again = decoded.toJson(DateEncoding::iso8601);
    EXPECT_TRUE(again.value(u("suspectedRelations")).isArray());
    EXPECT_TRUE(again.value(u("groupsBefore")).isArray());
    EXPECT_FALSE(again.contains(u("persistenceError")));

    for (const char* key : {"groups", "sourceLinks", "judgedObservationIDs", "decisions", "createdAt"}) {
        QJsonObject missing = fullReceipt({}).toJson(DateEncoding::iso8601);
        missing.remove(u(key));
        EXPECT_THROW(TaskReconciliationReceipt::fromJson(missing, DateEncoding::iso8601), DecodeError) << key;
    }
    QJsonObject badDecision = full.toJson(DateEncoding::iso8601);
    QJsonArray decisions = badDecision.value(u("decisions")).toArray();
    QJsonObject first = decisions[0].toObject();
    first.insert(u("action"), u("ADD"));
    decisions[0] = first;
    badDecision.insert(u("decisions"), decisions);
    EXPECT_THROW(TaskReconciliationReceipt::fromJson(badDecision, DateEncoding::iso8601), DecodeError);
}

} // namespace
} // namespace vesk
