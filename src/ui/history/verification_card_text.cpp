#include "ui/history/verification_card_text.h"

#include "core/base/text_units.h"
#include "core/execution/agent_execution_run.h"
#include "core/execution/dispatch_verification_copy.h"

#include <QVariantList>

namespace vesk::VerificationCardText {

DispatchVerification verification(const AgentExecutionRun& run)
{
    const AgentExecutionPackage& package = run.executionPackage();
    if (package.verification)
        return *package.verification;
    DispatchVerification fallback;
    fallback.taskID = run.taskID();
    fallback.runID = package.runID;
    fallback.headline = run.taskID();
    // Only spaces and tabs make a line blank; the "#" test reads the raw line, so an indented
    // "#" is text.
    for (const QString& line : package.renderedPrompt.split(QLatin1Char('\n'))) {
        bool blank = true;
        for (QChar c : line)
            if (c != QLatin1Char(' ') && c != QLatin1Char('\t'))
                blank = false;
        if (!blank && !line.startsWith(QLatin1Char('#'))) {
            fallback.headline = line;
            break;
        }
    }
    fallback.deliverable = fallback.headline;
    fallback.riskLevel = DispatchRiskLevel::medium;
    fallback.riskLine = QStringLiteral("这条是旧记录，没有留存结构化核对快照；下面是当时发出去的正文原文。");
    return fallback;
}

QString estimateText(const std::optional<qint64>& minutes)
{
    if (!minutes || *minutes < 1)
        return QStringLiteral("未估算（外部工具自行规划节奏）");
    const qint64 m = *minutes;
    if (m < 60)
        return QStringLiteral("约 %1 分钟").arg(m);
    return QStringLiteral("约 %1 小时 %2 分").arg(m / 60).arg(m % 60);
}

std::optional<QString> attachedContextLine(const std::optional<DispatchAttachedContext>& context)
{
    if (!context)
        return std::nullopt;
    QStringList parts;
    if (context->sourceCharacters)
        parts.append(QStringLiteral("「来源」%1 字").arg(*context->sourceCharacters));
    if (context->confirmedFactsCharacters)
        parts.append(QStringLiteral("「已确认事实」%1 字").arg(*context->confirmedFactsCharacters));
    if (context->priorProgressCharacters)
        parts.append(QStringLiteral("「已有进展」%1 字").arg(*context->priorProgressCharacters));
    if (parts.isEmpty())
        return std::nullopt;
    return QStringLiteral("随正文一起发出（你本机的资料）：") + parts.join(QStringLiteral("、"));
}

QString promptLengthText(const QString& prompt)
{
    return QString::number(text::graphemeCount(prompt)) + QStringLiteral(" 字");
}

QVariantMap cardData(const DispatchVerification& v, const QString& fullPrompt,
                     const std::optional<QStringList>& acknowledgements)
{
    QVariantList actions;
    bool allTicked = true;
    for (const HighRiskAction& action : v.highRiskActions) {
        const bool ticked = acknowledgements && acknowledgements->contains(action.id());
        allTicked = allTicked && ticked;
        actions.append(QVariantMap{{QStringLiteral("id"), action.id()},
                                   {QStringLiteral("title"), displayName(action.kind)},
                                   {QStringLiteral("sentence"), acknowledgement(action.kind)},
                                   {QStringLiteral("evidence"), action.evidence},
                                   {QStringLiteral("acknowledged"), ticked}});
    }
    const bool hasPrompt = !fullPrompt.trimmed().isEmpty();
    return {
        {QStringLiteral("headline"), v.headline},
        {QStringLiteral("steps"), v.steps},
        {QStringLiteral("deliverable"), v.deliverable},
        {QStringLiteral("criteria"), v.acceptanceCriteria.join(QStringLiteral("；"))},
        {QStringLiteral("estimate"), estimateText(v.estimatedMinutes)},
        {QStringLiteral("attached"), attachedContextLine(v.attachedContext).value_or(QString())},
        {QStringLiteral("riskLevel"), toRaw(v.riskLevel)},
        {QStringLiteral("riskLine"), v.riskLine},
        {QStringLiteral("highRiskActions"), actions},
        {QStringLiteral("acknowledgementsRecorded"), acknowledgements.has_value()},
        {QStringLiteral("allAcknowledged"), allTicked},
        {QStringLiteral("openQuestions"), v.openQuestions},
        {QStringLiteral("hasPrompt"), hasPrompt},
        {QStringLiteral("prompt"), hasPrompt ? fullPrompt : QString()},
        {QStringLiteral("promptLength"), hasPrompt ? promptLengthText(fullPrompt) : QString()},
        {QStringLiteral("submissionMark"), DispatchVerificationCopy::submissionMarkLine(v.runID)},
    };
}

} // namespace vesk::VerificationCardText
