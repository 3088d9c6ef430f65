#include "ui/chat/chat_text.h"

#include "core/config/l10n.h"
#include "core/config/vesk_language.h"
#include "core/engine/conversation_engine.h"
#include "core/engine/conversation_receipt_text.h"

#include <QStringList>

namespace vesk::ChatText {

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString processStatusText(const ConversationTurnProgress& progress)
{
    using Progress = ConversationTurnProgress;
    if (std::holds_alternative<Progress::ModelStarted>(progress.phase))
        return L10n::string(QStringLiteral("Vesk 正在思考…"));
    if (const auto* running = std::get_if<Progress::ToolRunning>(&progress.phase))
        return L10n::format(QStringLiteral("Vesk 正在%@…"), L10n::string(Progress::toolDisplayName(running->name)));
    const auto& finished = std::get<Progress::ToolFinished>(progress.phase);
    const QString name = L10n::string(Progress::toolDisplayName(finished.name));
    return finished.succeeded ? L10n::format(QStringLiteral("Vesk 已%@"), name)
                              : L10n::format(QStringLiteral("Vesk %@未成功，正在继续…"), name);
}

std::optional<QString> stopBadgeTitle(std::optional<ConversationAgentStopReason> reason)
{
    if (!reason)
        return std::nullopt;
    switch (*reason) {
    case ConversationAgentStopReason::maxStepsReached:
    case ConversationAgentStopReason::budgetExceeded: return QStringLiteral("预算耗尽");
    case ConversationAgentStopReason::loopDetected: return QStringLiteral("无进展停下");
    case ConversationAgentStopReason::cancelled: return QStringLiteral("已停止");
    case ConversationAgentStopReason::error: return QStringLiteral("失败");
    case ConversationAgentStopReason::completed:
    case ConversationAgentStopReason::awaitingReview: break;
    }
    return std::nullopt;
}

QString relativeTime(const QDateTime& date, const QDateTime& now, const QTimeZone& zone)
{
    const QDateTime local = date.toTimeZone(zone);
    const QDate today = now.toTimeZone(zone).date();
    if (local.date() == today)
        return local.toString(QStringLiteral("HH:mm"));
    if (local.date() == today.addDays(-1))
        return L10n::string(QStringLiteral("昨天"));
    return local.toString(QStringLiteral("M/d"));
}

QString runningSubtitle(const QList<TurnActivityStep>& steps)
{
    for (auto it = steps.crbegin(); it != steps.crend(); ++it) {
        if (it->state != TurnActivityStep::StepState::running)
            continue;
        if (!it->title.isEmpty())
            return L10n::format(QStringLiteral("执行中 · %@"), L10n::string(it->title));
        break;
    }
    return L10n::string(QStringLiteral("执行中"));
}

QString rowAccessibilityLabel(const ConversationSession& session, bool running)
{
    QStringList parts{session.title};
    if (session.isPinned())
        parts.append(L10n::string(QStringLiteral("已置顶")));
    if (running)
        parts.append(L10n::string(QStringLiteral("正在执行")));
    else if (session.isUnread())
        parts.append(L10n::string(QStringLiteral("未读")));
    return parts.join(L10n::string(QStringLiteral("，")));
}

QString fullTitle(const ConversationSession& session)
{
    // A title made from the first message is cut to a few characters; the tip gives the message
    // instead of repeating the cut title. A title the user gave is shown as it is.
    const QString ellipsis(QChar(0x2026));
    if (!session.title.endsWith(ellipsis))
        return session.title;
    const QString head = session.title.chopped(1);
    for (const ConversationMessage& message : session.messages) {
        if (message.role != ConversationMessage::Role::user)
            continue;
        const QString line = ConversationSessionStore::snippet(message.text, 200);
        return line.startsWith(head) ? line : session.title;
    }
    return session.title;
}

QString rowTooltip(const ConversationSession& session, bool running, const QList<TurnActivityStep>& steps,
                   const QDateTime& now, const QTimeZone& zone)
{
    QStringList lines{fullTitle(session), running ? runningSubtitle(steps) : relativeTime(session.updatedAt, now, zone)};
    if (session.isPinned())
        lines.append(L10n::string(QStringLiteral("已置顶")));
    if (session.isUnread())
        lines.append(L10n::string(QStringLiteral("未读")));
    return lines.join(QLatin1Char('\n'));
}

QString shownVeskText(const QString& text)
{
    if (text.isEmpty())
        return text;
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (!line.startsWith(QStringLiteral("> ")))
            line = ConversationReceiptText::shownLine(line);
    }
    return lines.join(QLatin1Char('\n'));
}

QString storageFailureText(const QString& failure)
{
    static const char* const forms[] = {
        "对话不会被保存：agent.sqlite 打不开（%@），本次的对话只留到退出",
        "消息未保存：%@",
        "对话记录读取失败：%@",
        "操作回执未保存：%@",
    };
    for (const char* form : forms) {
        const QString key = QString::fromUtf8(form);
        const qsizetype at = key.indexOf(QStringLiteral("%@"));
        const QString head = key.left(at);
        const QString tail = key.mid(at + 2);
        if (failure.size() >= head.size() + tail.size() && failure.startsWith(head) && failure.endsWith(tail))
            // A reason Vesk wrote ("磁盘已满") reads in the running language; the database's own stays.
            return L10n::format(key, L10n::string(failure.mid(head.size(), failure.size() - head.size() - tail.size())));
    }
    return failure;
}

} // namespace vesk::ChatText
