#include "core/execution/dispatch_verification.h"

#include "core/base/enum_names.h"
#include "core/base/json_tree.h"
#include "core/base/look_alike_fold.h"
#include "core/execution/dispatch_risk_forms.h"
#include "core/execution/run_json_reader.h"
#include "core/identity/record_json.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <tuple>
#include <utility>

namespace vesk {

namespace {

constexpr const char* riskLevelRawNames[] = {"low", "medium", "high"};
constexpr const char* highRiskKindRawNames[] = {"outboundContent", "deletion", "push", "remoteCode", "secretAccess"};

// The most user-perceived characters a form's whole text is shown with in its evidence.
constexpr qsizetype longestWholeEvidence = 40;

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
    // look-alike letters, invisible and combining marks and traditional characters hide no
    // keyword; the evidence is still cut from the text as written. A lone surrogate reads as a
    // replacement character, so that the patterns can skip checking the text again on each search.
    text::LookAlikeFold folded = text::LookAlikeFold::of(scanned, text::LookAlikeFold::LineContinuations::joined);
    for (qsizetype i = 0; i < folded.text.size(); ++i) {
        const QChar c = folded.text[i];
        if (c.isHighSurrogate() && i + 1 < folded.text.size() && folded.text[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            folded.text[i] = QChar::ReplacementCharacter;
    }
    const QList<qsizetype> bounds = graphemeBoundaries(scanned);

    Result result;
    for (const auto kind : allHighRiskActionKinds) {
        const std::optional<DispatchRiskForms::Found> found = DispatchRiskForms::first(kind, folded.text);
        if (!found)
            continue;
        // A form that spans much of a line is shown by its last step.
        qsizetype start = found->start;
        qsizetype end = found->end;
        qsizetype first = graphemeAt(bounds, folded.origin[start]);
        qsizetype last = graphemeAt(bounds, folded.origin[end - 1]);
        if (last - first >= longestWholeEvidence) {
            std::tie(start, end) = std::pair{found->lastStart, found->lastEnd};
            first = graphemeAt(bounds, folded.origin[start]);
            last = graphemeAt(bounds, folded.origin[end - 1]);
        }
        result.actions.append({kind, snippet(scanned, bounds, first, last, folded.text.mid(start, end - start))});
    }
    result.level = result.actions.isEmpty() ? DispatchRiskLevel::low : DispatchRiskLevel::high;
    result.riskLine = riskLine(result.actions);
    return result;
}

} // namespace vesk
