#include "core/automation/agent_loop_action_text.h"

#include "core/base/text_units.h"
#include "core/config/l10n.h"

namespace vesk {

namespace AgentLoopActionText {

namespace {

QString param(const AgentLoopAction& action, const QString& key)
{
    return text::trimmed(action.params.value(key));
}

// A text the model wrote, on one line and short enough for a question.
QString quoted(const QString& value)
{
    QString line = text::trimmed(value);
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (text::graphemeCount(line) <= quotedLength)
        return line;
    return text::graphemePrefix(line, quotedLength) + QStringLiteral("…");
}

// The application an action names: its name, else its identifier, else the one in front.
QString applicationOf(const AgentLoopAction& action)
{
    for (const char* key : {"appName", "bundleId", "appBundleId"}) {
        if (const QString value = param(action, QLatin1String(key)); !value.isEmpty())
            return value;
    }
    return L10n::string(QStringLiteral("前台应用"));
}

} // namespace

QString stepName(AgentLoopActionKind kind)
{
    switch (kind) {
    case AgentLoopActionKind::openApp: return L10n::string(QStringLiteral("打开应用"));
    case AgentLoopActionKind::openURL: return L10n::string(QStringLiteral("打开链接"));
    case AgentLoopActionKind::sendMessage: return L10n::string(QStringLiteral("发送消息"));
    case AgentLoopActionKind::click: return L10n::string(QStringLiteral("点击"));
    case AgentLoopActionKind::input: return L10n::string(QStringLiteral("输入文字"));
    case AgentLoopActionKind::pressKey: return L10n::string(QStringLiteral("按键"));
    case AgentLoopActionKind::internalAction: return L10n::string(QStringLiteral("Vesk 内部操作"));
    case AgentLoopActionKind::done: return L10n::string(QStringLiteral("完成"));
    case AgentLoopActionKind::stop: return L10n::string(QStringLiteral("停止"));
    case AgentLoopActionKind::unsupported: break;
    }
    return L10n::string(QStringLiteral("不支持的动作"));
}

QString confirmation(const AgentLoopAction& action)
{
    switch (action.kind) {
    case AgentLoopActionKind::sendMessage: {
        const QString recipient = param(action, QStringLiteral("recipient"));
        const QString content = quoted(param(action, QStringLiteral("content")));
        if (recipient.isEmpty())
            return L10n::format(QStringLiteral("在 %@ 当前打开的会话里发送：「%@」"), applicationOf(action), content);
        return L10n::format(QStringLiteral("在 %@ 里给「%@」发送：「%@」"), applicationOf(action), recipient, content);
    }
    case AgentLoopActionKind::openURL:
        return L10n::format(QStringLiteral("打开链接：%@"), quoted(param(action, QStringLiteral("url"))));
    case AgentLoopActionKind::openApp:
        return L10n::format(QStringLiteral("用 %@ 打开链接：%@"), applicationOf(action), quoted(param(action, QStringLiteral("url"))));
    case AgentLoopActionKind::internalAction:
        if (action.needsUserConfirmation())
            return L10n::string(QStringLiteral("停止 Vesk 的录制"));
        break;
    default:
        break;
    }
    return stepName(action.kind);
}

QString replaceConfirmation(const QString& text, const std::optional<QString>& existing, const QString& application,
                            const QString& field)
{
    const QString where = application.isEmpty() ? L10n::string(QStringLiteral("前台应用")) : application;
    const QString into = field.isEmpty() ? L10n::format(QStringLiteral("%@ 的输入框"), where)
                                         : L10n::format(QStringLiteral("%@ 的「%@」"), where, quoted(field));
    if (!existing)
        return L10n::format(QStringLiteral("在 %@里输入「%@」：读不到框里现有的文字，它会被替换"), into, quoted(text));
    return L10n::format(QStringLiteral("在 %@里输入「%@」，会替换框里已有的文字：「%@」"), into, quoted(text), quoted(*existing));
}

QString submitConfirmation(const QString& keys, const QString& application)
{
    const QString where = application.isEmpty() ? L10n::string(QStringLiteral("前台应用")) : application;
    return L10n::format(QStringLiteral("在 %@ 里按 %@：会提交刚才输入的内容"), where, keys);
}

QString refused(const QString& what)
{
    return L10n::format(QStringLiteral("没有得到你的确认，未执行：%@"), what);
}

QString waitingFor(const QString& what)
{
    return L10n::format(QStringLiteral("等待你确认：%@"), what);
}

} // namespace AgentLoopActionText

} // namespace vesk
