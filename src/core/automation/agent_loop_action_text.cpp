#include "core/automation/agent_loop_action_text.h"

#include "core/base/text_units.h"
#include "core/config/l10n.h"
#include "core/execution/agent_tool_registry.h"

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
QString applicationOf(const AgentLoopParams& params)
{
    for (const char* key : {"appName", "bundleId", "appBundleId"}) {
        if (const QString value = text::trimmed(params.value(QLatin1String(key))); !value.isEmpty())
            return value;
    }
    return L10n::string(QStringLiteral("前台应用"));
}

QString applicationOf(const AgentLoopAction& action)
{
    return applicationOf(action.params);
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

QString confirmation(const AgentLoopAction& action, const QString& application)
{
    const QString app = application.isEmpty() ? applicationOf(action) : application;
    switch (action.kind) {
    case AgentLoopActionKind::sendMessage: {
        const QString recipient = param(action, QStringLiteral("recipient"));
        const QString content = quoted(param(action, QStringLiteral("content")));
        if (recipient.isEmpty())
            return L10n::format(QStringLiteral("在 %@ 当前打开的会话里发送：「%@」"), app, content);
        return L10n::format(QStringLiteral("在 %@ 里给「%@」发送：「%@」"), app, recipient, content);
    }
    case AgentLoopActionKind::openURL:
        return L10n::format(QStringLiteral("打开链接：%@"), quoted(param(action, QStringLiteral("url"))));
    case AgentLoopActionKind::openApp:
        if (const QString url = param(action, QStringLiteral("url")); !url.isEmpty())
            return L10n::format(QStringLiteral("用 %@ 打开链接：%@"), app, quoted(url));
        return L10n::format(QStringLiteral("打开应用：%@"), app);
    case AgentLoopActionKind::internalAction:
        if (action.needsUserConfirmation())
            return L10n::string(QStringLiteral("停止 Vesk 的录制"));
        break;
    default:
        break;
    }
    return stepName(action.kind);
}

QString openFileConfirmation(const AgentLoopParams& params)
{
    return L10n::format(QStringLiteral("用 %@ 打开文件：%@"), applicationOf(params),
                        quoted(params.value(QStringLiteral("filePath"))));
}

QString dispatchConfirmation(const AgentLoopParams& params)
{
    const QString raw = text::trimmed(params.value(QStringLiteral("target")));
    const std::optional<AgentTarget> target = agentTargetFromRaw(raw);
    // A tool's Chinese name has its English one.
    const QString tool = target ? L10n::string(AgentToolRegistry::adapter(*target).descriptor().displayName)
                         : raw.isEmpty() ? L10n::string(QStringLiteral("外部工具"))
                                         : raw;
    return L10n::format(QStringLiteral("把任务交给 %@：「%@」"), tool, quoted(params.value(QStringLiteral("prompt"))));
}

QString replaceConfirmation(const QString& text, const std::optional<QString>& existing, const QString& application,
                            const QString& field, const QString& window)
{
    const QString where = application.isEmpty() ? L10n::string(QStringLiteral("前台应用")) : application;
    // The window by its title, as its title bar shows it: a field's name alone may be the same in
    // every window and tab.
    QString into;
    if (!text::trimmed(window).isEmpty())
        into = field.isEmpty() ? L10n::format(QStringLiteral("%@ 窗口「%@」的输入框"), where, quoted(window))
                               : L10n::format(QStringLiteral("%@ 窗口「%@」的「%@」"), where, quoted(window), quoted(field));
    else
        into = field.isEmpty() ? L10n::format(QStringLiteral("%@ 的输入框"), where)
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

namespace {

QString applicationOrFront(const QString& application)
{
    return application.isEmpty() ? L10n::string(QStringLiteral("前台应用")) : application;
}

QString fieldPhrase(const QString& field)
{
    return field.isEmpty() ? L10n::string(QStringLiteral("当前输入框")) : L10n::format(QStringLiteral("输入框「%@」"), quoted(field));
}

} // namespace

QString clickedControl(const QString& name, const std::optional<QPointF>& point)
{
    if (!text::trimmed(name).isEmpty())
        return L10n::format(QStringLiteral("「%@」"), quoted(name));
    if (point)
        return L10n::format(QStringLiteral("屏幕坐标 (%lld, %lld) 处"), qlonglong(point->x()), qlonglong(point->y()));
    return L10n::string(QStringLiteral("一个没有名字的控件"));
}

QString activateConfirmation(const QString& keys, const QString& application, const QString& typed)
{
    return L10n::format(QStringLiteral("在 %@ 里按 %@：焦点不在输入框上，这个键可能会按下按钮，把刚才输入的文字发出去：「%@」"),
                        applicationOrFront(application), keys, quoted(typed));
}

QString unreadFocusKeyConfirmation(const QString& keys, const QString& application)
{
    return L10n::format(QStringLiteral("在 %@ 里按 %@：读不到焦点在哪个元素上，这个键可能会按下按钮或把文字发出去"),
                        applicationOrFront(application), keys);
}

QString unreadFocusClickConfirmation(const QString& control, const QString& application)
{
    return L10n::format(QStringLiteral("在 %@ 里点击%@：读不到焦点在哪个元素上，这一下可能会把文字发出去"), applicationOrFront(application),
                        control);
}

QString lineBreakConfirmation(const QString& text, const QString& application, const QString& field)
{
    return L10n::format(QStringLiteral("在 %@ 的%@里逐键输入「%@」：文字里的换行会按成回车，可能会把前面的文字发出去"),
                        applicationOrFront(application), fieldPhrase(field), quoted(text));
}

QString clickConfirmation(const QString& control, const QString& application, const QString& field,
                          const std::optional<QString>& text)
{
    if (!text)
        return L10n::format(QStringLiteral("在 %@ 里点击%@：可能会把%@里的文字发出去（读不到框里的文字）"),
                            applicationOrFront(application), control, fieldPhrase(field));
    return L10n::format(QStringLiteral("在 %@ 里点击%@：可能会把%@里的文字发出去：「%@」"), applicationOrFront(application), control,
                        fieldPhrase(field), quoted(*text));
}

QString submitConfirmation(const QString& keys, const QString& application, const QString& field,
                           const std::optional<QString>& text)
{
    if (!text)
        return L10n::format(QStringLiteral("在 %@ 里按 %@：会把%@里的文字发出去（读不到框里的文字）"), applicationOrFront(application),
                            keys, fieldPhrase(field));
    return L10n::format(QStringLiteral("在 %@ 里按 %@：会把%@里的文字发出去：「%@」"), applicationOrFront(application), keys,
                        fieldPhrase(field), quoted(*text));
}

QString eraseConfirmation(const QString& keys, const QString& application, const QString& field,
                          const std::optional<QString>& text)
{
    if (!text)
        return L10n::format(QStringLiteral("在 %@ 里按 %@：可能会删掉或改掉%@里的文字（读不到框里的文字）"),
                            applicationOrFront(application), keys, fieldPhrase(field));
    return L10n::format(QStringLiteral("在 %@ 里按 %@：可能会删掉或改掉%@里已有的文字：「%@」"), applicationOrFront(application), keys,
                        fieldPhrase(field), quoted(*text));
}

QString pasteKeys(const QString& keys, const std::optional<QString>& clipboard)
{
    if (!clipboard || text::trimmed(*clipboard).isEmpty())
        return L10n::format(QStringLiteral("%@ 粘贴剪贴板"), keys);
    return L10n::format(QStringLiteral("%@ 粘贴「%@」"), keys, quoted(*clipboard));
}

QStringList wholeTexts(const AgentLoopAction& action)
{
    QStringList lines;
    const auto add = [&](const char* key, const char* sentence) {
        const QString value = text::trimmed(action.params.value(QLatin1String(key)));
        if (value.isEmpty() || quoted(value) == value)
            return;
        lines.append(L10n::format(QString::fromUtf8(sentence), value));
    };
    switch (action.kind) {
    case AgentLoopActionKind::sendMessage: add("content", "完整内容：%@"); break;
    case AgentLoopActionKind::input:
        add(action.params.contains(QStringLiteral("text")) ? "text" : "content", "完整内容：%@");
        break;
    case AgentLoopActionKind::openURL:
    case AgentLoopActionKind::openApp: add("url", "完整链接：%@"); break;
    default: break;
    }
    return lines;
}

QString refusedBecause(const QString& what, const QString& reason)
{
    return L10n::format(QStringLiteral("没有执行「%@」：%@"), what, reason);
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
