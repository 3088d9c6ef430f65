#include "core/reconcile/task_reconciler.h"

#include "reconcile/reconcile_test_support.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::u;

std::unique_ptr<TaskReconciler> reconciler()
{
    return std::make_unique<TaskReconciler>(TaskReconciler::Judge{}, std::make_shared<InMemoryTaskReconciliationPersistence>(),
                                            TaskReconcilerPolicy::application());
}

QString hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

TEST(TaskReconcilerTest, RelationCacheKeys)
{
    auto r = reconciler();
    r->setJudgeModel(u("qwen3-vl-plus"));
    auto o = test::observation("o1", "整理季度报告");
    o.detail = u("发给财务");
    auto c = test::item("t1", "季度报告");
    c.projectID = u("Q3");

    // The key is the digest of the versions and the two signatures, sorted, exactly as written.
    const QByteArray observationSignature = u("整理季度报告\u0001发给财务\u0001\u0001\u0001\u0001\u0001normal").toUtf8();
    const QByteArray candidateSignature = u("季度报告\u0001\u0001\u0001Q3\u0001\u0001\u0001normal").toUtf8();
    const QByteArray version = "identity-judge-v1|task-identity-rules-v1|qwen3-vl-plus";
    EXPECT_EQ(r->relationCacheKey(o, c), hex(version + "\x03" + candidateSignature + "\x02" + observationSignature));

    // Either side may be the observation; identifiers, user edits and accounts do not count.
    auto swappedObservation = test::observation("o9", "季度报告");
    swappedObservation.projectID = u("Q3");
    auto swappedCandidate = test::item("t9", "整理季度报告");
    swappedCandidate.detail = u("发给财务");
    swappedCandidate.userEdited = true;
    swappedCandidate.account = u("alice");
    EXPECT_EQ(r->relationCacheKey(swappedObservation, swappedCandidate), r->relationCacheKey(o, c));

    auto newInstance = o;
    newInstance.explicitNewInstance = true;
    EXPECT_NE(r->relationCacheKey(newInstance, c), r->relationCacheKey(o, c));
    const QString before = r->relationCacheKey(o, c);
    r->setJudgeModel(u("other-model"));
    EXPECT_NE(r->relationCacheKey(o, c), before);
}

TEST(TaskReconcilerTest, RelationCacheContents)
{
    auto r = reconciler();
    const auto o = test::observation("o1", "季度报告");
    const auto c = test::item("t1", "财务报告");
    r->cacheRelation(TaskRelation::unsure, o, c);
    EXPECT_EQ(r->cachedRelationCount(), 0);
    r->cacheRelation(TaskRelation::related, o, c);
    EXPECT_EQ(r->cachedRelation(o, c), TaskRelation::related);
    // Another observation with the same texts finds the same entry.
    EXPECT_EQ(r->cachedRelation(test::observation("o2", "季度报告"), test::item("t7", "财务报告")), TaskRelation::related);
    r->cacheRelation(TaskRelation::different, o, c);
    EXPECT_EQ(r->cachedRelationCount(), 1);

    // A judge or the same model name keeps the entries; another name or a clear drops them.
    r->setJudge([](QList<TaskRelationQuery>) -> QCoro::Task<QList<TaskRelationDecision>> { co_return {}; });
    r->setJudgeModel(QString());
    r->setJudge({});
    EXPECT_EQ(r->cachedRelationCount(), 1);
    r->setJudgeModel(u("m2"));
    EXPECT_EQ(r->cachedRelationCount(), 0);
    EXPECT_EQ(r->cachedRelation(o, c), std::nullopt);

    // Full at 512: the next store empties the cache first.
    for (int i = 0; i < 512; ++i)
        r->cacheRelation(TaskRelation::same, test::observation("o", "x"), test::item("t", QString::number(i).toUtf8().constData()));
    EXPECT_EQ(r->cachedRelationCount(), 512);
    r->cacheRelation(TaskRelation::same, o, c);
    EXPECT_EQ(r->cachedRelationCount(), 1);
    r->clearRelationCache();
    EXPECT_EQ(r->cachedRelationCount(), 0);
}

TEST(TaskReconcilerTest, DigestsAndKeys)
{
    const QRegularExpression hex64(QStringLiteral("^[0-9a-f]{64}$"));
    EXPECT_TRUE(hex64.match(TaskReconciler::sha256(QString())).hasMatch());
    EXPECT_EQ(TaskReconciler::sha256(u("abc")), u("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));

    TaskObservationBatch batch;
    batch.source = test::liveSource();
    batch.observations = {test::observation("a", "整理 季度报告"), test::observation("b", "Review PR")};
    batch.observations[0].detail = QString();
    const QString fingerprint = TaskReconciler::contentFingerprint(batch);

    TaskObservationBatch same = batch;
    std::reverse(same.observations.begin(), same.observations.end());
    same.observations[1].title = u("整理季度报告！");
    same.observations[1].detail.reset();                 // absent and empty count alike
    same.observations[0].actionType = u("action");      // not part of the content
    same.observations[0].explicitNewInstance = true;
    same.source = test::finalSource();
    same.carriedObservationIDs = {u("x")};
    EXPECT_EQ(TaskReconciler::contentFingerprint(same), fingerprint);

    for (const auto& change : std::initializer_list<std::function<void(TaskObservation&)>>{
             [](TaskObservation& o) { o.id = u("c"); },
             [](TaskObservation& o) { o.userEdited = true; },
             [](TaskObservation& o) { o.title = u("整理年度报告"); },
             [](TaskObservation& o) { o.acceptanceCriteria = QStringList{u("附图表")}; }}) {
        TaskObservationBatch changed = batch;
        change(changed.observations[0]);
        EXPECT_NE(TaskReconciler::contentFingerprint(changed), fingerprint);
    }
    EXPECT_EQ(TaskReconciler::contentFingerprint(TaskObservationBatch{}), TaskReconciler::sha256(QString()));

    const QString key = TaskReconciler::receiptKey(u("live:S1:w3"), fingerprint);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^receipt:[0-9a-f]{16}$")).match(key).hasMatch());
    EXPECT_EQ(key, u("receipt:") + TaskReconciler::sha256(u("live:S1:w3\u0001") + fingerprint).left(16));
    EXPECT_NE(TaskReconciler::receiptKey(u("final:S1"), fingerprint), key);

    EXPECT_EQ(TaskReconciler::orderedUnique({u("a"), u("b"), u("a"), u("A")}), (QStringList{u("a"), u("b"), u("A")}));
    EXPECT_EQ(TaskReconciler::pairKey(u("y"), u("x")), u("x\u0001y"));
    EXPECT_EQ(TaskReconciler::pairKey(u("x"), u("y")), u("x\u0001y"));
    EXPECT_EQ(TaskReconciler::groupID(u("token:vesk")), u("group:live:") + TaskReconciler::sha256(u("token:vesk")).left(16));
    EXPECT_EQ(TaskReconciler::groupID(u("token:vesk")).size(), 27);
}

TEST(TaskReconcilerTest, GroupDescriptors)
{
    auto obs = [](const char* id, const char* title, std::optional<QString> task = {}, std::optional<QString> project = {}) {
        auto o = test::observation(id, title);
        o.sourceTaskName = task;
        o.projectID = project;
        return o;
    };
    struct Case {
        const char* name;
        QList<TaskObservation> observations;
        QList<TaskCatalogItem> items;
        TaskReconciler::GroupDescriptor expected;
    };
    const auto source = test::liveSource("S1", 3);
    const Case cases[] = {
        {"one source task, trimmed", {obs("a", "季度报告", u("Vesk 发布 ")), obs("b", "财务报表", u("Vesk 发布"))}, {},
         {u("source:vesk发布"), u("Vesk 发布")}},
        {"source tasks differing in case fall through to the shared token",
         {obs("a", "季度报告", u("Vesk")), obs("b", "财务报表", u("vesk"))}, {}, {u("token:vesk"), u("Vesk")}},
        {"shared Latin name", {obs("a", "Vesk Roadmap 评审"), obs("b", "更新 vesk roadmap")}, {test::item("t", "Vesk Roadmap 定稿")},
         {u("token:vesk-roadmap"), u("Vesk Roadmap")}},
        {"one shared token, spelled as in the first member",
         {obs("a", "审阅 Roadmap 草稿"), obs("b", "roadmap 会议")}, {},
         {u("token:roadmap"), u("Roadmap")}},
        {"tokens longest first, two shown", {obs("a", "deploy vesk-core api"), obs("b", "api vesk-core deploy")}, {},
         {u("token:vesk-core"), u("vesk-core deploy")}},
        {"one project", {obs("a", "季度报告", {}, u(" Q3 ")), obs("b", "回复邮件", {}, u("Q3"))}, {}, {u("project:q3"), u("Q3")}},
        {"first catalog item", {obs("a", "季度报告")}, {test::item("t1", "回复邮件"), test::item("t2", "会议")},
         {u("catalog:t1"), u("回复邮件")}},
        {"batch source", {obs("a", "季度报告", {}, u("P1")), obs("b", "回复邮件"), obs("c", "会议", {}, u("P2"))}, {},
         {u("source:live:S1:w3"), u("相关任务")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto descriptor = TaskReconciler::groupDescriptor(c.observations, c.items, source);
        EXPECT_EQ(descriptor.key, c.expected.key);
        EXPECT_EQ(descriptor.title, c.expected.title);
    }
}

} // namespace
} // namespace vesk
