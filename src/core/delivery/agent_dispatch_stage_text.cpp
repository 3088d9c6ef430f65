#include "core/delivery/agent_dispatch_stage_text.h"

#include "core/config/l10n.h"

#include <QRegularExpression>

namespace vesk {

QString displayName(AgentDispatchStage stage)
{
    switch (stage) {
    case AgentDispatchStage::accessibilityCheck: return QStringLiteral("权限检查");
    case AgentDispatchStage::activateApp: return QStringLiteral("激活应用");
    case AgentDispatchStage::newSession: return QStringLiteral("新建会话");
    case AgentDispatchStage::findComposer: return QStringLiteral("定位输入框");
    case AgentDispatchStage::paste: return QStringLiteral("粘贴");
    case AgentDispatchStage::readback: return QStringLiteral("回读校验");
    case AgentDispatchStage::submit: return QStringLiteral("提交");
    }
    return {};
}

namespace DeliveryReason {

namespace {

const QRegularExpression& placeholders()
{
    static const QRegularExpression pattern(QStringLiteral("%@|%lld"));
    return pattern;
}

// The keys a stored reason may have been composed from, in the order they are tried.
const QStringList& composedKeys()
{
    static const QStringList keys{noComposerLabel, cannotActivate, notFrontmost, neverLaunched, windowNotReady,
                                  composerNotFound, draftOccupied, untrustedPosition, lostFocus, composerLost,
                                  readbackMismatch, promptMismatch, submitNotPressed, submitInterrupted, alsoOnClipboard, launchRejected,
                                  notHandedOver, retryFailed, submitUnconfirmed, streamBroken, runNotSaved, filling,
                                  pasteAndSubmit, resultNotSaved, failureNotSaved, unfinishedNotSaved, recoveredNotSaved,
                                  unknownTurnState, codePilotMessageState, workBuddyStateUnknown};
    return keys;
}

} // namespace

QString compose(const QString& key, const QVariantList& arguments)
{
    QString text;
    qsizetype from = 0;
    int next = 0;
    for (auto it = placeholders().globalMatch(key); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        text += key.mid(from, m.capturedStart() - from);
        text += next < arguments.size() ? arguments.at(next++).toString() : m.captured();
        from = m.capturedEnd();
    }
    return text + key.mid(from);
}

QString shown(const QString& reason)
{
    return L10n::fromComposed(reason, composedKeys());
}

} // namespace DeliveryReason

} // namespace vesk
