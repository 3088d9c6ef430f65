#include "ui/history/verification_card_text.h"

#include "core/base/text_units.h"
#include "core/config/l10n.h"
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
    for (const QString& line : package.renderedPrompt().split(QLatin1Char('\n'))) {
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
    fallback.riskLine = L10n::string(QStringLiteral("这条是旧记录，没有留存结构化核对快照；下面是当时发出去的正文原文。"));
    return fallback;
}

QString estimateText(const std::optional<qint64>& minutes)
{
    if (!minutes || *minutes < 1)
        return L10n::string(QStringLiteral("未估算（外部工具自行规划节奏）"));
    const qint64 m = *minutes;
    if (m < 60)
        return L10n::format(QStringLiteral("约 %lld 分钟"), m);
    return L10n::format(QStringLiteral("约 %lld 小时 %lld 分"), qint64(m / 60), qint64(m % 60));
}

std::optional<QString> attachedContextLine(const std::optional<DispatchAttachedContext>& context)
{
    if (!context)
        return std::nullopt;
    QStringList parts;
    if (context->sourceCharacters)
        parts.append(L10n::format(QStringLiteral("「来源」%lld 字"), qint64(*context->sourceCharacters)));
    if (context->confirmedFactsCharacters)
        parts.append(L10n::format(QStringLiteral("「已确认事实」%lld 字"), qint64(*context->confirmedFactsCharacters)));
    if (context->priorProgressCharacters)
        parts.append(L10n::format(QStringLiteral("「已有进展」%lld 字"), qint64(*context->priorProgressCharacters)));
    if (parts.isEmpty())
        return std::nullopt;
    return L10n::format(QStringLiteral("随正文一起发出（你本机的资料）：%@"), parts.join(P(QStringLiteral("、"), QStringLiteral(", "))));
}

QString promptLengthText(const QString& prompt)
{
    return L10n::format(QStringLiteral("%lld 字"), qint64(text::graphemeCount(prompt)));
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
                                   {QStringLiteral("title"), L10n::string(displayName(action.kind))},
                                   {QStringLiteral("sentence"), L10n::string(acknowledgement(action.kind))},
                                   {QStringLiteral("evidence"), action.evidence},
                                   {QStringLiteral("acknowledged"), ticked}});
    }
    const bool hasPrompt = !fullPrompt.trimmed().isEmpty();
    return {
        {QStringLiteral("headline"), v.headline},
        {QStringLiteral("steps"), v.steps},
        {QStringLiteral("deliverable"), v.deliverable},
        {QStringLiteral("criteria"), v.acceptanceCriteria.join(L10n::listSeparator())},
        {QStringLiteral("estimate"), estimateText(v.estimatedMinutes)},
        {QStringLiteral("attached"), attachedContextLine(v.attachedContext).value_or(QString())},
        {QStringLiteral("riskLevel"), toRaw(v.riskLevel)},
        // The stored line is the Chinese text of its time; the table gives its English form.
        {QStringLiteral("riskLine"), L10n::string(v.riskLine)},
        {QStringLiteral("highRiskActions"), actions},
        {QStringLiteral("acknowledgementsRecorded"), acknowledgements.has_value()},
        {QStringLiteral("allAcknowledged"), allTicked},
        {QStringLiteral("openQuestions"), v.openQuestions},
        {QStringLiteral("hasPrompt"), hasPrompt},
        {QStringLiteral("prompt"), hasPrompt ? fullPrompt : QString()},
        {QStringLiteral("promptLength"), hasPrompt ? promptLengthText(fullPrompt) : QString()},
        {QStringLiteral("submissionMark"), L10n::fromComposed(DispatchVerificationCopy::submissionMarkLine(v.runID),
                                                              {DispatchVerificationCopy::submissionMarkKey})},
    };
}

} // namespace vesk::VerificationCardText
