#include "core/startup/notification_policy.h"

#include "core/config/l10n.h"

#include <QSet>
#include <QTextBoundaryFinder>

namespace vesk {

namespace {

constexpr int kMaxCharacters = 60;

bool isFailureLike(AgentExecutionStatus status)
{
    return status == AgentExecutionStatus::failed || status == AgentExecutionStatus::cancelled
           || status == AgentExecutionStatus::resultUnknown;
}

} // namespace

QString NotificationPolicy::clipped(const QString& text)
{
    const QString trimmed = text.trimmed();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    int characters = 0;
    qsizetype cut = -1;
    while (finder.toNextBoundary() != -1) {
        ++characters;
        if (characters == kMaxCharacters)
            cut = finder.position();
        if (characters > kMaxCharacters)
            return trimmed.left(cut) + QStringLiteral("…");
    }
    return trimmed;
}

bool NotificationPolicy::shouldNotifyExecutionResult(AgentExecutionStatus status, AgentExecutionEvidenceSource source,
                                                     bool hasResult)
{
    if (source == AgentExecutionEvidenceSource::userAction || source == AgentExecutionEvidenceSource::userVerification)
        return false;
    if (isFailureLike(status))
        return true;
    if (status == AgentExecutionStatus::completed || status == AgentExecutionStatus::partiallyCompleted)
        return hasResult
               && (source == AgentExecutionEvidenceSource::eventStream
                   || source == AgentExecutionEvidenceSource::localDatabase);
    return false;
}

std::optional<NotificationCopy> NotificationPolicy::executionResultCopy(AgentExecutionStatus status,
                                                                        const QString& targetName,
                                                                        const QString& headline)
{
    const QString target = targetName.trimmed();
    const QString head = clipped(headline);
    if (isFailureLike(status)) {
        const QString shownTarget = target.isEmpty() ? L10n::string(QStringLiteral("执行目标")) : target;
        NotificationCopy copy;
        copy.title = L10n::format(QStringLiteral("派发执行：%@"), L10n::string(displayName(status)));
        copy.body = head.isEmpty() ? L10n::format(QStringLiteral("交给 %@"), shownTarget)
                                   : L10n::format(QStringLiteral("%@ · 交给 %@"), head, shownTarget);
        return copy;
    }
    if (status == AgentExecutionStatus::completed || status == AgentExecutionStatus::partiallyCompleted) {
        const bool partial = status == AgentExecutionStatus::partiallyCompleted;
        NotificationCopy copy;
        copy.title = target.isEmpty() ? L10n::string(QStringLiteral("三方 Agent 已返回结果"))
                                      : L10n::format(QStringLiteral("%@ 已返回结果"), target);
        if (partial)
            copy.title = L10n::format(QStringLiteral("%@（部分完成）"), copy.title);
        const QString outcome = L10n::string(partial ? QStringLiteral("部分完成") : QStringLiteral("已完成"));
        copy.body = head.isEmpty() ? L10n::format(QStringLiteral("%@，点击查看结果"), outcome)
                                   : L10n::format(QStringLiteral("「%@」%@，点击查看结果"), head, outcome);
        return copy;
    }
    return std::nullopt;
}

std::optional<NotificationCopy> NotificationPolicy::pendingNotice(const QStringList& titles)
{
    QStringList distinct;
    QSet<QString> seen;
    for (const QString& title : titles) {
        const QString trimmed = title.trimmed();
        if (trimmed.isEmpty() || seen.contains(trimmed))
            continue;
        seen.insert(trimmed);
        distinct.append(trimmed);
    }
    if (distinct.isEmpty())
        return std::nullopt;
    const QString first = clipped(distinct.first());
    const qsizetype n = distinct.size();
    if (n == 1)
        return NotificationCopy{L10n::string(QStringLiteral("有新的待确认任务")), L10n::format(QStringLiteral("「%@」等你确认"), first)};
    return NotificationCopy{L10n::format(QStringLiteral("有 %lld 项新的待确认任务"), qlonglong(n)),
                            L10n::format(QStringLiteral("「%@」等 %lld 项待你确认"), first, qlonglong(n))};
}

} // namespace vesk
