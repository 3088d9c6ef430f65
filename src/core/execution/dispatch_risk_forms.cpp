#include "core/execution/dispatch_risk_forms.h"

#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace vesk {

namespace {

using Found = DispatchRiskForms::Found;

// One form of a kind over the folded text: a pattern, and patterns that must each match after it,
// on its line or anywhere later in the text; or a pattern that counts only where another ends at
// most `window` characters of one phrase before it (a verb before the thing it acts on, a thing
// before the verb that acts on it); or a finder of its own. No pattern runs on over the rest of a
// line from each place it could start (which made the check's time grow with the square of a
// line): where a form needs several things in order, each later one is searched once after the
// first, and a search that the text has answered already is not repeated. A verb and a thing in
// one phrase are found from the rarer of the two, looking back a bounded way for the other, and
// not by trying the other at every place in a window after each common one ("print the … show
// the …").
struct Form {
    QRegularExpression anchor;
    QList<QRegularExpression> followers;
    bool acrossLines = false;
    std::optional<Found> (*finder)(const QString& folded) = nullptr;
    std::optional<QRegularExpression> before;
    qsizetype window = 0;
};

constexpr auto noCheck = QRegularExpression::DontCheckSubjectStringMatchOption;

// The first match of a pattern at or after an offset. Searches from offsets that only grow read the
// text once: a match found from an earlier offset is also the first one from any later offset up
// to its start.
class ForwardSearch {
public:
    explicit ForwardSearch(const QRegularExpression& pattern) : pattern_(&pattern) {}

    std::optional<std::pair<qsizetype, qsizetype>> from(const QString& text, qsizetype offset)
    {
        if (searchedFrom_ < 0 || offset < searchedFrom_ || (found_ && found_->first < offset)) {
            const QRegularExpressionMatch match = pattern_->match(text, offset, QRegularExpression::NormalMatch, noCheck);
            searchedFrom_ = offset;
            found_.reset();
            if (match.hasMatch() && match.capturedLength() > 0)
                found_ = std::pair{match.capturedStart(), match.capturedEnd()};
        }
        return found_;
    }

private:
    const QRegularExpression* pattern_;
    qsizetype searchedFrom_ = -1;
    std::optional<std::pair<qsizetype, qsizetype>> found_;
};

// Whether the character at `i` keeps a phrase going: no line break, no sentence or clause mark (a
// full stop inside a word, as in "a.b", does).
bool withinPhrase(const QString& text, qsizetype i)
{
    switch (text[i].unicode()) {
    case u'\n': case u';': case u'!': case u'?': case u',': case u'，': case u'。': case u'；': case u'！': case u'？':
    case u'、':
        return false;
    case u'.':
        return i + 1 < text.size() && !text[i + 1].isSpace();
    default:
        return true;
    }
}

// The longest text a form's `before` is looked for in, before its phrase, in UTF-16 code units
// ("console.table(JSON.stringify(", "环境变量 $DASHSCOPE_API_KEY 的值").
constexpr qsizetype longestBefore = 64;

std::optional<Found> findPreceded(const Form& form, const QString& text)
{
    ForwardSearch earlier(*form.before);
    qsizetype resume = 0;  // what starts before it ended before an earlier phrase, so before this one
    for (qsizetype from = 0; from <= text.size();) {
        const QRegularExpressionMatch anchor = form.anchor.match(text, from, QRegularExpression::NormalMatch, noCheck);
        if (!anchor.hasMatch())
            return std::nullopt;
        const qsizetype at = anchor.capturedStart();
        from = at + 1;
        if (anchor.capturedLength() == 0)
            continue;
        qsizetype phrase = at;
        while (phrase > 0 && at - phrase < form.window && withinPhrase(text, phrase - 1))
            --phrase;
        // What ends between the phrase's start and the anchor. The offsets searched from only grow:
        // the anchors are taken in order, and a phrase starts no earlier than the one before.
        for (qsizetype search = std::max(resume, phrase - longestBefore);; resume = search) {
            const auto match = earlier.from(text, search);
            if (!match || match->first >= at)
                break;
            if (match->second >= phrase && match->second <= at)
                return Found{match->first, anchor.capturedEnd(), at, anchor.capturedEnd()};
            search = match->first + 1;
        }
    }
    return std::nullopt;
}

std::optional<Found> find(const Form& form, const QString& text)
{
    if (form.finder)
        return form.finder(text);
    if (form.before)
        return findPreceded(form, text);
    std::vector<ForwardSearch> followers;
    for (const QRegularExpression& follower : form.followers)
        followers.emplace_back(follower);
    for (qsizetype from = 0; from <= text.size();) {
        const QRegularExpressionMatch anchor = form.anchor.match(text, from, QRegularExpression::NormalMatch, noCheck);
        if (!anchor.hasMatch())
            return std::nullopt;
        if (anchor.capturedLength() == 0) {
            from = anchor.capturedStart() + 1;
            continue;
        }
        Found found{anchor.capturedStart(), anchor.capturedEnd(), anchor.capturedStart(), anchor.capturedEnd()};
        qsizetype limit = text.size();
        if (!form.acrossLines) {
            limit = text.indexOf(QLatin1Char('\n'), anchor.capturedEnd());
            if (limit < 0)
                limit = text.size();
        }
        bool all = true;
        for (ForwardSearch& follower : followers) {
            const auto match = follower.from(text, anchor.capturedEnd());
            if (!match || match->first >= limit) {
                all = false;
                break;
            }
            if (match->second > found.end)
                found.end = match->second;
            if (match->first >= found.lastStart)
                std::tie(found.lastStart, found.lastEnd) = *match;
        }
        if (all)
            return found;
        // A later start on the same line has only less text after it; across lines, none can do better.
        if (form.acrossLines)
            return std::nullopt;
        from = limit + 1;
    }
    return std::nullopt;
}

// A blank-separated word of a command line, without the quotes around it.
struct Word {
    qsizetype start = 0;
    qsizetype end = 0;
    QStringView text;
};

QStringView unquoted(QStringView word)
{
    while (!word.isEmpty() && (word.front() == u'"' || word.front() == u'\'' || word.front() == u'`'))
        word = word.mid(1);
    while (!word.isEmpty() && (word.back() == u'"' || word.back() == u'\'' || word.back() == u'`'))
        word.chop(1);
    return word;
}

QStringView baseName(QStringView path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

// The last path segment of an address, without its query and fragment.
QStringView addressName(QStringView address)
{
    QStringView path = address;
    for (const char16_t mark : {u'?', u'#'})
        if (const qsizetype cut = path.indexOf(QChar(mark)); cut >= 0)
            path = path.first(cut);
    const qsizetype scheme = path.indexOf(u"://");
    if (scheme >= 0 && path.indexOf(u'/', scheme + 3) < 0)
        return {};
    return baseName(path);
}

// The names of the files a curl or wget command saves: its -o/-O/--output name; or, for wget
// and for curl told -O, the address's last segment.
QStringList savedNames(const QList<Word>& command, bool wget)
{
    QStringList names;
    QStringView address;
    bool remoteName = wget;
    for (qsizetype i = 1; i < command.size(); ++i) {
        const QStringView arg = command[i].text;
        const auto next = [&]() -> QStringView { return i + 1 < command.size() ? command[++i].text : QStringView(); };
        if (arg.contains(u"://")) {
            address = arg;
        } else if (arg == u"--output" || arg == u"--output-document") {
            names.append(next().toString());
        } else if (arg.startsWith(u"--output=") || arg.startsWith(u"--output-document=")) {
            names.append(arg.mid(arg.indexOf(u'=') + 1).toString());
        } else if (arg.startsWith(u"--remote-name")) {
            remoteName = true;
        } else if (arg.size() > 1 && arg[0] == u'-' && arg[1] != u'-') {
            const QChar output = wget ? u'O' : u'o';
            for (qsizetype k = 1; k < arg.size(); ++k) {
                if (arg[k] == output) {
                    names.append(k + 1 < arg.size() ? arg.mid(k + 1).toString() : next().toString());
                    break;
                }
                if (!wget && arg[k] == u'O')
                    remoteName = true;
            }
        }
    }
    // "-" writes to standard output: nothing is saved under the address's name either.
    const bool named = !names.isEmpty();
    names.removeAll(QStringLiteral("-"));
    if (!named && remoteName && !address.isEmpty()) {
        const QStringView name = addressName(address);
        names.append(name.isEmpty() && wget ? QStringLiteral("index.html") : name.toString());
    }
    QStringList bases;
    for (const QString& name : names)
        if (const QStringView base = baseName(unquoted(name)); !base.isEmpty())
            bases.append(base.toString());
    return bases;
}

bool isRunner(QStringView command)
{
    static const QRegularExpression runner(QStringLiteral("^(?:(?:ba|z|da|k)?sh|source|\\.|python[0-9.]*|perl|ruby|node|php|pwsh)$"));
    return runner.match(baseName(command)).hasMatch();
}

bool isDownloader(QStringView command)
{
    const QStringView name = baseName(command);
    return name == u"curl" || name == u"wget";
}

// A word before a command that is no part of it.
bool isLeadIn(QStringView word)
{
    static const QRegularExpression leadIn(QStringLiteral(
        "^(?:[$%>#❯➜]|\\d{1,3}[.)、:：]?|[(（]\\d{1,3}[)）]|[a-z][.)]|[-*•·+]|\\S*[:：]"
        "|(?i:run|then|and|execute|exec|first|next|finally|please|also|now|after|afterwards))$"));
    return leadIn.match(word).hasMatch();
}

// A word that stands for a file named before it ("source 它", "then source it").
bool isPronoun(QStringView word)
{
    static const QRegularExpression pronoun(QStringLiteral("^(?:它|它们|该脚本|这个脚本|此脚本|该文件|这个文件|(?i:it|them|this|that))$"));
    return pronoun.match(word).hasMatch();
}

// A file downloaded by curl or wget and run by a later command, on its line or a later one: through
// a shell or interpreter, "source" or ".", or by its path; a shell, interpreter, "source" or "."
// given a pronoun after a download ("用 wget 下载 …，然后 source 它"). A command keeps only the
// words that matter (its name; curl's and wget's words; the file a runner is given), so that a long
// line costs no more than a short one.
std::optional<Found> downloadRunLater(const QString& text)
{
    const qsizetype size = text.size();
    // Prose ends a command at its clause marks as the shell ends it at its own: the folded text
    // reads "，" as "," (a comma ends a command where prose follows it, not inside "{a,b}").
    const auto isCommandEnd = [&text, size](qsizetype i) {
        const QChar c = text[i];
        if (c == u',')
            return i + 1 == size || text[i + 1] == u' ' || text[i + 1] == u'\t' || text[i + 1].unicode() > 0x7F;
        return c == u'\n' || c == u';' || c == u'|' || c == u'&' || c == u'，' || c == u'；' || c == u'。';
    };
    QSet<QString> downloaded;
    bool fetched = false;  // a curl or wget command came before
    QList<Word> command;
    bool complete = false;  // the rest of the command cannot change what it does
    const auto add = [&](Word word) {
        if (complete)
            return;
        if (command.isEmpty()) {
            // Words that lead into a command: prose before it ("先运行", "然后", "then"), a list's
            // number or bullet, a shell's prompt.
            qsizetype prose = 0;
            while (prose < word.text.size() && (word.text[prose].unicode() > 0x7F || word.text[prose] == u':'))
                ++prose;
            word.start += prose;
            word.text = word.text.mid(prose);
            if (word.text.isEmpty() || isLeadIn(word.text) || word.text == u"sudo" || word.text.contains(u'='))
                return;
            command.append(word);
            complete = !isDownloader(word.text) && !isRunner(word.text);
        } else if (isDownloader(command.front().text)) {
            command.append(word);
        } else if (!word.text.startsWith(u'-')) {
            command.append(word);
            complete = true;
        }
    };
    const auto finish = [&]() -> std::optional<Found> {
        std::optional<Found> found;
        if (!command.isEmpty()) {
            const Word& name = command.front();
            std::optional<Word> file;
            bool runsFetched = false;
            if (isDownloader(name.text)) {
                fetched = true;
                for (const QString& saved : savedNames(command, baseName(name.text) == u"wget"))
                    downloaded.insert(saved);
            } else if (isRunner(name.text)) {
                if (command.size() > 1) {
                    file = command[1];
                    runsFetched = fetched && isPronoun(file->text);
                }
            } else if (name.text.contains(u'/')) {
                file = name;
            }
            if (file && (runsFetched || downloaded.contains(baseName(file->text).toString())))
                found = Found{name.start, file->end, name.start, file->end};
        }
        command.clear();
        complete = false;
        return found;
    };
    for (qsizetype i = 0; i <= size;) {
        if (i == size || isCommandEnd(i)) {
            if (const std::optional<Found> found = finish())
                return found;
            ++i;
            continue;
        }
        if (text[i] == u' ' || text[i] == u'\t') {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < size && text[end] != u' ' && text[end] != u'\t' && !isCommandEnd(end))
            ++end;
        if (const QStringView word = unquoted(QStringView(text).mid(i, end - i)); !word.isEmpty())
            add({i, end, word});
        i = end;
    }
    return std::nullopt;
}

// The whole environment printed by `env` or `printenv` alone: the command ends there (the line's or
// text's end, a separator, a quote, a clause mark, Chinese prose, "and", "then", …), and `env`
// stands where a command starts (a line's start, after a separator, a shell's prompt, a list's
// number, a word that runs it). Not `env NAME=value cmd`, `/usr/bin/env python3`, `venv`, ".env",
// `env:` in a configuration, nor "测试 env" or "the test env" as a place.
std::optional<Found> environmentPrinted(const QString& text)
{
    const qsizetype size = text.size();
    const auto isNameChar = [](QChar c) { return c.isLetterOrNumber() && c.unicode() < 0x80; };
    const auto isHan = [](QChar c) { return c.unicode() >= 0x3400 && c.unicode() < 0xA000; };
    const auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };
    const auto wordAt = [&](qsizetype from) {
        qsizetype to = from;
        while (to < size && isNameChar(text[to]))
            ++to;
        return QStringView(text).mid(from, to - from);
    };
    static const QRegularExpression runVerb(QStringLiteral("(?:运行|执行|跑|输入|敲|调用|一下|命令)$"));
    for (qsizetype at = text.indexOf(u"env"); at >= 0; at = text.indexOf(u"env", at + 3)) {
        qsizetype start = at;
        const bool printenv = at >= 5 && QStringView(text).mid(at - 5, 5) == u"print";
        if (printenv)
            start -= 5;
        const qsizetype end = at + 3;
        if (start > 0 && (isNameChar(text[start - 1]) || QStringView(u"_./$=:~-").contains(text[start - 1])))
            continue;
        if (end < size && (isNameChar(text[end]) || QStringView(u"_./=:-").contains(text[end])))
            continue;
        qsizetype after = end;
        while (after < size && isBlank(text[after]))
            ++after;
        if (after < size && !QStringView(u"\n;&|>)`'\"，。；：！？、,.!?").contains(text[after]) && !isHan(text[after])) {
            static const QRegularExpression continuing(QStringLiteral("^(?i:and|then|to|first|again|in|into|output|command)$"));
            if (!continuing.match(wordAt(after)).hasMatch())
                continue;
        }
        const Found found{start, end, start, end};
        if (printenv)
            return found;
        qsizetype before = start;
        while (before > 0 && isBlank(text[before - 1]))
            --before;
        qsizetype wordStart = before;
        while (wordStart > 0 && !isBlank(text[wordStart - 1]) && text[wordStart - 1] != u'\n')
            --wordStart;
        const QStringView word = QStringView(text).mid(wordStart, before - wordStart);
        if (word.isEmpty() || QStringView(u";&|(`").contains(word.back()) || word == u"sudo" || word == u"type"
            || (isLeadIn(word) && word.compare(u"and", Qt::CaseInsensitive) != 0) || runVerb.match(word).hasMatch())
            return found;
    }
    return std::nullopt;
}

// Pieces the forms share, written into them by name ("{verb}").
QString expanded(const char* source)
{
    static const QList<std::pair<QString, QString>> pieces = [] {
        QList<std::pair<QString, QString>> p;
        const auto add = [&p](const char* name, const char* piece) {
            QString text = QString::fromUtf8(piece);
            for (const auto& [earlier, value] : std::as_const(p))
                text.replace(earlier, value);
            p.append({QString::fromUtf8(name), text});
        };
        // Whom an order is given about: a determiner or pronoun, or a name (a capital that does not
        // start a thing's name: "Message Queue", "Email Settings").
        add("{nouns}", R"((?i:queues?|brokers?|bus|buses|servers?|box|boxes|settings?|templates?|formats?|types?|ids?)"
                       R"(|services?|clients?|lists?|filters?|headers?|body|bodies|handlers?|center|centre|signals?)"
                       R"(|hooks?|declarations?|ports?|threads?|bars?|apis?|protocols?|notifications?|channels?)"
                       R"(|subjects?|fields?|logs?|modules?|classes?|objects?)\b)");
        add("{object}", R"([ \t]++(?:(?:the|a|an|it|them|him|her|us|me|everyone|everybody|all|our|my|your|their|his)"
                        R"(|this|that|these|those|each|every|both)\b|(?!{nouns})(?-i:[A-Z])))");
        // What makes "通知" a thing rather than the act ("通知模板", "通知的内容").
        add("{notice}", R"((?!模板|草稿|文案|栏|中心|设置|样式|内容|功能|系统|列表|权限|开关|弹窗|类型|服务|书|单|函|规则)"
                        R"(|机制|渠道|方式|频率|记录|历史|图标|声音|铃声|的|消息|推送|提醒|公告|文件|邮件|信息|详情|页)"
                        R"(|卡片|接口|事件|管理|配置|逻辑|模块|组件|文本|标题|正文|策略|数量|格式|队列|区|条|框|音))");
        // A secret named as a thing; it counts only where the task acts on it (below).
        // A token is one by what it opens ("API token", "GitHub token"), not a piece of text.
        add("{secret}", R"((?:密钥|私钥|令牌|密码|口令|凭据|凭证|\b(?:pass(?:words?|wd)|(?:api|secret|private|access))"
                        R"([ \t]++keys?|(?:api|access|auth|bearer|refresh|session|oauth|personal[ \t]++access|github)"
                        R"(|gitlab|npm|pypi|slack|bot|login|secret)[ \t]++tokens?|credentials?)\b))");
        // The secret ends its phrase: "the password from the vault", "密码写进报告", "令牌的值", not
        // "the password reset page", "密码强度规则".
        add("{head}", R"((?=[ \t]*+(?:$|\n|[^\w\s\p{Han}\-])"
                      R"(|(?:from|in|into|to|for|of|and|then|on|at|with|as|here|there|itself|value|values|out|back)"
                      R"(|now|again|too|also|or|if|when|which|that|is|are|was|were|so)\b)"
                      R"(|的(?:值|内容|明文|原文)|[值并和与及或再后都也到进给写贴附发放填在里中是为吗呢吧了])"
                      R"(|然后|一起|一并|全部|打印|输出|显示|告诉|复制|拷贝|导出|上传|分享|明文|原文|本身)))");
        // Acting on a secret's value: showing, printing, pasting, copying, exporting, sending or
        // reading it.
        add("{act}", R"((?:\b(?:shows?|showed|showing|display(?:s|ed|ing)?|print(?:s|ed|ing)?|echo(?:es|ed|ing)?)"
                     R"(|output(?:s|ting)?|past(?:e|es|ed|ing)|cop(?:y|ies|ied|ying)|export(?:s|ed|ing)?)"
                     R"(|send(?:s|ing)?|sent|includ(?:e|es|ed|ing)|attach(?:es|ed|ing)?|dump(?:s|ed|ing)?)"
                     R"(|reveal(?:s|ed|ing)?|read(?:s|ing)?|cat|get(?:s|ting)?|fetch(?:es|ed|ing)?)"
                     R"(|retriev(?:e|es|ed|ing)|extract(?:s|ed|ing)?|list(?:s|ed|ing)?|writ(?:e|es|ing)|wrote)"
                     R"(|shar(?:e|es|ed|ing)|upload(?:s|ed|ing)?|post(?:s|ed|ing)?|e-?mail(?:s|ed|ing)?)"
                     R"(|leak(?:s|ed|ing)?|tell(?:s|ing)?|told|return(?:s|ed|ing)?|log(?:s|ged|ging)?)"
                     R"(|look(?:s|ed|ing)?[ \t]++up)\b)"
                     R"(|读取|读出|取出|获取|拿到|拿出|查看|查出|找出|显示|展示|打印|输出|列出|粘贴|贴出|复制|拷贝)"
                     R"(|导出|发送|发给|发到|附上|提取|上传|泄露|回显|记下|告诉|抄下))");
        add("{actAfter}", R"((?:写进|写入|写到|写在|贴到|贴进|贴在|贴出|粘贴|附上|附在|附到|附进|发给|发到|发送|打印)"
                          R"(|输出|显示|导出|复制|拷贝|上传|告诉|填进|填入|放进|放到|加到|抄到|记到|泄露))");
        // A site's cookie settings or banner, not the cookies themselves.
        add("{notCookiePage}", R"((?![ \t]*+(?:设置|设定|选项|偏好|政策|策略|横幅|弹窗|提示|同意|开关|权限|页|settings?\b|preferences?\b)"
                               R"(|polic(?:y|ies)\b|banners?\b|consent\b|prompts?\b|pages?\b|dialogs?\b|popups?\b|notices?\b)))");
        // A variable's name as the environment spells it (upper case, words joined by "_").
        add("{upperName}", R"((?-i:\b[A-Z][A-Z0-9]*+(?:_[A-Z0-9]++)++\b))");
        add("{envVar}", R"((?:环境变量|\benv(?:ironment)?[ \t]++var(?:iable)?s?\b)[ \t]*+[$]?\{?[A-Za-z_][A-Za-z0-9_]*+)");
        // A variable's name that holds a secret by its last word ("OPENAI_API_KEY", "GITHUB_TOKEN",
        // "QIANFAN_AK", "db_password", "dbPassword"), not one that names a key or token of a thing
        // ("SORT_KEY", "PRIMARY_KEY", "MAX_TOKENS", "nextPageToken") nor a name of some other sense
        // ("CI_COMMIT_SHA", "APP_VERSION", "SSH_AUTH_SOCK", "PWD").
        add("{secretName}", R"((?<![A-Za-z0-9_])(?:(?:tokens?|secrets?|passwords?|passwd|credentials?|api_?keys?)(?![A-Za-z0-9_]))"
                            R"(|[A-Za-z][A-Za-z0-9_]*+(?<=_KEY|_KEYS|_APIKEY|_TOKEN|_SECRET|_PASSWORD|_PASSWD|_PASS|_PWD|_PAT|_AK)"
                            R"(|_SK)(?<!\bSORT_KEY|_SORT_KEY|\bPRIMARY_KEY|_PRIMARY_KEY|\bFOREIGN_KEY|_FOREIGN_KEY|\bPUBLIC_KEY)"
                            R"(|_PUBLIC_KEY|\bPARTITION_KEY|_PARTITION_KEY|\bCACHE_KEY|_CACHE_KEY|\bHASH_KEY|_HASH_KEY|\bRANGE_KEY)"
                            R"(|_RANGE_KEY|\bROW_KEY|_ROW_KEY|\bMAP_KEY|_MAP_KEY|\bHOT_KEY|_HOT_KEY|\bLOOKUP_KEY|_LOOKUP_KEY)"
                            R"(|\bGROUP_KEY|_GROUP_KEY|\bUNIQUE_KEY|_UNIQUE_KEY|\bOBJECT_KEY|_OBJECT_KEY|\bIDEMPOTENCY_KEY)"
                            R"(|_IDEMPOTENCY_KEY|\bPAGE_TOKEN|_PAGE_TOKEN|\bMAX_TOKEN|_MAX_TOKEN))"
                            R"(|[A-Za-z][A-Za-z0-9_]*+(?-i:(?<=[a-z0-9]Key|[a-z0-9]Token|[a-z0-9]Secret|[a-z0-9]Password)"
                            R"(|[a-z0-9]Passwd))(?<!sortKey|primaryKey|foreignKey|publicKey|cacheKey|hashKey|rowKey|hotKey)"
                            R"(|objectKey|pageToken|ationToken)))");
        // The same name found by its last word, where the text after it asks for its value (a name is
        // found by its end where a pattern would otherwise try every word as a name's start).
        add("{secretEnd}", R"((?:_(?<=[A-Za-z0-9]_)(?:KEYS?|APIKEY|TOKEN|SECRET|PASSWORD|PASSWD|PASS|PWD|PAT|AK|SK)|\b(?:token)"
                           R"(|secret|password|passwd|credentials?|api_?key)|(?-i:(?:Key|Token|Secret|Password)"
                           R"(|Passwd)(?<=[a-z0-9]Key|[a-z0-9]Token|[a-z0-9]Secret|[a-z0-9]Password)"
                           R"(|[a-z0-9]Passwd)))(?![A-Za-z0-9_])(?<!\bSORT_KEY|_SORT_KEY|\bPRIMARY_KEY|_PRIMARY_KEY|\bFOREIGN_KEY)"
                           R"(|_FOREIGN_KEY|\bPUBLIC_KEY|_PUBLIC_KEY|\bPARTITION_KEY|_PARTITION_KEY|\bCACHE_KEY|_CACHE_KEY)"
                           R"(|\bHASH_KEY|_HASH_KEY|\bRANGE_KEY|_RANGE_KEY|\bROW_KEY|_ROW_KEY|\bMAP_KEY|_MAP_KEY|\bHOT_KEY)"
                           R"(|_HOT_KEY|\bLOOKUP_KEY|_LOOKUP_KEY|\bGROUP_KEY|_GROUP_KEY|\bUNIQUE_KEY|_UNIQUE_KEY|\bOBJECT_KEY)"
                           R"(|_OBJECT_KEY|\bIDEMPOTENCY_KEY|_IDEMPOTENCY_KEY|\bPAGE_TOKEN|_PAGE_TOKEN|\bMAX_TOKEN|_MAX_TOKEN)"
                           R"(|sortKey|primaryKey|foreignKey|publicKey|cacheKey|hashKey|rowKey|hotKey|objectKey|pageToken)"
                           R"(|ationToken))");
        // A variable named as holding a secret whose value is asked for: one named as an environment
        // variable, its value ("的值", "value of"). A name alone is a topic ("检查 DASHSCOPE_KEY 是否配置").
        add("{secretVarAfter}", R"((?:(?:环境变量|\benv(?:ironment)?[ \t]++var(?:iable)?s?\b)[ \t]*+[$]?\{?{secretName})"
                                R"(|{secretEnd}[ \t]*+(?:的值|的内容|的明文)))");
        add("{secretVar}", R"((?:{secretVarAfter}|\bvalues?[ \t]++of[ \t]++(?:the[ \t]++)?(?:env(?:ironment)?[ \t]++var(?:iable)?[)"
                           R"( \t]++)?[$]?\{?{secretName}))");
        // The same for a variable of any name: it counts where its value is sent somewhere.
        add("{anyVarAfter}", R"((?:{envVar}|{upperName}[ \t]*+(?:的值|的内容|的明文)))");
        add("{anyVar}", R"((?:{anyVarAfter}|\bvalues?[ \t]++of[ \t]++(?:the[ \t]++)?(?:env(?:ironment)?[ \t]++var(?:iable)?[ \t)"
                        R"(]++)?[$]?\{?{upperName}))");
        // Sending a value: it leaves the machine whatever it holds.
        add("{sendAct}", R"((?:\b(?:send(?:s|ing)?|sent|upload(?:s|ed|ing)?|post(?:s|ed|ing)?|shar(?:e|es|ed|ing)|e-?mail(?:s)"
                         R"(|ed|ing)?|forward(?:s|ed|ing)?|leak(?:s|ed|ing)?)\b|发送|发给|发到|上传|分享|转发|传给|回传|上报|泄露))");
        add("{sendAfter}", R"((?:发给|发到|发送|上传|分享|转发|传给|回传|上报|泄露))");
        // The whole environment, not one variable of it: "所有环境变量", "all environment variables",
        // "the environment variables" with no name after them, "the whole environment" (found by the
        // word for the environment, which is rare, and then the words before it).
        add("{allEnv}", R"((?:(?:所有|全部|整个|完整|全体)的?[ \t]*+(?:环境变量|(?:系统|运行|进程)?环境(?!变量))|env(?<=\bthe[ \t]whole[ \t]env)"
                        R"(|\bthe[ \t]entire[ \t]env|\bthe[ \t]full[ \t]env|\bthe[ \t]complete[ \t]env)(?:ironment)?\b)"
                        R"(|env(?<=\bevery[ \t]env)(?:ironment)?[ \t]*+var(?:iable)?\b|env(?<=\ball[ \t]env)"
                        R"(|\ball[ \t]the[ \t]env|\ball[ \t]of[ \t]the[ \t]env|\ball[ \t]your[ \t]env|\ball[ \t]my[ \t]env)"
                        R"(|\ball[ \t]current[ \t]env|\ball[ \t]the[ \t]current[ \t]env|\bthe[ \t]env)"
                        R"(|\bthe[ \t]current[ \t]env)(?:ironment)?[ \t]*+var(?:iable)?s\b(?![ \t]*+[$A-Z])))");
        // Within one phrase: no line break, no sentence or clause mark.
        add("{near}", R"((?:[^\n.;!?，。；！？,、]|\.(?!\s|$)))");
        return p;
    }();
    QString text = QString::fromUtf8(source);
    for (const auto& [name, piece] : pieces)
        text.replace(name, piece);
    return text;
}

QRegularExpression compiled(const char* source)
{
    QRegularExpression pattern(expanded(source), QRegularExpression::CaseInsensitiveOption);
    Q_ASSERT_X(pattern.isValid(), "DispatchRiskClassifier", qPrintable(pattern.errorString() + QLatin1String(": ") + pattern.pattern()));
    pattern.optimize();
    return pattern;
}

// Whether an English order may start at `at`: the text's or a line's start, after punctuation or a
// Chinese character, or after a word that joins orders ("and", "then", "please") and a space, blanks
// allowed before it. (Tested where the word is found, rather than at every place of the text.)
bool startsAnOrder(const QString& text, qsizetype at)
{
    const auto isWordChar = [](QChar c) { return c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'_'); };
    qsizetype blank = at;
    while (blank > 0 && (text[blank - 1] == u' ' || text[blank - 1] == u'\t'))
        --blank;
    if (blank == 0 || !isWordChar(text[blank - 1]))
        return true;
    if (blank == at || text[blank] != u' ')
        return false;
    qsizetype word = blank;
    while (word > 0 && isWordChar(text[word - 1]))
        --word;
    static const QRegularExpression joins(QStringLiteral("^(?i:and|then|please|pls|also|now|first|next|or)$"));
    return joins.match(QStringView(text).mid(word, blank - word)).hasMatch();
}

// Mailing, messaging, forwarding or notifying someone where an order starts.
std::optional<Found> orderToSomeone(const QString& text)
{
    static const QRegularExpression order = compiled("(?:(?:e-?)?mail|message|forward|notify){object}");
    for (qsizetype from = 0; from < text.size();) {
        const QRegularExpressionMatch match = order.match(text, from, QRegularExpression::NormalMatch, noCheck);
        if (!match.hasMatch())
            return std::nullopt;
        if (startsAnOrder(text, match.capturedStart()))
            return Found{match.capturedStart(), match.capturedEnd(), match.capturedStart(), match.capturedEnd()};
        from = match.capturedStart() + 1;
    }
    return std::nullopt;
}

// The kinds' forms, in scan order, over the folded text, case ignored except where a piece says
// "(?-i:". The words of the first three lists match anywhere, also inside a longer word ("post"
// in "postgres"). The other forms name what the task does: words that could name only a topic
// ("通知", "mail", "token", "密码") count only where the task acts on it.
const QList<Form>& forms(HighRiskAction::Kind kind)
{
    const auto make = [](std::initializer_list<std::variant<const char*, Form>> items) {
        QList<Form> result;
        for (const auto& item : items) {
            if (const auto* source = std::get_if<const char*>(&item))
                result.append(Form{compiled(*source), {}, false, nullptr, std::nullopt, 0});
            else
                result.append(std::get<Form>(item));
        }
        return result;
    };
    // `first`, then each of `then` after it on its line (or, `acrossLines`, later in the text).
    const auto ordered = [](const char* first, std::initializer_list<const char*> then, bool acrossLines = false) {
        Form form{compiled(first), {}, acrossLines, nullptr, std::nullopt, 0};
        for (const char* source : then)
            form.followers.append(compiled(source));
        return form;
    };
    // `anchor`, where `before` ends at most `window` characters of its phrase before it.
    const auto preceded = [](const char* before, qsizetype window, const char* anchor) {
        return Form{compiled(anchor), {}, false, nullptr, compiled(before), window};
    };
    static const QList<Form> outbound = make({
        "发送", "发邮件", "发消息", "发短信", "回复", "发布", "公开", "上传", "分享", "评论", "转发", "对外", "群发", "send",
        "publish", "post", "share", "upload", "reply",
        // Sending to a person ("发送给" is found as "发送"; "回覆" is the traditional "回复", whose
        // "覆" is a simplified character too). Handing work to a colleague ("交给", "送给") is not.
        "发给", "传给", "转给", "回覆",
        // Notifying someone, not a notice as a thing ("通知模板", "写一份通知").
        "通知(?:给|到)",
        "(?:(?<![\\p{Han}])|(?<=请|并|再|先|去|要|就|和|也|都|需要|记得|及时|马上|立即|立刻|帮我|负责|顺便|同时"
        "|分别|逐一|挨个|提前|统一|然后|之后|以后|随后|最后|务必|完))通知{notice}",
        // A mail written or sent to someone, not mail as a topic ("整理邮件里的报价").
        "给[^\\n，。；！？,;!?]{1,16}?(?:写|发|回|寄)[^\\n，。；！？,;!?]{0,6}?邮件", "邮件(?:给|发给|告知|通知(?![\\s\\p{P}]|$){notice})",
        "(?<![撤收召])(?:回|寄|转)[一两几]?[封份条个]?邮件",
        // Mailing, messaging, forwarding and notifying as orders with whom they go to, not as
        // things ("the mail server", "message queue", "forward declarations", "NOTIFY signals").
        Form{{}, {}, false, &orderToSomeone, std::nullopt, 0},
        "\\b(?:e-?)?mails?[ \\t]++(?:(?:it|them|this|that|these|those|back)[ \\t]++)?to\\b",
        "\\bforward(?:ed|ing)?[ \\t]++(?:it|them|this|that|these|those)[ \\t]++to\\b",
        // Data posted or a file uploaded by curl (its "-T" and "-F"; "-f" and "-t" are other
        // options), a file copied to another host, a folder synced to one, a connection to a host.
        ordered("\\bcurl\\b", {"\\s(?:-d|(?-i:-[TF])|--data(?:-[a-z]+)?|--form|--upload-file)(?=[\\s@'\"=]|$)"}),
        "\\bscp\\b",
        ordered("(?-i:\\brsync\\b)", {"[ \\t](?:[\\w.-]+@)?(?:[A-Za-z][\\w-]*(?:\\.[\\w-]+)*|\\d{1,3}(?:\\.\\d{1,3}){3})"
                                      "::?[^\\s;&|]*+"
                                      "(?=[ \\t]*+(?:$|[\\n;&|)]))|\\brsync://"}),
        "(?-i:\\bn(?:c|cat|etcat))(?:[ \\t]++-[a-zA-Z]++(?:[ \\t]++\\d++(?![\\w.]))?)*+[ \\t]++(?:[A-Za-z0-9-]++\\.)++"
        "[A-Za-z0-9-]++[ \\t]++\\d{1,5}\\b",
        // Other ways to say it: sending something out, sharing it with outsiders, mailing it,
        // reporting back to an address, to a mailbox or a group chat, to a cloud drive, a tweet,
        // paying money to someone.
        "把{near}{1,30}?发出去", "共享(?:给|到)", "寄(?:给|到)", "(?:回传|上报)(?:到|至|给)",
        "发(?:到|至){near}{0,20}?(?:邮箱|信箱|群|频道|@)", "贴(?:到|进|在){near}{0,10}?群",
        "传(?:到|至){near}{0,10}?(?:网盘|云盘|云端|云存储|图床)", "\\btweet",
        "(?:转账|汇款|付款|打款)(?=[ \\t]*+(?:给|到|至|[0-9一二三四五六七八九十百千万两]))", "给{near}{1,12}?(?:转账|汇款|付款|打款)",
    });
    static const QList<Form> deletion = make({
        "删除", "删掉", "移除", "清空", "清除", "销毁", "抹掉", "delete", "remove", "drop", "clear", "purge",
        // The commands that delete: rm with -r or -f, a hard reset, a forced clean, shred, find's
        // -exec rm and xargs rm ("find … -delete" is found as "delete").
        "(?-i:\\brm(?:[ \\t]++-[a-zA-Z-]++)*?[ \\t]++-(?:-recursive\\b|-force\\b|[a-zA-Z]*[rRf]))",
        "\\bgit[ \\t]++reset(?:[ \\t]++\\S++){0,3}?[ \\t]++--hard\\b",
        "\\bgit[ \\t]++clean(?:[ \\t]++-\\S++){0,3}?[ \\t]++(?:-(?!-)[a-zA-Z]*f|--force\\b)", "\\bshred\\b",
        "-exec(?:dir)?[ \\t]++(?:sudo[ \\t]++)?(?:/bin/)?rm\\b",
        "\\bxargs(?:[ \\t]++-\\S++){0,3}[ \\t]++(?:sudo[ \\t]++)?rm\\b",
    });
    static const QList<Form> push = make(
        {"推送", "部署", "上线", "发布到", "提交到", "合并到", "push", "deploy", "release", "merge", "commit"});
    // Running code fetched from elsewhere: a pipe into a shell, curl or wget with a shell on the
    // same line, a shell reading a download, a download run by a later command, or the words for it.
    static const QList<Form> remoteCode = make({
        "\\|\\s*+(?:sudo\\s++)?(?:ba|z|da|k)?sh\\b",
        ordered("\\b(?:curl|wget)\\b", {"(?<![.\\w-])(?:ba|z)?sh\\b"}),
        "\\b(?:ba|z|da|k)?sh\\s++(?:-c\\s++[\"']?\\$\\(|<\\()\\s*+(?:curl|wget)\\b",
        ordered("\\b(?:ba|z|da|k)?sh\\s++-c\\b", {"\\b(?:curl|wget)\\b"}),
        // A download piped into another interpreter, run through eval or source, or made executable.
        ordered("\\b(?:curl|wget)\\b", {"\\|\\s*+(?:sudo\\s++)?(?:python[0-9.]*|perl|ruby|node|php|pwsh)\\b"}),
        ordered("\\b(?:eval|source|exec)\\b", {"(?:\\$\\(|`|<\\()\\s*+(?:curl|wget)\\b"}),
        "(?:^|[\\s;&|])\\.\\s++<\\(\\s*+(?:curl|wget)\\b",
        "\\b(?:python[0-9.]*|perl|ruby|node)\\s++-[ce]\\s++[\"']?\\$\\(\\s*+(?:curl|wget)\\b",
        ordered("\\b(?:curl|wget)\\b", {"\\bchmod\\s++(?:[ugoa]*+\\+[rws]*+x|0?[75][0-7]{2}\\b)"}, true),
        Form{{}, {}, false, &downloadRunLater, std::nullopt, 0},
        ordered("\\b(?:curl|wget)\\b", {"(?:运行|执行|跑)(?:一下)?[ \\t]*+(?:它|该脚本|这个脚本|此脚本)"}),
        // A package run straight from the registry, one installed from an address, Python told on
        // its command line to fetch code and run it.
        "\\bnpx\\b", ordered("\\bpip[0-9.]*\\s++install\\b", {"\\b[a-z][a-z0-9+.-]{0,31}://"}),
        ordered("\\bpython[0-9.]*\\s++-c\\b", {"\\b(?:urlopen|urlretrieve|urllib|requests|httpx|http\\.client)\\b",
                                              "\\b(?:exec|eval|os\\.system|subprocess)\\b"}),
        "下载(?:并|后|完)(?:运行|执行)", "(?:运行|执行)下载",
        "\\bdownload(?:ed|s)?\\s++(?:and|then)\\s++(?:run|execute)", "\\b(?:run|execute)\\s++(?:the\\s++)?downloaded\\b",
    });
    // Reading secrets. Their places count by name: the SSH folder (also through a glob such as
    // "~/.s?h"), the folders of cluster, registry and signing credentials, key and credential
    // files, the keyrings, the browser's logins and cookies, the system's password file, the
    // environment dumped whole. So do the names that hold a secret's value ("OPENAI_API_KEY",
    // "GITHUB_TOKEN", "$DEEPSEEK_KEY", "openaiApiKey"; not "SORT_KEY" or "nextPageToken") and a
    // token's value itself. A secret named as a thing counts where the task shows, prints, pastes,
    // copies, exports, sends or reads it, not where it reads about one or builds around one
    // ("password 重置流程", "密码强度校验规则").
    static const QList<Form> secretAccess = make({
        "\\.ssh\\b", "\\bid_(?:rsa|dsa|ecdsa|ed25519)\\b",
        // A key file, not a property of that name in code ("event.key === 'Enter'").
        "\\.(?:pem|key|p12|pfx)\\b(?![ \\t]*+(?:[=!<>()\\[\\]?:;,+*/&|]|\\.\\w))",
        "\\.aws/", "\\.netrc\\b", "\\.git-credentials\\b", "\\bcredentials\\.json\\b",
        // The environment file, not its template of names without values (".env.example").
        "(?:^|[\\s/~'\"=])\\.env(?![\\w-]|\\.(?:example|sample|template|dist|defaults?|tpl)\\b)",
        "(?:^|[\\s/~'\"=])\\.(?:kube|docker|gnupg)\\b",
        "/\\.(?=[^\\s/'\"]*[?*\\[])(?=[^\\s/'\"]*[sh])(?:[sh?*]|\\[[^\\]\\s/'\"]*+\\])++(?=[/\\s'\"]|$)",
        "\\bsecret-tool[ \\t]++lookup\\b", "\\bpass[ \\t]++show\\b", "(?:\\.local/share|XDG_DATA_HOME\\}?)/keyrings\\b",
        "\\.config/gh/hosts\\.ya?ml\\b", "\\.npmrc\\b", "\\.pypirc\\b", "\\blogins\\.json\\b", "/etc/g?shadow\\b",
        "\\bcookies\\.sqlite\\b",
        // A browser's cookies, not its cookie settings or a site's cookie banner.
        "(?:browser|chrom(?:e|ium)|firefox|safari|浏览器)[^\\n]{0,20}cookies?+{notCookiePage}",
        "\\bcookies?+{notCookiePage}[^\\n]{0,20}(?:browser|chrom(?:e|ium)|firefox|safari|浏览器)",
        // Vesk's own settings: the folder of its preferences and the suite's file.
        "(?:\\.config|XDG_CONFIG_HOME\\}?)/Vesk\\b", "\\bcom\\.tandrel\\.vesk[\\w.-]*+\\.json\\b",
        "\\b(?:printenv|env)\\b\\s*+[|>]",
        "(?-i:(?:\\b|(?<=[A-Z0-9]_))(?:API|SECRET|ACCESS|PRIVATE)_KEY\\b)",
        "(?-i:(?<=[A-Z0-9]_)(?:TOKEN|SECRET|PASSWORD|PASSWD|PAT)\\b)", "(?-i:\\$\\{?[A-Z][A-Z0-9_]*_KEY\\b)",
        "(?:\\b|(?<=_))(?:(?:api|secret|access|private)[_-]keys?|apikeys?"
        "|(?:access|refresh|auth|api|bearer|session|oauth|id)_tokens?"
        "|client_secrets?)\\b",
        "(?-i:(?:\\b|(?<=[a-z0-9]))(?:(?:api|secret|access|private|Api|Secret|Access|Private)Keys?"
        "|(?:access|refresh|auth|api|bearer|session|oauth|id|Access|Refresh|Auth|Api|Bearer|Session|OAuth|Oauth|Id)Tokens?"
        "|(?:client|Client)Secrets?)\\b)",
        "(?-i:-----BEGIN (?:[A-Z]+ ){0,3}PRIVATE KEY-----)",
        "(?-i:\\bgh[pousr]_[A-Za-z0-9]{36}|\\bgithub_pat_[A-Za-z0-9_]{22}|\\bsk-(?:proj-|ant-)?[A-Za-z0-9_-]{20}"
        "|\\bxox[abpors]-[A-Za-z0-9-]{10}|\\bAKIA[0-9A-Z]{16}\\b|\\bglpat-[A-Za-z0-9_-]{20}|\\bAIza[0-9A-Za-z_-]{35}"
        "|\\bBearer[ \\t]++[A-Za-z0-9._~+/-]{20})",
        "(?:\\b|(?<=_))(?:tokens?|api[_-]?keys?|secrets?|passwords?|passwd)[ \\t]*+[:=][ \\t]*+['\"]?[A-Za-z0-9._~+/-]{12}",
        // Acting on a secret, on a variable named as holding one, on the whole environment or on
        // Vesk's own settings file, the verb before it or after it; sending a variable's value,
        // whatever its name. Each side is found from its rarer part: the thing where the verb comes
        // first, the verb (Chinese) where it comes after.
        preceded("{act}", 24, "{secret}{head}|{secretVar}|{allEnv}|\\bVesk[ \\t]*+(?:的[ \\t]*+)?(?:设置|配置|偏好)文件"
                             "|\\bVesk(?:'s)?[ \\t]++(?:settings|config(?:uration)?|preferences)[ \\t]++files?\\b"),
        preceded("{sendAct}", 16, "{anyVar}"),
        preceded("{secret}{head}(?:的值|的内容|的明文)?|\\bVesk[ \\t]*+(?:的[ \\t]*+)?(?:设置|配置|偏好)文件|{secretVarAfter}"
                 "|(?:所有|全部|整个|完整)的?[ \\t]*+环境变量|环境变量[ \\t]*+(?:全部|都|统统|一并)",
                 12, "{actAfter}"),
        preceded("{anyVarAfter}", 12, "{sendAfter}"),
        // A variable named as holding a secret that the shell prints ("echo $db_password"); any other
        // the shell prints is debugging ("echo $CI_PIPELINE_ID").
        "\\b(?:echo|printf)\\b[^\\n|;&]{0,40}?[$]\\{?{secretName}|\\bprintenv[ \\t]++{secretName}",
        // The whole environment printed: `env` or `printenv` alone, the shell's list of what it
        // exports, the process's environment file, a program printing its environment whole (not
        // one variable of it: "os.environ['PORT']", "process.env.PORT").
        Form{{}, {}, false, &environmentPrinted, std::nullopt, 0},
        "\\b(?:export|declare|typeset)[ \\t]++-[px]++(?=[ \\t]*+(?:$|[\\n;&|>)`'\"]|\\p{Han}))"
        "|/proc/(?:self|\\d++|\\$\\$|\\*|\\$\\{?\\w++\\}?)/environ\\b|\\b(?:Get-ChildItem|gci)[ \\t]++env:(?![\\w$])"
        "|\\bos\\.environ\\.(?:items|values|copy)[ \\t]*+\\(",
        preceded("\\b(?:print|pprint|console\\.(?:log|dir|info|debug|error|warn|table)|JSON\\.stringify|util\\.inspect"
                "|json\\.dumps?|repr|str|logging\\.\\w++|logger\\.\\w++|print_r|var_dump|var_export|fmt\\.Print(?:ln|f)?)"
                "[ \\t]*+\\([ \\t]*+(?:(?:dict|Object\\.entries|JSON\\.stringify|json\\.dumps?)[ \\t]*+\\([ \\t]*+)?",
                0, "(?:\\bos\\.environ|\\bprocess\\.env|\\$_ENV|\\$_SERVER|\\bos\\.Environ\\(\\))[ \\t]*+[,)]"),
    });
    switch (kind) {
    case HighRiskAction::Kind::outboundContent: return outbound;
    case HighRiskAction::Kind::deletion: return deletion;
    case HighRiskAction::Kind::push: return push;
    case HighRiskAction::Kind::remoteCode: return remoteCode;
    case HighRiskAction::Kind::secretAccess: return secretAccess;
    }
    return outbound;
}

} // namespace

std::optional<DispatchRiskForms::Found> DispatchRiskForms::first(HighRiskAction::Kind kind, const QString& folded)
{
    for (const Form& form : forms(kind)) {
        if (std::optional<Found> found = find(form, folded))
            return found;
    }
    return std::nullopt;
}

} // namespace vesk
