#include "core/automation/agent_loop_action_text.h"

#include "core/automation/action_executor.h"

#include "core/base/look_alike_fold.h"
#include "core/base/text_units.h"
#include "core/config/l10n.h"
#include "core/execution/agent_tool_registry.h"

#include <QVariantMap>

#include <algorithm>
#include <string>
#include <utility>

namespace vesk {

namespace {

// Where a piece goes in a sentence while the question is made.
constexpr char16_t slotMark = 0xFFFC;

} // namespace

QString AgentLoopQuestion::sentence() const
{
    QString shown;
    qsizetype next = 0;
    for (const QChar c : placed) {
        if (c == QChar(slotMark))
            shown += mark(next++);
        else
            shown += c;
    }
    return shown;
}

QVariantList AgentLoopQuestion::pieceRows() const
{
    QVariantList rows;
    for (qsizetype i = 0; i < pieces.size(); ++i)
        rows.append(QVariantMap{{QStringLiteral("mark"), mark(i)}, {QStringLiteral("text"), pieces[i]}});
    return rows;
}

QStringList AgentLoopQuestion::shortenedMarks() const
{
    QStringList marks;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (shortened.value(i))
            marks.append(mark(i));
    }
    return marks;
}

QString AgentLoopQuestion::mark(qsizetype index)
{
    // ① to ⑳, then ㉑ to ㉟ and ㊱ to ㊿; a question holds a handful.
    if (index < 20)
        return QString(QChar(char16_t(0x2460 + index)));
    if (index < 35)
        return QString(QChar(char16_t(0x3251 + index - 20)));
    return QString(QChar(char16_t(0x32B1 + std::min<qsizetype>(index - 35, 14))));
}

namespace AgentLoopActionText {

namespace {

// How much of one outside text the panel shows apart.
constexpr qsizetype apartLength = 4000;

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

// A key as its cap is labelled, from the keysym pressed; a key that is never pressed says so.
QString keyCap(const std::optional<quint32>& keysym)
{
    if (!keysym)
        return L10n::string(QStringLiteral("不支持的按键"));
    switch (*keysym) {
    case 0xff0d: return QStringLiteral("Return");
    case 0xff09: return QStringLiteral("Tab");
    case 0x20: return QStringLiteral("Space");
    case 0xff08: return QStringLiteral("Backspace");
    case 0xff1b: return QStringLiteral("Escape");
    case 0xff52: return QStringLiteral("Up");
    case 0xff54: return QStringLiteral("Down");
    case 0xff51: return QStringLiteral("Left");
    case 0xff53: return QStringLiteral("Right");
    default: break;
    }
    // The letters' keysyms are their Latin-1 codes.
    if (*keysym >= 0x61 && *keysym <= 0x7a)
        return QString(QChar(char16_t(*keysym - 0x20)));
    return QStringLiteral("0x") + QString::number(*keysym, 16);
}

// Direction controls, which would show the text around them in another order.
bool isDirectionControl(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Outside text (a title, a field's name or text, an element's name, an application's name, what
// the model wrote after reading the screen) as a question's one line shows it (AgentLoopQuestion::
// text): with nothing that can open or close the question's quotes or reorder the text around it,
// and short enough for a status line. Line breaks and other control characters become spaces, direction controls go, quote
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

// Outside text as the panel shows it apart from the question: whole, its lines as they are, but
// nothing that reorders what stands around it (direction controls) nor controls that draw as
// nothing; kept to a length a panel can show, and then ended with "…" (`shortened` says so).
QString apart(const QString& value, bool* shortened = nullptr)
{
    if (shortened)
        *shortened = false;
    // A field may hold a whole document: only as much of it is read as the panel can show (a
    // grapheme holds a few code points at most in any real text; past four a grapheme the piece is
    // cut there).
    constexpr std::size_t readLength = std::size_t(4 * apartLength);
    std::u32string shown;
    shown.reserve(std::min<std::size_t>(std::size_t(value.size()), readLength + 1));
    bool more = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (shown.size() > readLength) {
            more = true;
            break;
        }
        char32_t c = value[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < value.size() && value[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(value[i].unicode(), value[i + 1].unicode());
            ++i;
        }
        if (isDirectionControl(c))
            continue;
        if (c == U'\r' && i + 1 < value.size() && value[i + 1] == QLatin1Char('\n'))
            continue;
        if (c == U'\n' || c == U'\r' || c == 0x2028 || c == 0x2029 || c == 0x85)
            shown.push_back(U'\n');
        else if (QChar::category(c) == QChar::Other_Control)
            shown.push_back(U' ');
        else
            shown.push_back(c);
    }
    const QString text = text::trimmed(QString::fromUcs4(shown.data(), qsizetype(shown.size())));
    const bool cut = more || text::graphemeCount(text) > apartLength;
    if (shortened)
        *shortened = cut;
    if (!cut)
        return text;
    return text::graphemePrefix(text, apartLength) + QStringLiteral("…");
}

// A piece's slot within one compose(): the private-use character of its argument and its place
// there (our own words hold none of these).
constexpr char16_t tagBase = 0xE000;
constexpr int tagsPerPart = 64;

AgentLoopQuestion own(const QString& words)
{
    AgentLoopQuestion made;
    made.placed = words;
    made.line = words;
    return made;
}

AgentLoopQuestion outside(const QString& value)
{
    AgentLoopQuestion made;
    made.placed = QString(QChar(slotMark));
    made.line = quoted(value);
    bool shortened = false;
    made.pieces = {apart(value, &shortened)};
    made.shortened = {shortened};
    return made;
}

// The text `key` in the running language over the parts of a question: our words as they are, each
// piece by its slot, the pieces then in the order their slots come in the sentence (a translation
// may put them in another order).
AgentLoopQuestion compose(const QString& key, std::initializer_list<AgentLoopQuestion> parts)
{
    QVariantList slotted;
    QVariantList lines;
    QList<const AgentLoopQuestion*> given;
    for (const AgentLoopQuestion& part : parts) {
        QString tagged = part.placed;
        int placed = 0;
        for (QChar& c : tagged) {
            if (c == QChar(slotMark))
                c = QChar(char16_t(tagBase + given.size() * tagsPerPart + placed++));
        }
        slotted.append(tagged);
        lines.append(part.line);
        given.append(&part);
    }
    AgentLoopQuestion made;
    made.line = L10n::formatList(key, lines);
    made.placed = L10n::formatList(key, slotted);
    for (QChar& c : made.placed) {
        const int tag = int(c.unicode()) - tagBase;
        if (tag < 0 || tag >= given.size() * tagsPerPart)
            continue;
        made.pieces.append(given[tag / tagsPerPart]->pieces.value(tag % tagsPerPart));
        made.shortened.append(given[tag / tagsPerPart]->shortened.value(tag % tagsPerPart));
        c = QChar(slotMark);
    }
    return made;
}

AgentLoopQuestion frontApplication()
{
    return own(L10n::string(QStringLiteral("前台应用")));
}

// The application an action names: its name, else its identifier, else the one in front.
AgentLoopQuestion applicationOf(const AgentLoopParams& params)
{
    for (const char* key : {"appName", "bundleId", "appBundleId"}) {
        if (const QString value = params.value(QLatin1String(key)); !quoted(value).isEmpty())
            return outside(value);
    }
    return frontApplication();
}

// An application's name as the window system gives it, which its windows' owner chose.
AgentLoopQuestion applicationOrFront(const QString& application)
{
    return quoted(application).isEmpty() ? frontApplication() : outside(application);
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

AgentLoopQuestion confirmation(const AgentLoopAction& action, const QString& application)
{
    const AgentLoopQuestion app = application.isEmpty() ? applicationOf(action.params) : outside(application);
    switch (action.kind) {
    case AgentLoopActionKind::sendMessage: {
        const QString recipient = param(action, QStringLiteral("recipient"));
        const AgentLoopQuestion content = outside(param(action, QStringLiteral("content")));
        if (quoted(recipient).isEmpty())
            return compose(QStringLiteral("在 %@ 当前打开的会话里发送：「%@」"), {app, content});
        return compose(QStringLiteral("在 %@ 里给「%@」发送：「%@」"), {app, outside(recipient), content});
    }
    case AgentLoopActionKind::openURL:
        return compose(QStringLiteral("打开链接：%@"), {outside(param(action, QStringLiteral("url")))});
    case AgentLoopActionKind::openApp:
        if (const QString url = param(action, QStringLiteral("url")); !url.isEmpty())
            return compose(QStringLiteral("用 %@ 打开链接：%@"), {app, outside(url)});
        return compose(QStringLiteral("打开应用：%@"), {app});
    case AgentLoopActionKind::internalAction:
        if (action.needsUserConfirmation())
            return own(L10n::string(QStringLiteral("停止 Vesk 的录制")));
        break;
    default:
        break;
    }
    return own(stepName(action.kind));
}

AgentLoopQuestion openFileConfirmation(const AgentLoopParams& params)
{
    return compose(QStringLiteral("用 %@ 打开文件：%@"), {applicationOf(params), outside(params.value(QStringLiteral("filePath")))});
}

AgentLoopQuestion dispatchConfirmation(const AgentLoopParams& params)
{
    const QString raw = text::trimmed(params.value(QStringLiteral("target")));
    const std::optional<AgentTarget> target = agentTargetFromRaw(raw);
    // A tool's Chinese name has its English one.
    const AgentLoopQuestion tool = target ? own(L10n::string(AgentToolRegistry::adapter(*target).descriptor().displayName))
                                   : raw.isEmpty() ? own(L10n::string(QStringLiteral("外部工具")))
                                                   : outside(raw);
    return compose(QStringLiteral("把任务交给 %@：「%@」"), {tool, outside(params.value(QStringLiteral("prompt")))});
}

AgentLoopQuestion replaceConfirmation(const QString& text, const std::optional<QString>& existing, const QString& application,
                                      const QString& field, const QString& window)
{
    const AgentLoopQuestion where = applicationOrFront(application);
    // The window by its title, as its title bar shows it: a field's name alone may be the same in
    // every window and tab.
    const bool titled = !quoted(window).isEmpty();
    const bool named = !quoted(field).isEmpty();
    AgentLoopQuestion into;
    if (titled)
        into = named ? compose(QStringLiteral("%@ 窗口「%@」的「%@」"), {where, outside(window), outside(field)})
                     : compose(QStringLiteral("%@ 窗口「%@」的输入框"), {where, outside(window)});
    else
        into = named ? compose(QStringLiteral("%@ 的「%@」"), {where, outside(field)}) : compose(QStringLiteral("%@ 的输入框"), {where});
    if (!existing)
        return compose(QStringLiteral("在 %@里输入「%@」：读不到框里现有的文字，它会被替换"), {into, outside(text)});
    return compose(QStringLiteral("在 %@里输入「%@」，会替换框里已有的文字：「%@」"), {into, outside(text), outside(*existing)});
}

QString typedPassword(const QString& password)
{
    return L10n::format(QStringLiteral("密码（%lld 个字符，不显示）"), qlonglong(text::graphemeCount(password)));
}

AgentLoopQuestion passwordReplaceConfirmation(const QString& password, const QString& application, const QString& field,
                                              const QString& window)
{
    const AgentLoopQuestion where = applicationOrFront(application);
    const bool titled = !quoted(window).isEmpty();
    const bool named = !quoted(field).isEmpty();
    AgentLoopQuestion into;
    if (titled)
        into = named ? compose(QStringLiteral("%@ 窗口「%@」的密码框「%@」"), {where, outside(window), outside(field)})
                     : compose(QStringLiteral("%@ 窗口「%@」的密码框"), {where, outside(window)});
    else
        into = named ? compose(QStringLiteral("%@ 的密码框「%@」"), {where, outside(field)}) : compose(QStringLiteral("%@ 的密码框"), {where});
    // What a password field holds is never read: whatever it is, the password goes in its place.
    return compose(QStringLiteral("在 %@里输入%@，会替换框里原有的内容"), {into, own(typedPassword(password))});
}

AgentLoopQuestion submitConfirmation(const QString& keys, const QString& application)
{
    return compose(QStringLiteral("在 %@ 里按 %@：会提交刚才输入的内容"), {applicationOrFront(application), own(keys)});
}

namespace {

AgentLoopQuestion fieldPhrase(const QString& field)
{
    return quoted(field).isEmpty() ? own(L10n::string(QStringLiteral("当前输入框")))
                                   : compose(QStringLiteral("输入框「%@」"), {outside(field)});
}

} // namespace

AgentLoopQuestion clickedControl(const QString& name, const std::optional<QPointF>& point)
{
    if (!quoted(name).isEmpty())
        return compose(QStringLiteral("「%@」"), {outside(name)});
    if (point)
        return own(L10n::format(QStringLiteral("屏幕坐标 (%lld, %lld) 处"), qlonglong(point->x()), qlonglong(point->y())));
    return own(L10n::string(QStringLiteral("一个没有名字的控件")));
}

namespace {

// As many fields as a question lists by name and text; the others it counts.
constexpr qsizetype listedFields = 8;

// "输入框「Message」：「…」；输入框「Note」（读不到框里的文字）".
// "密码框「Password」", or "一个密码框" for one without a name.
AgentLoopQuestion passwordPhrase(const QString& field)
{
    return quoted(field).isEmpty() ? own(L10n::string(QStringLiteral("一个密码框")))
                                   : compose(QStringLiteral("密码框「%@」"), {outside(field)});
}

AgentLoopQuestion fieldList(const FieldTexts& fields)
{
    AgentLoopQuestion list;
    // The rest of the window is said last, after the fields that were read.
    bool rest = false;
    qsizetype listed = 0;
    qsizetype more = 0;
    for (const FieldText& field : fields) {
        if (field.kind == FieldText::Kind::rest) {
            rest = true;
            continue;
        }
        if (listed == listedFields) {
            ++more;
            continue;
        }
        const AgentLoopQuestion item =
            field.kind == FieldText::Kind::password ? compose(QStringLiteral("%@（密码不显示）"), {passwordPhrase(field.name)})
            : field.text ? compose(QStringLiteral("%@：「%@」"), {fieldPhrase(field.name), outside(*field.text)})
                         : compose(QStringLiteral("%@（读不到框里的文字）"), {fieldPhrase(field.name)});
        list = listed++ == 0 ? item : compose(QStringLiteral("%@；%@"), {list, item});
    }
    if (more > 0)
        list = compose(QStringLiteral("%@；%@"), {list, own(L10n::format(QStringLiteral("另外还有 %lld 个输入框里有文字"), qlonglong(more)))});
    if (rest)
        list = compose(QStringLiteral("%@；%@"), {list, own(L10n::string(QStringLiteral("窗口里还有没能读到的部分，那里也可能有文字")))});
    return list;
}

} // namespace

AgentLoopQuestion clickConfirmation(const AgentLoopQuestion& control, const QString& application, const FieldTexts& fields)
{
    if (fields.size() == 1 && fields[0].kind == FieldText::Kind::password)
        return compose(QStringLiteral("在 %@ 里点击%@：可能会把%@里的密码发出去（密码不显示）"),
                       {applicationOrFront(application), control, passwordPhrase(fields[0].name)});
    if (fields.size() == 1 && fields[0].kind == FieldText::Kind::text)
        return clickConfirmation(control, application, fields[0].name, fields[0].text);
    if (fields.size() == 1)
        return clickConfirmation(control, application, QString(), std::nullopt);
    return compose(QStringLiteral("在 %@ 里点击%@：可能会把这几个输入框里的文字发出去：%@"),
                   {applicationOrFront(application), control, fieldList(fields)});
}

AgentLoopQuestion pressConfirmation(const QString& keys, const QString& application, const AgentLoopQuestion& control,
                                    const FieldTexts& fields)
{
    if (fields.size() > 1)
        return compose(QStringLiteral("在 %@ 里按 %@：焦点在%@上，这个键可能会按下它，把这几个输入框里的文字发出去：%@"),
                       {applicationOrFront(application), own(keys), control, fieldList(fields)});
    const FieldText only = fields.value(0);
    if (only.kind == FieldText::Kind::password)
        return compose(QStringLiteral("在 %@ 里按 %@：焦点在%@上，这个键可能会按下它，把%@里的密码发出去（密码不显示）"),
                       {applicationOrFront(application), own(keys), control, passwordPhrase(only.name)});
    const QString field = only.kind == FieldText::Kind::text ? only.name : QString();
    const std::optional<QString> text = only.kind == FieldText::Kind::text ? only.text : std::nullopt;
    if (!text)
        return compose(QStringLiteral("在 %@ 里按 %@：焦点在%@上，这个键可能会按下它，把%@里的文字发出去（读不到框里的文字）"),
                       {applicationOrFront(application), own(keys), control, fieldPhrase(field)});
    return compose(QStringLiteral("在 %@ 里按 %@：焦点在%@上，这个键可能会按下它，把%@里的文字发出去：「%@」"),
                   {applicationOrFront(application), own(keys), control, fieldPhrase(field), outside(*text)});
}

AgentLoopQuestion pressConfirmation(const QString& keys, const QString& application, const AgentLoopQuestion& control,
                                    const QString& typed)
{
    return compose(QStringLiteral("在 %@ 里按 %@：焦点在%@上，这个键可能会按下它，把刚才输入的文字发出去：「%@」"),
                   {applicationOrFront(application), own(keys), control, outside(typed)});
}

AgentLoopQuestion unknownFocusKeyConfirmation(const QString& keys, const QString& application, const QString& element)
{
    const AgentLoopQuestion focused = quoted(element).isEmpty() ? own(L10n::string(QStringLiteral("一个没有名字的元素")))
                                                                : compose(QStringLiteral("「%@」"), {outside(element)});
    return compose(QStringLiteral("在 %@ 里按 %@：焦点在%@上，读不到它里面的文字，这个键可能会按下按钮或把文字发出去"),
                   {applicationOrFront(application), own(keys), focused});
}

AgentLoopQuestion unreadFocusKeyConfirmation(const QString& keys, const QString& application)
{
    return compose(QStringLiteral("在 %@ 里按 %@：读不到焦点在哪个元素上，这个键可能会按下按钮或把文字发出去"),
                   {applicationOrFront(application), own(keys)});
}

AgentLoopQuestion unreadFocusClickConfirmation(const AgentLoopQuestion& control, const QString& application)
{
    return compose(QStringLiteral("在 %@ 里点击%@：读不到焦点在哪个元素上，这一下可能会把文字发出去"),
                   {applicationOrFront(application), control});
}

AgentLoopQuestion otherApplicationClickConfirmation(const AgentLoopQuestion& control, const QString& application,
                                                    const QString& stepApplication)
{
    return compose(QStringLiteral("在 %@ 里点击%@：这个位置上是它的窗口，不是 %@ 的窗口"),
                   {applicationOrFront(application), control, applicationOrFront(stepApplication)});
}

AgentLoopQuestion lineBreakConfirmation(const QString& text, const QString& application, const QString& field)
{
    return compose(QStringLiteral("在 %@ 的%@里逐键输入「%@」：文字里的换行会按成回车，可能会把前面的文字发出去"),
                   {applicationOrFront(application), fieldPhrase(field), outside(text)});
}

AgentLoopQuestion passwordLineBreakConfirmation(const QString& password, const QString& application, const QString& field)
{
    return compose(QStringLiteral("在 %@ 的%@里逐键输入%@：文字里的换行会按成回车，可能会把前面的文字发出去"),
                   {applicationOrFront(application), passwordPhrase(field), own(typedPassword(password))});
}

AgentLoopQuestion clickConfirmation(const AgentLoopQuestion& control, const QString& application, const QString& field,
                                    const std::optional<QString>& text)
{
    if (!text)
        return compose(QStringLiteral("在 %@ 里点击%@：可能会把%@里的文字发出去（读不到框里的文字）"),
                       {applicationOrFront(application), control, fieldPhrase(field)});
    return compose(QStringLiteral("在 %@ 里点击%@：可能会把%@里的文字发出去：「%@」"),
                   {applicationOrFront(application), control, fieldPhrase(field), outside(*text)});
}

AgentLoopQuestion submitConfirmation(const QString& keys, const QString& application, const QString& field,
                                     const std::optional<QString>& text)
{
    if (!text)
        return compose(QStringLiteral("在 %@ 里按 %@：会把%@里的文字发出去（读不到框里的文字）"),
                       {applicationOrFront(application), own(keys), fieldPhrase(field)});
    return compose(QStringLiteral("在 %@ 里按 %@：会把%@里的文字发出去：「%@」"),
                   {applicationOrFront(application), own(keys), fieldPhrase(field), outside(*text)});
}

namespace {

// `pressed`: the keys with what a paste puts in.
AgentLoopQuestion erasing(const AgentLoopQuestion& pressed, const QString& application, const QString& field,
                          const std::optional<QString>& text)
{
    if (!text)
        return compose(QStringLiteral("在 %@ 里按 %@：可能会删掉或改掉%@里的文字（读不到框里的文字）"),
                       {applicationOrFront(application), pressed, fieldPhrase(field)});
    return compose(QStringLiteral("在 %@ 里按 %@：可能会删掉或改掉%@里已有的文字：「%@」"),
                   {applicationOrFront(application), pressed, fieldPhrase(field), outside(*text)});
}

} // namespace

AgentLoopQuestion eraseConfirmation(const QString& keys, const QString& application, const QString& field,
                                    const std::optional<QString>& text)
{
    return erasing(own(keys), application, field, text);
}

AgentLoopQuestion pasteConfirmation(const QString& keys, const std::optional<QString>& clipboard, const QString& application,
                                    const QString& field, const std::optional<QString>& text)
{
    const AgentLoopQuestion pressed = !clipboard || text::trimmed(*clipboard).isEmpty()
                                          ? compose(QStringLiteral("%@ 粘贴剪贴板"), {own(keys)})
                                          : compose(QStringLiteral("%@ 粘贴「%@」"), {own(keys), outside(*clipboard)});
    return erasing(pressed, application, field, text);
}

AgentLoopQuestion passwordSubmitConfirmation(const QString& keys, const QString& application, const QString& field)
{
    return compose(QStringLiteral("在 %@ 里按 %@：会把%@里的密码发出去（密码不显示）"),
                   {applicationOrFront(application), own(keys), passwordPhrase(field)});
}

namespace {

AgentLoopQuestion passwordErasing(const AgentLoopQuestion& pressed, const QString& application, const QString& field)
{
    return compose(QStringLiteral("在 %@ 里按 %@：可能会删掉或改掉%@里的密码（密码不显示）"),
                   {applicationOrFront(application), pressed, passwordPhrase(field)});
}

} // namespace

AgentLoopQuestion passwordEraseConfirmation(const QString& keys, const QString& application, const QString& field)
{
    return passwordErasing(own(keys), application, field);
}

AgentLoopQuestion passwordPasteConfirmation(const QString& keys, const QString& application, const QString& field)
{
    return passwordErasing(compose(QStringLiteral("%@ 粘贴剪贴板"), {own(keys)}), application, field);
}

QString modelNote(const QString& description)
{
    return apart(description);
}

bool modelNoteShortened(const QString& description)
{
    bool shortened = false;
    apart(description, &shortened);
    return shortened;
}

QString shortenedNotice(const QStringList& marks, bool noteShortened)
{
    QStringList said;
    if (!marks.isEmpty())
        said.append(L10n::format(QStringLiteral("%@ 太长，这里只显示了开头"), marks.join(QStringLiteral(" "))));
    if (noteShortened)
        said.append(L10n::string(QStringLiteral("模型的说明太长，这里只显示了开头")));
    return said.join(QLatin1Char('\n'));
}

QString outOfSightNotice(const QStringList& marks, bool noteOutOfSight)
{
    QStringList said;
    if (!marks.isEmpty())
        said.append(L10n::format(QStringLiteral("%@ 在框里没有显示完，滚动可以看到其余部分"), marks.join(QStringLiteral(" "))));
    if (noteOutOfSight)
        said.append(L10n::string(QStringLiteral("模型的说明在框里没有显示完，滚动可以看到其余部分")));
    return said.join(QLatin1Char('\n'));
}

QString pressedKeys(const AgentLoopParams& params)
{
    // Read as the key press reads them: a missing key is Return, modifiers are words it finds.
    const QString key = params.contains(QStringLiteral("key")) ? text::trimmed(params.value(QStringLiteral("key"))).toLower()
                                                               : QStringLiteral("return");
    const unsigned flags = ActionExecutor::modifierFlags(text::trimmed(params.value(QStringLiteral("modifiers"))).toLower());
    QStringList names;
    for (const auto& [flag, name] : {std::pair{ModifierKey::command, "Super"}, std::pair{ModifierKey::control, "Ctrl"},
                                     std::pair{ModifierKey::option, "Alt"}, std::pair{ModifierKey::shift, "Shift"}}) {
        if (flags & static_cast<unsigned>(flag))
            names.append(QLatin1String(name));
    }
    names.append(keyCap(ActionExecutor::keysym(key)));
    return names.join(QLatin1Char('+'));
}

QString onOneLine(const QString& value)
{
    return quoted(value);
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
