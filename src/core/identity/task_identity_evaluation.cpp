#include "core/identity/task_identity_evaluation.h"

#include "core/base/date_coding.h"
#include "core/base/json.h"
#include "core/base/json_strict.h"
#include "core/identity/task_identity_rules.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace vesk {

namespace strict = json::strict;

namespace {

template <class E>
E requiredRaw(const QJsonObject& object, const char* key, std::optional<E> (*fromRaw)(const QString&))
{
    const auto value = fromRaw(strict::requiredString(object, key));
    if (!value)
        throw DecodeError(std::string("unknown value for key \"") + key + "\"");
    return *value;
}

std::optional<TaskIdentityVerdict> verdictFromRaw(const QString& raw)
{
    return taskIdentityVerdictFromRaw(raw);
}

std::optional<TaskIdentityEvaluation::Report> readReport(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(JsonFile::readOpenFile(file).value_or(QByteArray()), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    try {
        return TaskIdentityEvaluation::Report::fromJson(document.object());
    } catch (const DecodeError&) {
        return std::nullopt; // an unreadable report approves nothing; the caller falls back
    }
}

bool matches(const TaskIdentityEvaluation::Report& report, const QString& model, const QString& promptVersion,
             const QString& rulesVersion, const QString& digest)
{
    return report.model == model && report.promptVersion == promptVersion && report.rulesVersion == rulesVersion
        && report.datasetSHA256 == digest;
}

QString standardized(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

QString toRaw(TaskIdentityEvaluation::MergeScope scope)
{
    switch (scope) {
    case TaskIdentityEvaluation::MergeScope::narrow:
        return QStringLiteral("narrow");
    case TaskIdentityEvaluation::MergeScope::full:
        return QStringLiteral("full");
    }
    return {};
}

std::optional<TaskIdentityEvaluation::MergeScope> mergeScopeFromRaw(const QString& raw)
{
    using M = TaskIdentityEvaluation::MergeScope;
    for (const auto scope : {M::narrow, M::full}) {
        if (toRaw(scope) == raw)
            return scope;
    }
    return std::nullopt;
}

QString toRaw(TaskIdentityEvaluation::Expected expected)
{
    switch (expected) {
    case TaskIdentityEvaluation::Expected::same:
        return QStringLiteral("same");
    case TaskIdentityEvaluation::Expected::related:
        return QStringLiteral("related");
    case TaskIdentityEvaluation::Expected::different:
        return QStringLiteral("different");
    case TaskIdentityEvaluation::Expected::uncertain:
        return QStringLiteral("uncertain");
    }
    return {};
}

std::optional<TaskIdentityEvaluation::Expected> evaluationExpectedFromRaw(const QString& raw)
{
    using E = TaskIdentityEvaluation::Expected;
    for (const auto expected : {E::same, E::related, E::different, E::uncertain}) {
        if (toRaw(expected) == raw)
            return expected;
    }
    return std::nullopt;
}

qsizetype TaskIdentityEvaluation::minimumSampleCount(MergeScope scope)
{
    return scope == MergeScope::narrow ? 30 : 300;
}

// No labelled narrow-scope dataset has been made for this build yet. Until one is (and this digest
// is replaced by the SHA-256 of its bytes), no evaluation report can match without an explicit
// digest, so model-judged merges stay off.
const QString TaskIdentityEvaluation::narrowDatasetSHA256 = QString(64, QLatin1Char('0'));

const QSet<QString>& TaskIdentityEvaluation::requiredGroups()
{
    static const QSet<QString> groups{
        QStringLiteral("cluster-file-fix"),          QStringLiteral("cluster-credential-setup"),
        QStringLiteral("cluster-plugin-verification"), QStringLiteral("cluster-model-evaluation"),
        QStringLiteral("cluster-doc-export"),        QStringLiteral("cluster-release-note"),
        QStringLiteral("aliyun-related"),            QStringLiteral("different-project"),
        QStringLiteral("independent-step"),          QStringLiteral("plan-vs-implementation"),
        QStringLiteral("review-vs-optimize"),        QStringLiteral("different-document"),
        QStringLiteral("date-instance"),
    };
    return groups;
}

TaskIdentityEvaluation::EvaluationError::EvaluationError(Kind kind)
    : std::runtime_error("identity evaluation: the judge failed")
    , kind_(kind)
{
}

TaskIdentityFields TaskIdentityEvaluation::Input::fields(const QString& id) const
{
    return TaskIdentityFields(id, title, detail, deliverable, projectID, std::nullopt, sourceTaskName, std::nullopt,
                              std::nullopt, instanceDate, false, explicitNewInstance.value_or(false));
}

TaskIdentityEvaluation::Input TaskIdentityEvaluation::Input::fromJson(const QJsonObject& object)
{
    Input input;
    input.title = strict::requiredString(object, "title");
    input.detail = strict::optionalString(object, "detail");
    input.deliverable = strict::optionalString(object, "deliverable");
    input.projectID = strict::optionalString(object, "projectID");
    input.sourceTaskName = strict::optionalString(object, "sourceTaskName");
    input.instanceDate = strict::optionalString(object, "instanceDate");
    input.explicitNewInstance = strict::optionalBool(object, "explicitNewInstance");
    return input;
}

QJsonObject TaskIdentityEvaluation::Input::toJson() const
{
    QJsonObject object{{QStringLiteral("title"), title}};
    json::insertIfPresent(object, QStringLiteral("detail"), detail);
    json::insertIfPresent(object, QStringLiteral("deliverable"), deliverable);
    json::insertIfPresent(object, QStringLiteral("projectID"), projectID);
    json::insertIfPresent(object, QStringLiteral("sourceTaskName"), sourceTaskName);
    json::insertIfPresent(object, QStringLiteral("instanceDate"), instanceDate);
    json::insertIfPresent(object, QStringLiteral("explicitNewInstance"), explicitNewInstance);
    return object;
}

TaskIdentityEvaluation::Sample TaskIdentityEvaluation::Sample::fromJson(const QJsonObject& object)
{
    Sample sample;
    sample.id = strict::requiredString(object, "id");
    sample.group = strict::requiredString(object, "group");
    sample.expected = requiredRaw(object, "expected", &evaluationExpectedFromRaw);
    sample.labelConfirmed = json::boolean(object, QStringLiteral("labelConfirmed")).required();
    sample.a = Input::fromJson(strict::requiredObject(object, "a"));
    sample.b = Input::fromJson(strict::requiredObject(object, "b"));
    return sample;
}

QJsonObject TaskIdentityEvaluation::Sample::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("group"), group},
                       {QStringLiteral("expected"), toRaw(expected)},
                       {QStringLiteral("labelConfirmed"), labelConfirmed},
                       {QStringLiteral("a"), a.toJson()},
                       {QStringLiteral("b"), b.toJson()}};
}

TaskIdentityEvaluation::Result TaskIdentityEvaluation::Result::fromJson(const QJsonObject& object)
{
    Result result;
    result.sampleID = strict::requiredString(object, "sampleID");
    result.group = strict::requiredString(object, "group");
    result.expected = requiredRaw(object, "expected", &evaluationExpectedFromRaw);
    result.actual = requiredRaw(object, "actual", &verdictFromRaw);
    result.basis = strict::requiredString(object, "basis");
    return result;
}

QJsonObject TaskIdentityEvaluation::Result::toJson() const
{
    return QJsonObject{{QStringLiteral("sampleID"), sampleID},
                       {QStringLiteral("group"), group},
                       {QStringLiteral("expected"), toRaw(expected)},
                       {QStringLiteral("actual"), toRaw(actual)},
                       {QStringLiteral("basis"), basis}};
}

TaskIdentityEvaluation::Report TaskIdentityEvaluation::Report::fromJson(const QJsonObject& object)
{
    Report report;
    report.datasetSHA256 = strict::requiredString(object, "datasetSHA256");
    report.model = strict::requiredString(object, "model");
    report.promptVersion = strict::requiredString(object, "promptVersion");
    report.rulesVersion = strict::requiredString(object, "rulesVersion");
    report.realModel = json::boolean(object, QStringLiteral("realModel")).required();
    report.labelsConfirmed = json::boolean(object, QStringLiteral("labelsConfirmed")).required();
    report.evaluatedAt = strict::requiredDate(object, "evaluatedAt", DateEncoding::iso8601);
    report.falseMergeIDs = strict::requiredStringList(object, "falseMergeIDs");
    report.missedMergeIDs = strict::requiredStringList(object, "missedMergeIDs");
    report.results = strict::listOf<Result>(strict::requiredArray(object, "results"),
                                          [](const QJsonValue& v) { return Result::fromJson(strict::asObject(v, "results")); });
    return report;
}

QJsonObject TaskIdentityEvaluation::Report::toJson() const
{
    return QJsonObject{
        {QStringLiteral("datasetSHA256"), datasetSHA256},
        {QStringLiteral("model"), model},
        {QStringLiteral("promptVersion"), promptVersion},
        {QStringLiteral("rulesVersion"), rulesVersion},
        {QStringLiteral("realModel"), realModel},
        {QStringLiteral("labelsConfirmed"), labelsConfirmed},
        {QStringLiteral("evaluatedAt"), dates::toJson(evaluatedAt, DateEncoding::iso8601)},
        {QStringLiteral("falseMergeIDs"), strict::stringArray(falseMergeIDs)},
        {QStringLiteral("missedMergeIDs"), strict::stringArray(missedMergeIDs)},
        {QStringLiteral("results"), strict::arrayOf(results, [](const Result& r) { return r.toJson(); })},
    };
}

QStringList TaskIdentityEvaluation::falseMerges(const QList<Result>& results)
{
    QStringList out;
    for (const auto& result : results) {
        if (!isSameItem(result.expected) && result.actual == TaskIdentityVerdict::same)
            out.append(result.sampleID);
    }
    return out;
}

QStringList TaskIdentityEvaluation::missedMerges(const QList<Result>& results)
{
    QStringList out;
    for (const auto& result : results) {
        if (isSameItem(result.expected) && result.actual != TaskIdentityVerdict::same)
            out.append(result.sampleID);
    }
    return out;
}

bool TaskIdentityEvaluation::Report::canEnable(MergeScope scope) const
{
    if (!realModel || !labelsConfirmed || model.isEmpty())
        return false;
    if (promptVersion != currentPromptVersion || rulesVersion != currentRulesVersion)
        return false;
    if (results.size() < minimumSampleCount(scope))
        return false;
    QSet<QString> ids;
    QSet<QString> groups;
    qsizetype sameCount = 0;
    for (const auto& result : results) {
        if (ids.contains(result.sampleID))
            return false;
        ids.insert(result.sampleID);
        groups.insert(result.group);
        sameCount += isSameItem(result.expected) ? 1 : 0;
    }
    const QStringList falseIDs = falseMerges(results);
    if (falseIDs != falseMergeIDs || !falseMergeIDs.isEmpty())
        return false;
    const QStringList missedIDs = missedMerges(results);
    if (missedIDs != missedMergeIDs)
        return false;
    for (const auto& group : requiredGroups()) {
        if (!groups.contains(group))
            return false;
    }
    const qsizetype otherCount = results.size() - sameCount;
    if (sameCount <= 11 || otherCount <= 8)
        return false;
    const double recall = static_cast<double>(sameCount - missedIDs.size()) / static_cast<double>(std::max<qsizetype>(sameCount, 1));
    return recall >= 0.95;
}

std::optional<QString> TaskIdentityEvaluation::Bundle::resourcePath(const QString& name, const QString& extension) const
{
    const QString path = QDir(folder).filePath(name + QLatin1Char('.') + extension);
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

TaskIdentityEvaluation::Bundle TaskIdentityEvaluation::Bundle::application()
{
    return Bundle{QStringLiteral(":/vesk")};
}

bool TaskIdentityEvaluation::approvedReport(const QString& reportPath, const QString& model, const QString& promptVersion,
                                            const QString& rulesVersion, const std::optional<QString>& datasetSHA256,
                                            MergeScope scope, const std::optional<Bundle>& bundle)
{
    QString digest;
    if (datasetSHA256)
        digest = *datasetSHA256;
    else if (scope == MergeScope::narrow)
        digest = narrowDatasetSHA256;
    else if (fullDatasetSHA256)
        digest = *fullDatasetSHA256;
    else
        return false;

    if (const auto report = readReport(reportPath)) {
        if (matches(*report, model, promptVersion, rulesVersion, digest) && report->canEnable(scope))
            return true;
    }
    if (!bundle)
        return false;
    const auto resource = bundle->resourcePath(QStringLiteral("task-identity-evaluation"), QStringLiteral("json"));
    if (!resource || standardized(*resource) == standardized(reportPath))
        return false;
    const auto fallback = readReport(*resource);
    return fallback && matches(*fallback, model, promptVersion, rulesVersion, digest) && fallback->canEnable(scope);
}

QCoro::Task<TaskIdentityEvaluation::Report> TaskIdentityEvaluation::evaluate(QList<Sample> samples, QByteArray data,
                                                                             QString model, QString promptVersion,
                                                                             QString rulesVersion, bool realModel,
                                                                             Judge judge, const Clock& clock)
{
    QList<TaskIdentityJudge::JudgePair> pairs;
    pairs.reserve(samples.size());
    for (const auto& sample : samples)
        pairs.append({sample.a.fields(sample.id + QStringLiteral(":a")), sample.b.fields(sample.id + QStringLiteral(":b"))});

    QList<TaskIdentityVerdict> actual(samples.size(), TaskIdentityVerdict::uncertain);
    QStringList basis(samples.size(), QStringLiteral("local"));
    QList<qsizetype> pending;
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        switch (TaskIdentityRules::assess(pairs[i].a, pairs[i].b).verdict) {
        case TaskIdentityRules::Verdict::same:
            actual[i] = TaskIdentityVerdict::same;
            break;
        case TaskIdentityRules::Verdict::different:
            actual[i] = TaskIdentityVerdict::different;
            break;
        case TaskIdentityRules::Verdict::needsSemantic:
            pending.append(i);
            break;
        }
    }

    constexpr qsizetype batchSize = 12;
    for (qsizetype start = 0; start < pending.size(); start += batchSize) {
        const QList<qsizetype> batch = pending.mid(start, batchSize);
        QList<TaskIdentityJudge::JudgePair> batchPairs;
        for (const qsizetype index : batch)
            batchPairs.append(pairs[index]);
        QList<TaskIdentityVerdict> verdicts;
        bool failed = false;
        try {
            verdicts = co_await judge(batchPairs);
        } catch (const std::exception&) {
            failed = true; // the judge's own error is not passed on
        }
        if (failed || verdicts.size() != batch.size())
            throw EvaluationError(EvaluationError::Kind::judgeFailed);
        for (qsizetype j = 0; j < batch.size(); ++j) {
            actual[batch[j]] = verdicts[j];
            basis[batch[j]] = QStringLiteral("model");
        }
    }

    Report report;
    report.datasetSHA256 = QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
    report.model = model;
    report.promptVersion = promptVersion;
    report.rulesVersion = rulesVersion;
    report.realModel = realModel;
    report.labelsConfirmed = std::all_of(samples.begin(), samples.end(), [](const Sample& s) { return s.labelConfirmed; });
    report.evaluatedAt = clock.now();
    for (qsizetype i = 0; i < samples.size(); ++i)
        report.results.append({samples[i].id, samples[i].group, samples[i].expected, actual[i], basis[i]});
    report.falseMergeIDs = falseMerges(report.results);
    report.missedMergeIDs = missedMerges(report.results);
    co_return report;
}

} // namespace vesk
