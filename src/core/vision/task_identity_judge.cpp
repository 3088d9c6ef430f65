#include "core/vision/task_identity_judge.h"

#include "core/base/text_units.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace vesk {

QString toRaw(TaskIdentityVerdict verdict)
{
    switch (verdict) {
    case TaskIdentityVerdict::same:
        return QStringLiteral("same");
    case TaskIdentityVerdict::different:
        return QStringLiteral("different");
    case TaskIdentityVerdict::uncertain:
        return QStringLiteral("uncertain");
    }
    return {};
}

std::optional<TaskIdentityVerdict> taskIdentityVerdictFromRaw(const QString& raw)
{
    for (const auto verdict : {TaskIdentityVerdict::same, TaskIdentityVerdict::different, TaskIdentityVerdict::uncertain}) {
        if (toRaw(verdict) == raw)
            return verdict;
    }
    return std::nullopt;
}

QString toRaw(TaskIdentityDecision::Basis basis)
{
    switch (basis) {
    case TaskIdentityDecision::Basis::local:
        return QStringLiteral("local");
    case TaskIdentityDecision::Basis::model:
        return QStringLiteral("model");
    case TaskIdentityDecision::Basis::unjudged:
        return QStringLiteral("unjudged");
    }
    return {};
}

std::optional<TaskIdentityDecision::Basis> taskIdentityDecisionBasisFromRaw(const QString& raw)
{
    using B = TaskIdentityDecision::Basis;
    for (const auto basis : {B::local, B::model, B::unjudged}) {
        if (toRaw(basis) == raw)
            return basis;
    }
    return std::nullopt;
}

const QString TaskIdentityJudge::judgePromptVersion = QStringLiteral("identity-judge-v1");

const QString TaskIdentityJudge::judgeSystemPrompt = QString::fromUtf8(
    R"(你是任务去重判定器。每组给出 A、B 两条待办，判断它们是不是同一件事。
- same：目标、对象、项目或环境、完成结果都一致，只是表述不同，或一方补充了不冲突的信息。
- different：任何一项不同；或是同一来源下各自独立的步骤（例如「验证连通性」与「核对配置」）。
- uncertain：依据不足。拿不准就选 uncertain，宁可保留两条也不要误合并。
严格返回 JSON，不要其他文字：{"results":[{"i":0,"verdict":"same|different|uncertain"}]})");

QString TaskIdentityJudge::factsLine(const TaskIdentityFields& fields)
{
    QStringList items{fields.title};
    const auto add = [&items](const char* label, const std::optional<QString>& value, qsizetype limit) {
        if (!value || value->isEmpty())
            return;
        items.append(QString::fromUtf8(label) + (limit > 0 ? text::graphemePrefix(*value, limit) : *value));
    };
    add("说明：", fields.detail, 200);
    add("交付物：", fields.deliverable, 120);
    add("项目：", fields.projectID, 0);
    add("收件人：", fields.recipientName, 0);
    add("来源：", fields.sourceTaskName, 0);
    return items.join(QStringLiteral("｜"));
}

QString TaskIdentityJudge::judgeUserPrompt(const QList<JudgePair>& pairs)
{
    QStringList blocks;
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        blocks.append(QLatin1Char('#') + QString::number(i) + QStringLiteral("\nA：") + factsLine(pairs[i].a)
                      + QStringLiteral("\nB：") + factsLine(pairs[i].b));
    }
    return blocks.join(QStringLiteral("\n\n"));
}

std::optional<QList<TaskIdentityVerdict>> TaskIdentityJudge::parseJudgeResponse(const QString& text, qsizetype count)
{
    const qsizetype open = text.indexOf(QLatin1Char('{'));
    if (open < 0)
        return std::nullopt;
    const qsizetype close = text.lastIndexOf(QLatin1Char('}'));
    if (close < 0 || close <= open)
        return std::nullopt;

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.mid(open, close - open + 1).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue results = document.object().value(QStringLiteral("results"));
    if (!results.isArray())
        return std::nullopt;
    const QJsonArray elements = results.toArray();
    for (const auto& element : elements) {
        if (!element.isObject())
            return std::nullopt;
    }

    QList<TaskIdentityVerdict> verdicts(std::max<qsizetype>(count, 0), TaskIdentityVerdict::uncertain);
    for (const auto& element : elements) {
        const QJsonObject object = element.toObject();
        const QJsonValue index = object.value(QStringLiteral("i"));
        if (!index.isDouble())
            continue;
        const double i = index.toDouble();
        if (!std::isfinite(i) || std::trunc(i) != i || i < 0 || i >= static_cast<double>(verdicts.size()))
            continue;
        const QJsonValue word = object.value(QStringLiteral("verdict"));
        if (!word.isString())
            continue;
        if (const auto verdict = taskIdentityVerdictFromRaw(word.toString().toLower()))
            verdicts[static_cast<qsizetype>(i)] = *verdict;
    }
    return verdicts;
}

} // namespace vesk
