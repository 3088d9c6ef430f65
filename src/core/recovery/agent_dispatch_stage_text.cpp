#include "core/recovery/agent_dispatch_stage_text.h"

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

struct Template {
    QString key;
    QRegularExpression pattern;  // the key with its placeholders as groups
};

const QList<Template>& templates()
{
    static const QList<Template> list = [] {
        QList<Template> out;
        for (const QString& key : {noComposerLabel, cannotActivate, notFrontmost, neverLaunched, windowNotReady,
                                   composerNotFound, draftOccupied, untrustedPosition, lostFocus, composerLost,
                                   readbackMismatch, promptMismatch, submitNotPressed, alsoOnClipboard, launchRejected,
                                   notHandedOver}) {
            QString pattern;
            qsizetype from = 0;
            for (auto it = placeholders().globalMatch(key); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                pattern += QRegularExpression::escape(key.mid(from, m.capturedStart() - from));
                pattern += m.captured() == QLatin1String("%lld") ? QStringLiteral("(\\d+)") : QStringLiteral("(.+?)");
                from = m.capturedEnd();
            }
            pattern += QRegularExpression::escape(key.mid(from));
            out.append({key, QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                                                QRegularExpression::DotMatchesEverythingOption)});
        }
        return out;
    }();
    return list;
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
    for (const Template& t : templates()) {
        const QRegularExpressionMatch m = t.pattern.match(reason);
        if (!m.hasMatch())
            continue;
        QVariantList arguments;
        QStringList kinds;
        for (auto it = placeholders().globalMatch(t.key); it.hasNext();)
            kinds.append(it.next().captured());
        for (int i = 1; i <= m.lastCapturedIndex(); ++i) {
            if (kinds.value(i - 1) == QLatin1String("%lld"))
                arguments.append(m.captured(i).toLongLong());
            else
                arguments.append(shown(m.captured(i)));  // a reason may hold another, or a plain name
        }
        return L10n::formatList(t.key, arguments);
    }
    return L10n::string(reason);
}

} // namespace DeliveryReason

} // namespace vesk
