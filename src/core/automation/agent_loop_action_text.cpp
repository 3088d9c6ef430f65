#include "core/automation/agent_loop_action_text.h"

#include "core/base/look_alike_fold.h"
#include "core/base/text_units.h"
#include "core/config/l10n.h"
#include "core/execution/agent_tool_registry.h"

#include <string>

namespace vesk {

namespace AgentLoopActionText {

namespace {

QString param(const AgentLoopAction& action, const QString& key)
{
    return text::trimmed(action.params.value(key));
}

// What a quotation mark of outside text shows as: the marks that could open or close a question's
// own quotes (「」 and “”) and their look-alikes become the inner quotes 『』 and ‘’ (a straight
// or unpaired double mark, an apostrophe); every other character stays itself.
char32_t innerQuote(char32_t c)
{
    switch (c) {
    case 0x300C: case 0xFF62: case 0xFE41: case 0x231C: case 0x231D: case 0x2E22: case 0x2E23: case 0x301D:
        return 0x300E;  // 「 ｢ ﹁ ⌜ ⌝ ⸢ ⸣ 〝
    case 0x300D: case 0xFF63: case 0xFE42: case 0x231E: case 0x231F: case 0x2E24: case 0x2E25: case 0x301E: case 0x301F:
        return 0x300F;  // 」 ｣ ﹂ ⌞ ⌟ ⸤ ⸥ 〞 〟
    case 0x201C: case 0x201F: case 0x275D: case 0x2036: case 0x1F676:
        return 0x2018;  // “ ‟ ❝ ‶ 🙶
    case 0x201D: case 0x275E: case 0x2033: case 0x1F677:
        return 0x2019;  // ” ❞ ″ 🙷
    case 0x201E: case 0x2E42: case 0x1F678:
        return 0x27;    // „ ⹂ 🙸
    default:
        break;
    }
    // Whatever Unicode holds confusable with a straight double quote (ʺ ˝ ˮ 〃 ＂ ...).
    if (c >= 0x80 || c == 0x22) {
        if (text::LookAlikeFold::skeleton(c) == QLatin1String("''"))
            return 0x27;
    }
    return c;
}

// Direction controls, which would show the text around them in another order.
bool isDirectionControl(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Outside text (a title, a field's name or text, an element's name, an application's name, what
// the model wrote after reading the screen) as a question shows it: on one line, with nothing that
// can open or close the question's quotes or reorder the text around it, and short enough for a
// question. Line breaks and other control characters become spaces, direction controls go, quote
// marks become inner ones (innerQuote), and marks that would combine with the quote before the
// text are dropped.
QString quoted(const QString& value)
{
    const auto isMark = [](char32_t c) {
        const QChar::Category category = QChar::category(c);
        return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing;
    };
    // A field may hold a whole document: only as much of it is read as the question can show, the
    // part after the first `quotedLength` characters shown (once past the blanks and marks the
    // question drops at the start) never changes what the question shows before its "…".
    std::u32string line;
    std::size_t nextCheck = std::size_t(2 * quotedLength);
    for (qsizetype i = 0; i < value.size();) {
        char32_t c = value.at(i++).unicode();
        if (QChar::isHighSurrogate(c) && i < value.size() && value.at(i).isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), value.at(i++).unicode());
        if (isDirectionControl(c))
            continue;
        // The C0 and C1 controls hold every line break but the two separators.
        const char32_t shown = QChar::category(c) == QChar::Other_Control || c == 0x2028 || c == 0x2029 ? U' ' : innerQuote(c);
        if (line.empty() && (QChar::isSpace(shown) || isMark(shown)))
            continue;
        line.push_back(shown);
        if (line.size() >= nextCheck) {
            const QString part = text::trimmed(QString::fromUcs4(line.data(), qsizetype(line.size())));
            if (text::graphemeCount(part) > quotedLength)
                return text::graphemePrefix(part, quotedLength) + QStringLiteral("…");
            nextCheck *= 2;
        }
    }
    const QString shown = text::trimmed(QString::fromUcs4(line.data(), qsizetype(line.size())));
    if (text::graphemeCount(shown) <= quotedLength)
        return shown;
    return text::graphemePrefix(shown, quotedLength) + QStringLiteral("…");
}

// The application an action names: its name, else its identifier, else the one in front.
QString applicationOf(const AgentLoopParams& params)
{
    for (const char* key : {"appName", "bundleId", "appBundleId"}) {
        if (const QString value = quoted(params.value(QLatin1String(key))); !value.isEmpty())
            return value;
    }
    return L10n::string(QStringLiteral("前台应用"));
}

QString applicationOf(const AgentLoopAction& action)
{
    return applicationOf(action.params);
}

// An application's name as the window system gives it, which its windows' owner chose.
QString applicationOrFront(const QString& application)
{
    const QString name = quoted(application);
    return name.isEmpty() ? L10n::string(QStringLiteral("前台应用")) : name;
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
    const QString app = application.isEmpty() ? applicationOf(action) : quoted(application);
    switch (action.kind) {
    case AgentLoopActionKind::sendMessage: {
        const QString recipient = quoted(param(action, QStringLiteral("recipient")));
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
                                         : quoted(raw);
    return L10n::format(QStringLiteral("把任务交给 %@：「%@」"), tool, quoted(params.value(QStringLiteral("prompt"))));
}

QString replaceConfirmation(const QString& text, const std::optional<QString>& existing, const QString& application,
                            const QString& field, const QString& window)
{
    const QString where = applicationOrFront(application);
    // The window by its title, as its title bar shows it: a field's name alone may be the same in
    // every window and tab.
    const QString title = quoted(window);
    const QString name = quoted(field);
    QString into;
    if (!title.isEmpty())
        into = name.isEmpty() ? L10n::format(QStringLiteral("%@ 窗口「%@」的输入框"), where, title)
                              : L10n::format(QStringLiteral("%@ 窗口「%@」的「%@」"), where, title, name);
    else
        into = name.isEmpty() ? L10n::format(QStringLiteral("%@ 的输入框"), where) : L10n::format(QStringLiteral("%@ 的「%@」"), where, name);
    if (!existing)
        return L10n::format(QStringLiteral("在 %@里输入「%@」：读不到框里现有的文字，它会被替换"), into, quoted(text));
    return L10n::format(QStringLiteral("在 %@里输入「%@」，会替换框里已有的文字：「%@」"), into, quoted(text), quoted(*existing));
}

QString submitConfirmation(const QString& keys, const QString& application)
{
    return L10n::format(QStringLiteral("在 %@ 里按 %@：会提交刚才输入的内容"), applicationOrFront(application), quoted(keys));
}

namespace {

QString fieldPhrase(const QString& field)
{
    const QString name = quoted(field);
    return name.isEmpty() ? L10n::string(QStringLiteral("当前输入框")) : L10n::format(QStringLiteral("输入框「%@」"), name);
}

} // namespace

QString clickedControl(const QString& name, const std::optional<QPointF>& point)
{
    if (const QString shown = quoted(name); !shown.isEmpty())
        return L10n::format(QStringLiteral("「%@」"), shown);
    if (point)
        return L10n::format(QStringLiteral("屏幕坐标 (%lld, %lld) 处"), qlonglong(point->x()), qlonglong(point->y()));
    return L10n::string(QStringLiteral("一个没有名字的控件"));
}

QString activateConfirmation(const QString& keys, const QString& application, const QString& typed)
{
    return L10n::format(QStringLiteral("在 %@ 里按 %@：焦点不在输入框上，这个键可能会按下按钮，把刚才输入的文字发出去：「%@」"),
                        applicationOrFront(application), quoted(keys), quoted(typed));
}

QString unreadFocusKeyConfirmation(const QString& keys, const QString& application)
{
    return L10n::format(QStringLiteral("在 %@ 里按 %@：读不到焦点在哪个元素上，这个键可能会按下按钮或把文字发出去"),
                        applicationOrFront(application), quoted(keys));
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
                            quoted(keys), fieldPhrase(field));
    return L10n::format(QStringLiteral("在 %@ 里按 %@：会把%@里的文字发出去：「%@」"), applicationOrFront(application), quoted(keys),
                        fieldPhrase(field), quoted(*text));
}

namespace {

// `pressed` is ours: the keys as quoted() shows them, with what a paste puts in.
QString erasing(const QString& pressed, const QString& application, const QString& field, const std::optional<QString>& text)
{
    if (!text)
        return L10n::format(QStringLiteral("在 %@ 里按 %@：可能会删掉或改掉%@里的文字（读不到框里的文字）"),
                            applicationOrFront(application), pressed, fieldPhrase(field));
    return L10n::format(QStringLiteral("在 %@ 里按 %@：可能会删掉或改掉%@里已有的文字：「%@」"), applicationOrFront(application), pressed,
                        fieldPhrase(field), quoted(*text));
}

} // namespace

QString eraseConfirmation(const QString& keys, const QString& application, const QString& field,
                          const std::optional<QString>& text)
{
    return erasing(quoted(keys), application, field, text);
}

QString pasteConfirmation(const QString& keys, const std::optional<QString>& clipboard, const QString& application,
                          const QString& field, const std::optional<QString>& text)
{
    const QString pressed = !clipboard || text::trimmed(*clipboard).isEmpty()
                                ? L10n::format(QStringLiteral("%@ 粘贴剪贴板"), quoted(keys))
                                : L10n::format(QStringLiteral("%@ 粘贴「%@」"), quoted(keys), quoted(*clipboard));
    return erasing(pressed, application, field, text);
}

QString modelNote(const QString& description)
{
    const QString note = quoted(description);
    return note.isEmpty() ? QString() : L10n::format(QStringLiteral("模型的说明：「%@」"), note);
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
