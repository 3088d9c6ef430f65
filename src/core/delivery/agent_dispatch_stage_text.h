#pragma once

#include "core/tools/operation_receipt.h"  // AgentDispatchStage

#include <QString>
#include <QVariantList>

namespace vesk {

// The label of a delivery step, shown next to a failure: "权限检查", "激活应用", "新建会话",
// "定位输入框", "粘贴", "回读校验", "提交".
QString displayName(AgentDispatchStage stage);

// Why an automatic fill or submission gave way to the user. A run keeps the reason in Chinese (the
// dispatch side reads it, and older runs hold it so); the window shows it in the running language.
namespace DeliveryReason {

// The reason of `key` (one of the keys below) with its %@ and %lld filled in order, in Chinese.
QString compose(const QString& key, const QVariantList& arguments = {});
// A stored reason in the running language: one composed from a known key is put into that key's
// English form, its names kept; any other text is looked up whole.
QString shown(const QString& reason);

inline const QString emptyPrompt = QStringLiteral("任务正文是空的");
inline const QString noComposerLabel = QStringLiteral("没有登记 %@ 的输入框标识");
inline const QString noAccessibility = QStringLiteral("Vesk 还没有辅助功能权限");
// The question of access, or the search for the composer, went unanswered in time: a slow moment
// of the desktop, not a missing permission.
inline const QString accessibilityUnanswered = QStringLiteral("辅助功能接口迟迟没有回应（系统可能正忙），这次没有自动完成");
inline const QString cannotActivate = QStringLiteral("唤不起 %@");
inline const QString notFrontmost = QStringLiteral("%@ 未处于前台，放弃自动填入");
inline const QString neverLaunched = QStringLiteral("%@ 唤起之后没起来，放弃自动填入");
inline const QString windowNotReady = QStringLiteral("%@ 窗口未就绪，放弃自动填入");
inline const QString composerNotFound = QStringLiteral("等不到 %@ 的输入框");
inline const QString draftOccupied = QStringLiteral("%@ 的输入框里已经有内容，没有覆盖你的草稿");
inline const QString untrustedPosition = QStringLiteral("%@ 的输入框位置不可信，放弃自动填入");
inline const QString lostFocus = QStringLiteral("%@ 失去焦点，放弃自动填入");
inline const QString composerLost = QStringLiteral("%@ 输入框在粘贴后无法重新定位");
inline const QString readbackEmpty = QStringLiteral("贴进去没有生效，输入框还是空的");
inline const QString readbackMismatch = QStringLiteral("贴进去的内容和原文对不上（原文 %lld 字，输入框里 %lld 字）");
// The dispatch side tells this reason apart from the others by "不一致": no other may contain it.
inline const QString promptMismatch = QStringLiteral("%@ 输入框中的内容与本次任务不一致，未自动提交，请核对后手动按回车");
inline const QString submitNotPressed = QStringLiteral("自动提交没按下去，正文留在%@输入框里，等你按回车");
// The last quit came while the submitter was at work.
inline const QString submitInterrupted = QStringLiteral("自动提交还没做完 Vesk 就退出了，正文可能还在%@输入框里，等你按回车");
inline const QString alsoOnClipboard = QStringLiteral("%@；正文同时在剪贴板");
// The tool could not be started (ExternalApplicationLaunchError), and what became of the prompt.
inline const QString launchRejected = QStringLiteral("系统未能打开目标应用（%@）");
inline const QString notHandedOver = QStringLiteral("%@；任务正文已复制到剪贴板，尚未交接");
// An inline retry whose re-send failed, with the dispatcher's reason.
inline const QString retryFailed = QStringLiteral("行内重试失败：%@");

// The run's notes in Vesk's words around a value the system or the tool gave: how the hand-off
// goes on, and what the readers of the tools' records found.
inline const QString submitUnconfirmed =
    QStringLiteral("自动提交已发出，%lld 秒还没确认对方收到，结果未知：去%@会话里核对这一条，确认后把结果粘贴回 Vesk");
inline const QString streamBroken = QStringLiteral("执行连接中断：%@；继续从本机会话补收反馈");
inline const QString runNotSaved = QStringLiteral("无法保存派发记录：%@");
inline const QString filling = QStringLiteral("正在填入 %@ 的输入框…");
inline const QString pasteAndSubmit = QStringLiteral("等待你在%@中粘贴并提交（%@）");
inline const QString resultNotSaved = QStringLiteral("反馈保存失败，正在从本机会话补收：%@");
inline const QString failureNotSaved = QStringLiteral("错误反馈保存失败，继续补收：%@");
inline const QString unfinishedNotSaved = QStringLiteral("未结束反馈保存失败，继续补收：%@");
inline const QString recoveredNotSaved = QStringLiteral("反馈保存失败：%@，稍后重试");
inline const QString unknownTurnState = QStringLiteral("未识别的轮次状态：%@");
inline const QString codePilotMessageState = QStringLiteral("CodePilot 消息状态：%@");
inline const QString workBuddyStateUnknown = QStringLiteral("WorkBuddy 状态暂不可识别：%@；会继续重试，也可粘贴结果");

} // namespace DeliveryReason

} // namespace vesk
