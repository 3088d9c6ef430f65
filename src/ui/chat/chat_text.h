#pragma once

#include "core/conversation/agent_stop_reason.h"
#include "core/conversation/conversation_session.h"
#include "core/conversation/conversation_turn_event.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <optional>

namespace vesk {

// The short texts the chat screen and its sidebar list compose from engine values, in the running
// language. Pure.
namespace ChatText {

// A conversation's, message's or attachment's identifier as the views carry it: upper case,
// without braces.
QString idText(const QUuid& id);

// The live turn row's status line: "Vesk 正在思考…", "Vesk 正在<tool>…", "Vesk 已<tool>" or
// "Vesk <tool>未成功，正在继续…", with the tool's display name; in the running language.
QString processStatusText(const ConversationTurnProgress& progress);
// The live row's line while the turn has no progress yet.
inline const QString noProgressStatus = QStringLiteral("Vesk 正在整理…");

// The badge of a reply whose turn stopped early; none for a turn that completed or awaits review.
std::optional<QString> stopBadgeTitle(std::optional<ConversationAgentStopReason> reason);

// A session's last activity as the sidebar shows it: "HH:mm" today, "昨天" yesterday, else "M/d",
// in `zone` relative to `now`.
QString relativeTime(const QDateTime& date, const QDateTime& now, const QTimeZone& zone);

// What a running conversation is doing: "执行中 · <the last running step>", or "执行中".
QString runningSubtitle(const QList<TurnActivityStep>& steps);
// The row's spoken summary: title, "已置顶", then "正在执行" or "未读", joined with "，".
QString rowAccessibilityLabel(const ConversationSession& session, bool running);
// The conversation's title in full: a title cut from the first message gives way to that message
// in one line (up to 200 characters).
QString fullTitle(const ConversationSession& session);
// The row's tooltip lines: the full title, what runs or when it was active, "已置顶", "未读".
QString rowTooltip(const ConversationSession& session, bool running, const QList<TurnActivityStep>& steps,
                   const QDateTime& now, const QTimeZone& zone);

// A message Vesk wrote itself (a receipt of a dispatch or of a run's result, kept in Chinese so
// that its first line can be read back) in the running language, line by line; a quoted line of
// the other tool's reply ("> …") and any line Vesk did not write stay as they are.
QString shownVeskText(const QString& text);

// The engine's storage failure in the running language: the known forms ("消息未保存：<why>", an
// unopened database, an unread history, unsaved receipts) keep the reason as given.
QString storageFailureText(const QString& failure);

} // namespace ChatText

} // namespace vesk
