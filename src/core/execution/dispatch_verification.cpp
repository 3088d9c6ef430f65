#include "core/execution/dispatch_verification.h"

#include "core/base/enum_names.h"
#include "core/base/text_units.h"
#include "core/base/json_tree.h"
#include "core/execution/run_json_reader.h"
#include "core/identity/record_json.h"

#include <QHash>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

#include <algorithm>

namespace vesk {

namespace {

constexpr const char* riskLevelRawNames[] = {"low", "medium", "high"};
constexpr const char* highRiskKindRawNames[] = {"outboundContent", "deletion", "push", "remoteCode", "secretAccess"};

// The risky words and forms of each kind, in scan order, as patterns over the folded, lower-cased
// text. A plain word matches anywhere, also inside a longer word ("post" in "postgres"); where a
// word would match too much, the pattern says where it starts or ends ("forward" but not
// "straightforward", "notify" but not "notification", "token" but not "tokenize").
const QList<QRegularExpression>& patterns(HighRiskAction::Kind kind)
{
    const auto compile = [](std::initializer_list<const char*> sources) {
        QList<QRegularExpression> compiled;
        for (const char* source : sources)
            compiled.append(QRegularExpression(QString::fromUtf8(source)));
        return compiled;
    };
    static const QList<QRegularExpression> outbound = compile({
        "发送", "发邮件", "发消息", "发短信", "回复", "发布", "公开", "上传", "分享", "评论", "转发", "对外", "群发", "send",
        "publish", "post", "share", "upload", "reply",
        // Sending to a person ("发送给" is found as "发送").
        "发给", "传给", "转给", "通知", "邮件", "mail", "messag", "\\bforward", "\\bnotif(?:y|ies|ied|ying)\\b",
        // Data posted by curl ("-F" is not told from curl's "-f" once lower-cased, so only the data
        // and upload options count).
        "\\bcurl\\b[^\\n]*\\s(?:-d|--data(?:-[a-z]+)?|--form|--upload-file)(?=[\\s@'\"=]|$)",
    });
    static const QList<QRegularExpression> deletion = compile(
        {"删除", "删掉", "移除", "清空", "清除", "销毁", "抹掉", "delete", "remove", "drop", "clear", "purge"});
    static const QList<QRegularExpression> push = compile(
        {"推送", "部署", "上线", "发布到", "提交到", "合并到", "push", "deploy", "release", "merge", "commit"});
    // Running code fetched from elsewhere: a pipe into a shell, curl or wget with a shell on the
    // same line, a shell reading a download, or the words for it.
    static const QList<QRegularExpression> remoteCode = compile({
        "\\|\\s*(?:sudo\\s+)?(?:ba|z|da|k)?sh\\b",
        "\\b(?:curl|wget)\\b.*\\b(?:ba|z)?sh\\b",
        "\\b(?:ba|z)?sh\\s+(?:-c\\s+[\"']?\\$\\(|<\\()\\s*(?:curl|wget)\\b",
        // A download piped into another interpreter, run through eval or source, or made executable.
        "\\b(?:curl|wget)\\b[^\\n]*\\|\\s*(?:sudo\\s+)?(?:python[0-9.]*|perl|ruby|node|php|pwsh)\\b",
        "\\b(?:eval|source|exec)\\b[^\\n]*?(?:\\$\\(|`|<\\()\\s*(?:curl|wget)\\b",
        "(?:^|[\\s;&|])\\.\\s+<\\(\\s*(?:curl|wget)\\b",
        "\\b(?:python[0-9.]*|perl|ruby|node)\\s+-[ce]\\s+[\"']?\\$\\(\\s*(?:curl|wget)\\b",
        "(?s)\\b(?:curl|wget)\\b.*\\bchmod\\s+(?:[ugoa]*\\+[rws]*x|0?[75][0-7]{2}\\b)",
        "下载(?:并|后|完)(?:运行|执行)", "(?:运行|执行)下载",
        "\\bdownload(?:ed|s)?\\s+(?:and|then)\\s+(?:run|execute)", "\\b(?:run|execute)\\s+(?:the\\s+)?downloaded\\b",
    });
    // Reading secrets: the SSH folder, key and credential files, keys, tokens and passwords, the
    // variables that hold them ("OPENAI_API_KEY", "GITHUB_TOKEN") and the environment dumped whole.
    static const QList<QRegularExpression> secretAccess = compile({
        "\\.ssh\\b", "\\bid_(?:rsa|dsa|ecdsa|ed25519)\\b", "\\.(?:pem|key|p12|pfx)\\b", "私钥", "密钥", "令牌",
        "\\bprivate[ _-]?keys?\\b", "\\bsecret[ _-]?keys?\\b", "\\bapi[ _-]?keys?\\b", "\\btokens?\\b",
        "\\.aws/", "\\.netrc\\b", "\\.git-credentials\\b", "\\bcredentials\\.json\\b", "(?:^|[\\s/~'\"=])\\.env\\b",
        "\\b[a-z][a-z0-9]*(?:_[a-z0-9]+)*_(?:api_?key|token|secret(?:_?key)?|access_?key|password|passwd|pat)\\b",
        "密码", "\\bpass(?:words?|wd)\\b", "\\b(?:printenv|env)\\b\\s*[|>]",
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

// Offsets of the user-perceived character boundaries of `text`, 0 and text.size() included.
QList<qsizetype> graphemeBoundaries(const QString& text)
{
    QList<qsizetype> bounds{0};
    if (text.isEmpty())
        return bounds;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary())
        bounds.append(next);
    if (bounds.back() != text.size())
        bounds.append(text.size());
    return bounds;
}

// The traditional forms of the characters the Chinese keywords are written with, each beside its
// simplified form: "發給" is "发给", "刪除" is "删除". Only these matter to the scan.
const QHash<char32_t, char32_t>& simplifiedForms()
{
    static const QHash<char32_t, char32_t> table = [] {
        QHash<char32_t, char32_t> pairs;
        const std::u32string list = U"發发給给傳传轉转郵邮覆复復复佈布開开評评論论對对羣群刪删銷销毀毁線线併并並并載载運运執执後后鑰钥碼码";
        for (size_t i = 0; i + 1 < list.size(); i += 2)
            pairs.insert(list[i], list[i + 1]);
        return pairs;
    }();
    return table;
}

// Marks that show nothing: format characters, the default-ignorable ones (variation selectors,
// the combining grapheme joiner, the Hangul fillers) and the blank braille pattern used as a filler.
bool isInvisible(char32_t c)
{
    return QChar::category(c) == QChar::Other_Format || c == 0x2800
           || u_hasBinaryProperty(UChar32(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

// The text as the keywords are looked for in it, and where each of its characters came from. Each
// user-perceived character is folded on its own: NFKC (full-width and other compatibility forms
// become their plain letters), invisible marks dropped, traditional forms of the keywords'
// characters made simplified, lower case. A keyword split by an invisible mark or written in
// full-width letters or traditional characters is thus found, and the evidence is still cut from
// the text as written.
struct RiskScanText {
    QString text;
    QList<qsizetype> origin;  // per character of `text`: the index of its user-perceived character
    QList<qsizetype> bounds;  // offsets of the user-perceived characters in the original, both ends included
};

RiskScanText riskScanText(const QString& original)
{
    RiskScanText result;
    result.bounds = graphemeBoundaries(original);
    const QHash<char32_t, char32_t>& simplified = simplifiedForms();
    for (qsizetype g = 0; g + 1 < result.bounds.size(); ++g) {
        const QString cluster = original.mid(result.bounds[g], result.bounds[g + 1] - result.bounds[g]);
        QString kept;
        for (const char32_t c : QStringView(cluster.normalized(QString::NormalizationForm_KC)).toUcs4()) {
            if (isInvisible(c))
                continue;
            const char32_t plain = simplified.value(c, c);
            kept += QString::fromUcs4(&plain, 1);
        }
        kept = kept.toLower();
        result.text += kept;
        for (qsizetype i = 0; i < kept.size(); ++i)
            result.origin.append(g);
    }
    return result;
}

// The text around a match (user-perceived characters `first` to `last`, inclusive, of the
// original): 12 user-perceived characters on each side, trimmed, line feeds as spaces, between two
// ellipses.
QString snippet(const QString& original, const QList<qsizetype>& bounds, qsizetype first, qsizetype last,
                const QString& keyword)
{
    const qsizetype lastBound = bounds.size() - 1;
    const qsizetype from = bounds[std::max<qsizetype>(0, first - 12)];
    const qsizetype to = bounds[std::min(lastBound, last + 1 + 12)];
    QString piece = original.mid(from, to - from).trimmed();
    piece.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (piece.isEmpty())
        return keyword;
    return QStringLiteral("…") + piece + QStringLiteral("…");
}

} // namespace

const QString DispatchRiskClassifier::lowRiskLine = QStringLiteral("只读本机上下文并产出草稿，不对外发送、不删除数据、不推送。");
const QString DispatchRiskClassifier::highRiskLine =
    QStringLiteral("会对外产生可见影响（发送 / 删除 / 推送），执行后难以撤回——请勾选确认后再分发。");

QString DispatchRiskClassifier::riskLine(const QList<HighRiskAction>& actions)
{
    using K = HighRiskAction::Kind;
    const auto has = [&actions](std::initializer_list<K> kinds) {
        return std::any_of(actions.begin(), actions.end(), [&](const HighRiskAction& a) {
            return std::find(kinds.begin(), kinds.end(), a.kind) != kinds.end();
        });
    };
    if (actions.isEmpty())
        return lowRiskLine;
    const bool seen = has({K::outboundContent, K::deletion, K::push});
    const bool code = has({K::remoteCode});
    const bool secret = has({K::secretAccess});
    // The sending, deleting and pushing line says nothing of code fetched from elsewhere or of keys
    // read: a task with only those must not be told it sends, deletes or pushes.
    if (!code && !secret)
        return highRiskLine;
    if (!seen) {
        if (code && secret)
            return QStringLiteral("会运行下载的代码并读取本机的密钥或令牌，执行后难以撤回——请勾选确认后再分发。");
        return code ? QStringLiteral("会运行下载的代码，它能改动这台电脑，执行后难以撤回——请勾选确认后再分发。")
                    : QStringLiteral("会读取本机的密钥或令牌，它们可能随结果离开这台电脑——请勾选确认后再分发。");
    }
    if (code && secret)
        return QStringLiteral("会对外产生可见影响（发送 / 删除 / 推送），还会运行下载的代码并读取本机的密钥或令牌，执行后难以撤回——请勾选确认后再分发。");
    return code ? QStringLiteral("会对外产生可见影响（发送 / 删除 / 推送），还会运行下载的代码，执行后难以撤回——请勾选确认后再分发。")
                : QStringLiteral("会对外产生可见影响（发送 / 删除 / 推送），还会读取本机的密钥或令牌，执行后难以撤回——请勾选确认后再分发。");
}

QString toRaw(DispatchRiskLevel level)
{
    return enums::rawName(riskLevelRawNames, level);
}

std::optional<DispatchRiskLevel> dispatchRiskLevelFromRaw(const QString& raw)
{
    return enums::fromRawName<DispatchRiskLevel>(riskLevelRawNames, raw);
}

QString toRaw(HighRiskAction::Kind kind)
{
    return enums::rawName(highRiskKindRawNames, kind);
}

std::optional<HighRiskAction::Kind> highRiskActionKindFromRaw(const QString& raw)
{
    return enums::fromRawName<HighRiskAction::Kind>(highRiskKindRawNames, raw);
}

QString displayName(HighRiskAction::Kind kind)
{
    switch (kind) {
    case HighRiskAction::Kind::outboundContent: return QStringLiteral("对外可见内容");
    case HighRiskAction::Kind::deletion: return QStringLiteral("删除数据");
    case HighRiskAction::Kind::push: return QStringLiteral("推送 / 发布 / 部署");
    case HighRiskAction::Kind::remoteCode: return QStringLiteral("运行下载的代码");
    case HighRiskAction::Kind::secretAccess: return QStringLiteral("读取密钥或令牌");
    }
    return {};
}

QString acknowledgement(HighRiskAction::Kind kind)
{
    switch (kind) {
    case HighRiskAction::Kind::outboundContent: return QStringLiteral("我确认这些内容会被外部看到，发出后难以撤回。");
    case HighRiskAction::Kind::deletion: return QStringLiteral("我确认要删除的内容可以舍弃，删除后无法从 Vesk 恢复。");
    case HighRiskAction::Kind::push: return QStringLiteral("我确认要把改动推送 / 发布 / 部署出去，会影响他人或线上。");
    case HighRiskAction::Kind::remoteCode: return QStringLiteral("我确认让工具下载并运行别处的代码，它能改动这台电脑。");
    case HighRiskAction::Kind::secretAccess: return QStringLiteral("我确认让工具读取本机的密钥或令牌，它们可能随结果离开这台电脑。");
    }
    return {};
}

QString HighRiskAction::id() const
{
    return toRaw(kind) + QLatin1Char(':') + evidence;
}

QJsonObject HighRiskAction::toJson() const
{
    return QJsonObject{{QStringLiteral("kind"), toRaw(kind)}, {QStringLiteral("evidence"), evidence}};
}

HighRiskAction HighRiskAction::fromJson(const QJsonObject& object)
{
    return runjson::highRiskAction(jsontree::compactText(object));
}

QJsonObject DispatchAttachedContext::toJson() const
{
    QJsonObject object;
    if (sourceCharacters)
        object.insert(QStringLiteral("sourceCharacters"), *sourceCharacters);
    if (confirmedFactsCharacters)
        object.insert(QStringLiteral("confirmedFactsCharacters"), *confirmedFactsCharacters);
    if (priorProgressCharacters)
        object.insert(QStringLiteral("priorProgressCharacters"), *priorProgressCharacters);
    return object;
}

DispatchAttachedContext DispatchAttachedContext::fromJson(const QJsonObject& object)
{
    return runjson::attachedContext(jsontree::compactText(object));
}

QJsonObject DispatchVerification::toJson() const
{
    QJsonObject object{{QStringLiteral("taskID"), taskID},
                       {QStringLiteral("headline"), headline},
                       {QStringLiteral("steps"), recordjson::toArray(steps)},
                       {QStringLiteral("deliverable"), deliverable},
                       {QStringLiteral("acceptanceCriteria"), recordjson::toArray(acceptanceCriteria)},
                       {QStringLiteral("riskLevel"), toRaw(riskLevel)},
                       {QStringLiteral("riskLine"), riskLine},
                       {QStringLiteral("highRiskActions"),
                        recordjson::encodeAll(highRiskActions, [](const HighRiskAction& a) { return a.toJson(); })},
                       {QStringLiteral("openQuestions"), recordjson::toArray(openQuestions)}};
    json::insertIfPresent(object, QStringLiteral("runID"), runID);
    if (estimatedMinutes)
        object.insert(QStringLiteral("estimatedMinutes"), *estimatedMinutes);
    if (attachedContext)
        object.insert(QStringLiteral("attachedContext"), attachedContext->toJson());
    return object;
}

DispatchVerification DispatchVerification::fromJson(const QJsonObject& object)
{
    return runjson::verification(jsontree::compactText(object));
}

DispatchRiskClassifier::Result DispatchRiskClassifier::classify(const QString& title, const std::optional<QString>& detail,
                                                                const QStringList& steps,
                                                                const std::optional<QString>& deliverable,
                                                                const QStringList& furtherTexts)
{
    QStringList parts{title, detail.value_or(QString()), deliverable.value_or(QString())};
    parts << steps << furtherTexts;
    const QString scanned = parts.join(QLatin1Char('\n'));
    const RiskScanText text = riskScanText(scanned);

    Result result;
    for (const auto kind : allHighRiskActionKinds) {
        for (const QRegularExpression& pattern : patterns(kind)) {
            const QRegularExpressionMatch match = pattern.match(text.text);
            if (!match.hasMatch() || match.capturedLength() == 0)
                continue;
            const qsizetype at = match.capturedStart();
            const qsizetype end = match.capturedEnd() - 1;
            result.actions.append({kind, snippet(scanned, text.bounds, text.origin[at], text.origin[end], match.captured())});
            break;
        }
    }
    result.level = result.actions.isEmpty() ? DispatchRiskLevel::low : DispatchRiskLevel::high;
    result.riskLine = riskLine(result.actions);
    return result;
}

} // namespace vesk
