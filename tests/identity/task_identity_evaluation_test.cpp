#include "core/identity/task_identity_evaluation.h"

#include "core/base/json.h"
#include "core/base/text_units.h"
#include "core/gateway/model_gateway_session.h"
#include "core/vision/vlm_client.h"
#include "support/manual_clock.h"
#include "support/scripted_http_server.h"
#include "support/test_helpers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QScopeGuard>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

namespace vesk {
namespace {

using TIE = TaskIdentityEvaluation;
using E = TIE::Expected;
using V = TaskIdentityVerdict;

using text::u;

const QString digest = QString(64, QLatin1Char('a'));

// A narrow report that meets every rule: `same` same-labelled and `other` other results over the 13
// required groups, every same-labelled sample judged same, every other one different.
TIE::Report goodReport(int same = 20, int other = 10)
{
    TIE::Report report;
    report.datasetSHA256 = digest;
    report.model = u("qwen3-vl-plus");
    report.promptVersion = TIE::currentPromptVersion;
    report.rulesVersion = TIE::currentRulesVersion;
    report.realModel = true;
    report.labelsConfirmed = true;
    report.evaluatedAt = QDateTime(QDate(2025, 1, 6), QTime(9, 0), Qt::UTC);
    QStringList groups = TIE::requiredGroups().values();
    groups.sort();
    for (int i = 0; i < same + other; ++i) {
        const bool isSame = i < same;
        report.results.append({u("s%1").arg(i), groups[i % groups.size()], isSame ? E::same : E::different,
                               isSame ? V::same : V::different, u("model")});
    }
    return report;
}

TEST(TaskIdentityEvaluationTest, ApprovalRules)
{
    struct Case {
        const char* name;
        std::function<void(TIE::Report&)> change;
        bool narrow;
    };
    const auto miss = [](TIE::Report& r, std::initializer_list<int> indices) {
        for (int i : indices) {
            r.results[i].actual = V::uncertain;
            r.missedMergeIDs.append(r.results[i].sampleID);
        }
    };
    const QList<Case> cases = {
        {"good", [](TIE::Report&) {}, true},
        {"substitute judge", [](TIE::Report& r) { r.realModel = false; }, false},
        {"labels not confirmed", [](TIE::Report& r) { r.labelsConfirmed = false; }, false},
        {"no model", [](TIE::Report& r) { r.model.clear(); }, false},
        {"old prompt", [](TIE::Report& r) { r.promptVersion = u("identity-judge-v0"); }, false},
        {"other rules", [](TIE::Report& r) { r.rulesVersion = u("task-identity-rules-v2"); }, false},
        {"29 results", [](TIE::Report& r) { r = goodReport(20, 9); r.results.removeLast(); }, false},
        {"duplicate sample id", [](TIE::Report& r) { r.results[1].sampleID = r.results[0].sampleID; }, false},
        {"one false merge, listed", [](TIE::Report& r) { r.results[25].actual = V::same; r.falseMergeIDs = {u("s25")}; }, false},
        {"one false merge, unlisted", [](TIE::Report& r) { r.results[25].actual = V::same; }, false},
        {"one missed merge", [&](TIE::Report& r) { miss(r, {3}); }, true},
        {"missed merges out of order", [&](TIE::Report& r) { miss(r, {5}); miss(r, {3}); }, false},
        {"missed merge not listed", [](TIE::Report& r) { r.results[3].actual = V::different; }, false},
        {"two missed of 20: recall 0.90", [&](TIE::Report& r) { miss(r, {3, 5}); }, false},
        {"missing a required group", [](TIE::Report& r) {
             const QString dropped = r.results[0].group;
             for (auto& result : r.results) {
                 if (result.group == dropped)
                     result.group = u("extra-group");
             }
         }, false},
        {"an extra group is fine", [](TIE::Report& r) { r.results.append({u("x"), u("extra"), E::related, V::different, u("local")}); }, true},
        {"12 same and 18 others", [](TIE::Report& r) { r = goodReport(12, 18); }, true},
        {"11 same", [](TIE::Report& r) { r = goodReport(11, 19); }, false},
        {"8 others", [](TIE::Report& r) { r = goodReport(22, 8); }, false},
    };
    for (const auto& c : cases) {
        TIE::Report report = goodReport();
        c.change(report);
        EXPECT_EQ(report.canEnableNarrowMerge(), c.narrow) << c.name;
        EXPECT_FALSE(report.canEnableAutoMerge()) << c.name;
    }
    EXPECT_TRUE(goodReport(200, 100).canEnableAutoMerge());
    EXPECT_FALSE(goodReport(199, 100).canEnableAutoMerge());
}

class TaskIdentityApprovalTest : public ::testing::Test {
protected:
    void write(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    void write(const QString& path, const TIE::Report& report) { write(path, QJsonDocument(report.toJson()).toJson()); }

    bool approved(TIE::MergeScope scope, std::optional<QString> expectedDigest = digest, std::optional<TIE::Bundle> bundle = std::nullopt,
                  const QString& model = u("qwen3-vl-plus"))
    {
        return TIE::approvedReport(reportPath, model, TIE::currentPromptVersion, TIE::currentRulesVersion, expectedDigest, scope, bundle);
    }

    test::TempDir tmp;
    QString reportPath = tmp.filePath(u("data/task-identity-evaluation.json"));
    TIE::Bundle bundle{tmp.filePath(u("bundle"))};
    QString bundlePath = tmp.filePath(u("bundle/task-identity-evaluation.json"));
};

TEST_F(TaskIdentityApprovalTest, FileThenBundle)
{
    EXPECT_FALSE(approved(TIE::MergeScope::narrow)); // nothing anywhere
    EXPECT_FALSE(approved(TIE::MergeScope::narrow, digest, bundle));

    write(bundlePath, goodReport());
    EXPECT_TRUE(approved(TIE::MergeScope::narrow, digest, bundle)); // missing file: the bundle's copy
    EXPECT_FALSE(approved(TIE::MergeScope::narrow)); // and without a bundle nothing

    write(reportPath, QByteArray("{ not json"));
    EXPECT_TRUE(approved(TIE::MergeScope::narrow, digest, bundle));
    EXPECT_TRUE(QFile::exists(reportPath)); // an unreadable report is never moved or changed

    TIE::Report otherModel = goodReport();
    otherModel.model = u("qwen-max");
    write(reportPath, otherModel);
    EXPECT_FALSE(approved(TIE::MergeScope::narrow));
    EXPECT_TRUE(approved(TIE::MergeScope::narrow, digest, bundle));
    EXPECT_TRUE(approved(TIE::MergeScope::narrow, digest, std::nullopt, u("qwen-max")));

    TIE::Report failing = goodReport();
    failing.realModel = false;
    write(reportPath, failing);
    EXPECT_TRUE(approved(TIE::MergeScope::narrow, digest, bundle)); // a matching but failing report falls back

    // The bundle's resource is the very file already tried.
    const TIE::Bundle same{tmp.filePath(u("data/../data"))};
    EXPECT_FALSE(approved(TIE::MergeScope::narrow, digest, same));

    write(reportPath, goodReport());
    EXPECT_TRUE(approved(TIE::MergeScope::narrow));
    EXPECT_FALSE(approved(TIE::MergeScope::narrow, QString(64, QLatin1Char('b'))));
}

TEST_F(TaskIdentityApprovalTest, DigestsAndScopes)
{
    TIE::Report builtIn = goodReport();
    builtIn.datasetSHA256 = TIE::narrowDatasetSHA256;
    write(reportPath, builtIn);
    EXPECT_TRUE(approved(TIE::MergeScope::narrow, std::nullopt)); // the built-in narrow digest
    EXPECT_FALSE(approved(TIE::MergeScope::full, std::nullopt)); // no built-in full digest

    TIE::Report full = goodReport(200, 100);
    write(reportPath, full);
    EXPECT_FALSE(approved(TIE::MergeScope::full, std::nullopt));
    EXPECT_TRUE(approved(TIE::MergeScope::full, digest));
    write(reportPath, goodReport());
    EXPECT_FALSE(approved(TIE::MergeScope::full, digest)); // 30 results are not enough for full
}

TEST_F(TaskIdentityApprovalTest, ReportJson)
{
    const TIE::Report report = goodReport();
    EXPECT_EQ(TIE::Report::fromJson(report.toJson()), report);
    EXPECT_EQ(report.toJson().value(u("evaluatedAt")).toString(), u("2025-01-06T09:00:00Z"));

    const QStringList keys = report.toJson().keys();
    EXPECT_EQ(keys.size(), 10);
    for (const QString& key : keys) {
        QJsonObject object = report.toJson();
        object.remove(key);
        EXPECT_THROW(TIE::Report::fromJson(object), DecodeError) << key.toStdString();
    }
    QJsonObject badDate = report.toJson();
    badDate.insert(u("evaluatedAt"), u("6 Jan 2025"));
    EXPECT_THROW(TIE::Report::fromJson(badDate), DecodeError);
    QJsonObject badVerdict = report.toJson();
    QJsonArray results = badVerdict.value(u("results")).toArray();
    QJsonObject first = results[0].toObject();
    first.insert(u("actual"), u("Same"));
    results[0] = first;
    badVerdict.insert(u("results"), results);
    EXPECT_THROW(TIE::Report::fromJson(badVerdict), DecodeError);

    write(reportPath, QJsonDocument(badDate).toJson());
    EXPECT_FALSE(approved(TIE::MergeScope::narrow));
}

TIE::Input input(const char* title)
{
    return TIE::Input{u(title), {}, {}, {}, {}, {}, {}};
}

TEST(TaskIdentityEvaluationRunTest, JudgesUndecidedPairsInBatchesOfTwelve)
{
    QList<TIE::Sample> samples;
    // Two decided locally: equal titles (same) and explicit new instance (different).
    samples.append({u("local-same"), u("g"), E::same, true, input("整理周报"), input("整理 周报")});
    TIE::Input fresh = input("整理周报");
    fresh.explicitNewInstance = true;
    samples.append({u("local-diff"), u("g"), E::different, true, fresh, input("整理周报")});
    for (int i = 0; i < 25; ++i)
        samples.append({u("p%1").arg(i), u("g"), i % 2 ? E::same : E::related, true, input("写周报"), input("整理预算表")});

    QList<qsizetype> batchSizes;
    QStringList firstIDs;
    const TIE::Judge judge = [&](QList<TaskIdentityJudge::JudgePair> pairs) -> QCoro::Task<QList<V>> {
        batchSizes.append(pairs.size());
        firstIDs.append(pairs.front().a.id + u("|") + pairs.front().b.id);
        co_return QList<V>(pairs.size(), V::same);
    };
    ManualClock clock;
    const QByteArray data("dataset bytes");
    const TIE::Report report = test::runTask(TIE::evaluate(samples, data, u("m"), u("pv"), u("rv"), true, judge, clock));

    EXPECT_EQ(batchSizes, (QList<qsizetype>{12, 12, 1}));
    EXPECT_EQ(firstIDs, (QStringList{u("p0:a|p0:b"), u("p12:a|p12:b"), u("p24:a|p24:b")}));
    ASSERT_EQ(report.results.size(), 27);
    EXPECT_EQ(report.results[0], (TIE::Result{u("local-same"), u("g"), E::same, V::same, u("local")}));
    EXPECT_EQ(report.results[1], (TIE::Result{u("local-diff"), u("g"), E::different, V::different, u("local")}));
    EXPECT_EQ(report.results[2], (TIE::Result{u("p0"), u("g"), E::related, V::same, u("model")}));
    EXPECT_EQ(report.falseMergeIDs.size(), 13); // the related-labelled pairs the judge called same
    EXPECT_TRUE(report.missedMergeIDs.isEmpty());
    EXPECT_EQ(report.datasetSHA256, QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(report.datasetSHA256.size(), 64);
    EXPECT_TRUE(report.labelsConfirmed);
    EXPECT_EQ(report.evaluatedAt, clock.now());
    EXPECT_EQ(report.model, u("m"));
    EXPECT_TRUE(report.realModel);
}

TEST(TaskIdentityEvaluationRunTest, JudgeFailures)
{
    QList<TIE::Sample> samples;
    for (int i = 0; i < 12; ++i)
        samples.append({u("p%1").arg(i), u("g"), E::same, i != 3, input("写周报"), input("整理预算表")});
    const TIE::Judge short11 = [](QList<TaskIdentityJudge::JudgePair> pairs) -> QCoro::Task<QList<V>> {
        co_return QList<V>(pairs.size() - 1, V::same);
    };
    const TIE::Judge throwing = [](QList<TaskIdentityJudge::JudgePair>) -> QCoro::Task<QList<V>> {
        throw std::runtime_error("transport");
        co_return QList<V>{};
    };
    for (const auto& judge : {short11, throwing}) {
        try {
            test::runTask(TIE::evaluate(samples, {}, u("m"), u("pv"), u("rv"), true, judge));
            ADD_FAILURE() << "expected judgeFailed";
        } catch (const TIE::EvaluationError& error) {
            EXPECT_EQ(error.kind(), TIE::EvaluationError::Kind::judgeFailed);
        }
    }
    // Labels: one unconfirmed sample makes the report unconfirmed; no samples at all is confirmed.
    const TIE::Judge echo = [](QList<TaskIdentityJudge::JudgePair> pairs) -> QCoro::Task<QList<V>> {
        co_return QList<V>(pairs.size(), V::uncertain);
    };
    EXPECT_FALSE(test::runTask(TIE::evaluate(samples, {}, u("m"), u("pv"), u("rv"), true, echo)).labelsConfirmed);
    EXPECT_TRUE(test::runTask(TIE::evaluate({}, {}, u("m"), u("pv"), u("rv"), true, echo)).labelsConfirmed);
}

TEST(TaskIdentityEvaluationRunTest, InputFieldsAndSampleJson)
{
    TIE::Input a{u("账号:alice 部署到 prod"), u("3/5 前"), u("表"), u("P1"), u("写周报"), {}, true};
    const TaskIdentityFields fields = a.fields(u("s1:a"));
    EXPECT_EQ(fields.id, u("s1:a"));
    EXPECT_EQ(fields.accounts, (QSet<QString>{u("alice")}));
    EXPECT_EQ(fields.environments, (QSet<QString>{u("prod")}));
    EXPECT_TRUE(fields.instanceDates.isEmpty()); // the detail is not searched for dates
    EXPECT_EQ(fields.recipientName, std::nullopt);
    EXPECT_TRUE(fields.explicitNewInstance);
    a.instanceDate = u("2024-03-05");
    EXPECT_EQ(a.fields(u("x")).instanceDates, (QSet<QString>{u("2024-03-05")}));

    const TIE::Sample sample{u("s1"), u("date-instance"), E::related, true, a, input("b")};
    EXPECT_EQ(TIE::Sample::fromJson(sample.toJson()), sample);
    EXPECT_FALSE(sample.toJson().value(u("b")).toObject().contains(u("detail")));
    QJsonObject bad = sample.toJson();
    bad.insert(u("expected"), u("Same"));
    EXPECT_THROW(TIE::Sample::fromJson(bad), DecodeError);
}

} // namespace
} // namespace vesk

namespace vesk {
namespace {

// The evaluation with the application's judge: the vision client's identity request against a
// scripted provider on loopback.
TEST(TaskIdentityEvaluationRunTest, JudgesThroughTheVisionClient)
{
    auto session = std::make_shared<ModelGatewaySession>(ModelGatewaySession::Setup{});
    ModelGatewaySession::setShared(session);
    const auto restore = qScopeGuard([] { ModelGatewaySession::setShared(nullptr); });
    ScriptedHttpServer server;
    ASSERT_TRUE(server.listen());
    const QString path = QStringLiteral("/compatible-mode/v1/chat/completions");
    const QJsonObject answer{{u("choices"), QJsonArray{QJsonObject{{u("message"),
        QJsonObject{{u("role"), u("assistant")}, {u("content"), u("```json\n{\"results\":[{\"i\":1,\"verdict\":\"same\"}]}\n```")}}}}}}};
    server.setRoute("POST", path, ScriptedReply::json(200, answer));
    VLMClient client(u("sk-test"), u("qwen3-vl-plus"), false, server.url(path));
    const TIE::Judge judge = [&client](QList<TaskIdentityJudge::JudgePair> pairs) { return client.judgeTaskIdentity(pairs); };

    const QList<TIE::Sample> samples = {
        {u("s0"), u("g"), E::different, true, input("写周报"), input("整理预算表")},
        {u("s1"), u("g"), E::same, true, input("写周报"), input("周报撰写")},
        {u("s2"), u("g"), E::same, true, input("整理周报"), input("整理 周报")}, // decided locally
    };
    const TIE::Report report = test::runTask(TIE::evaluate(samples, "d", u("qwen3-vl-plus"), TIE::currentPromptVersion,
                                                           TIE::currentRulesVersion, true, judge));
    ASSERT_EQ(server.requests().size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(server.requests().front().body).object();
    const QString userPrompt = body.value(u("messages")).toArray().at(1).toObject().value(u("content")).toString();
    EXPECT_EQ(userPrompt, u("#0\nA：写周报\nB：整理预算表\n\n#1\nA：写周报\nB：周报撰写"));
    EXPECT_EQ(report.results[0].actual, V::uncertain);
    EXPECT_EQ(report.results[1].actual, V::same);
    EXPECT_EQ(report.results[1].basis, u("model"));
    EXPECT_EQ(report.results[2].basis, u("local"));
    EXPECT_TRUE(report.falseMergeIDs.isEmpty());
    EXPECT_TRUE(report.missedMergeIDs.isEmpty());
}

} // namespace
} // namespace vesk
