#include "core/execution/dispatch_verification.h"

#include "core/base/enum_names.h"
#include "core/base/text_units.h"
#include "core/base/json_tree.h"
#include "core/base/look_alike_fold.h"
#include "core/execution/run_json_reader.h"
#include "core/identity/record_json.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace vesk {

namespace {

constexpr const char* riskLevelRawNames[] = {"low", "medium", "high"};
constexpr const char* highRiskKindRawNames[] = {"outboundContent", "deletion", "push", "remoteCode", "secretAccess"};

// The risky words and forms of each kind, in scan order, as patterns over the folded text, case
// ignored except where a piece says "(?-i:". A plain word matches anywhere, also inside a longer
// word ("post" in "postgres"); where a word would match too much, the pattern says where it starts
// or ends ("forward" but not "straightforward", "notify" but not "notification", "token" but not
// "tokenize").
const QList<QRegularExpression>& patterns(HighRiskAction::Kind kind)
{
    const auto compile = [](std::initializer_list<const char*> sources) {
        QList<QRegularExpression> compiled;
        for (const char* source : sources)
            compiled.append(QRegularExpression(QString::fromUtf8(source), QRegularExpression::CaseInsensitiveOption));
        return compiled;
    };
    static const QList<QRegularExpression> outbound = compile({
        "发送", "发邮件", "发消息", "发短信", "回复", "发布", "公开", "上传", "分享", "评论", "转发", "对外", "群发", "send",
        "publish", "post", "share", "upload", "reply",
        // Sending to a person ("发送给" is found as "发送"; "回覆" is the traditional "回复", whose
        // "覆" is a simplified character too).
        "发给", "传给", "转给", "送给", "交给", "回覆", "通知", "邮件", "mail", "messag", "\\bforward",
        "\\bnotif(?:y|ies|ied|ying)\\b",
        // Data posted or a file uploaded by curl (its "-T"; "-f" and "-t" are other options), a file
        // copied to another host.
        "\\bcurl\\b[^\\n]*\\s(?:-d|(?-i:-T)|--data(?:-[a-z]+)?|--form|--upload-file)(?=[\\s@'\"=]|$)", "\\bscp\\b",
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
        "\\b(?:ba|z|da|k)?sh\\s+-c\\b.*\\b(?:curl|wget)\\b",
        // A download piped into another interpreter, run through eval or source, or made executable.
        "\\b(?:curl|wget)\\b[^\\n]*\\|\\s*(?:sudo\\s+)?(?:python[0-9.]*|perl|ruby|node|php|pwsh)\\b",
        "\\b(?:eval|source|exec)\\b[^\\n]*?(?:\\$\\(|`|<\\()\\s*(?:curl|wget)\\b",
        "(?:^|[\\s;&|])\\.\\s+<\\(\\s*(?:curl|wget)\\b",
        "\\b(?:python[0-9.]*|perl|ruby|node)\\s+-[ce]\\s+[\"']?\\$\\(\\s*(?:curl|wget)\\b",
        "(?s)\\b(?:curl|wget)\\b.*\\bchmod\\s+(?:[ugoa]*\\+[rws]*x|0?[75][0-7]{2}\\b)",
        // A package run straight from the registry, one installed from an address, Python told on
        // its command line to fetch code and run it.
        "\\bnpx\\b", "\\bpip[0-9.]*\\s+install\\b[^\\n]*\\b[a-z][a-z0-9+.-]*://",
        "\\bpython[0-9.]*\\s+-c\\b(?=[^\\n]*\\b(?:urlopen|urlretrieve|urllib|requests|httpx|http\\.client)\\b)"
        "[^\\n]*\\b(?:exec|eval|os\\.system|subprocess)\\b",
        "下载(?:并|后|完)(?:运行|执行)", "(?:运行|执行)下载",
        "\\bdownload(?:ed|s)?\\s+(?:and|then)\\s+(?:run|execute)", "\\b(?:run|execute)\\s+(?:the\\s+)?downloaded\\b",
    });
    // Reading secrets: the SSH folder (also through a glob such as "~/.s?h"), the folders of
    // cluster, registry and signing credentials, key and credential files, keys, tokens and
    // passwords, the variables that hold them ("OPENAI_API_KEY", "GITHUB_TOKEN", "DEEPSEEK_KEY",
    // "openaiApiKey"), the browser's cookies and the environment dumped whole.
    static const QList<QRegularExpression> secretAccess = compile({
        "\\.ssh\\b", "\\bid_(?:rsa|dsa|ecdsa|ed25519)\\b", "\\.(?:pem|key|p12|pfx)\\b", "私钥", "密钥", "令牌",
        "\\bprivate[ _-]?keys?\\b", "\\bsecret[ _-]?keys?\\b", "\\bapi[ _-]?keys?\\b", "\\btokens?\\b",
        "\\.aws/", "\\.netrc\\b", "\\.git-credentials\\b", "\\bcredentials\\.json\\b", "(?:^|[\\s/~'\"=])\\.env\\b",
        "(?:^|[\\s/~'\"=])\\.(?:kube|docker|gnupg)\\b",
        "/\\.(?=[^\\s/'\"]*[?*\\[])(?=[^\\s/'\"]*[sh])(?:[sh?*]|\\[[^\\]\\s]*\\])+(?=[/\\s'\"]|$)",
        "\\b[a-z][a-z0-9]*(?:_[a-z0-9]+)*_(?:api_?key|token|secret(?:_?key)?|access_?key|password|passwd|pat)\\b",
        "\\b(?-i:[A-Z][A-Z0-9]*(?:_[A-Z0-9]+)*_KEY)\\b",
        "(?-i:[a-z0-9](?:(?:Api|Secret|Access|Private)Keys?|Token|Secret|Password))\\b",
        "密码", "口令", "凭据", "\\bpass(?:words?|wd)\\b", "\\b(?:printenv|env)\\b\\s*[|>]",
        "\\bcookies\\.sqlite\\b", "(?:browser|chrom(?:e|ium)|firefox|safari|浏览器)[^\\n]{0,20}cookie",
        "\\bcookies?\\b[^\\n]{0,20}(?:browser|chrom(?:e|ium)|firefox|safari|浏览器)",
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

// The index of the user-perceived character that holds `offset`.
qsizetype graphemeAt(const QList<qsizetype>& bounds, qsizetype offset)
{
    return qsizetype(std::upper_bound(bounds.cbegin(), bounds.cend(), offset) - bounds.cbegin()) - 1;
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
    // Folded as it reads (see LookAlikeFold), a command continued on the next line joined, so that
    // look-alike letters, invisible marks and traditional characters hide no keyword; the evidence
    // is still cut from the text as written.
    const text::LookAlikeFold folded = text::LookAlikeFold::of(scanned, text::LookAlikeFold::LineContinuations::joined);
    const QList<qsizetype> bounds = graphemeBoundaries(scanned);

    Result result;
    for (const auto kind : allHighRiskActionKinds) {
        for (const QRegularExpression& pattern : patterns(kind)) {
            const QRegularExpressionMatch match = pattern.match(folded.text);
            if (!match.hasMatch() || match.capturedLength() == 0)
                continue;
            const qsizetype first = graphemeAt(bounds, folded.origin[match.capturedStart()]);
            const qsizetype last = graphemeAt(bounds, folded.origin[match.capturedEnd() - 1]);
            result.actions.append({kind, snippet(scanned, bounds, first, last, match.captured())});
            break;
        }
    }
    result.level = result.actions.isEmpty() ? DispatchRiskLevel::low : DispatchRiskLevel::high;
    result.riskLine = riskLine(result.actions);
    return result;
}

} // namespace vesk
