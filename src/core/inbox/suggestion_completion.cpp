#include "core/inbox/suggestion_completion.h"

#include "core/base/text_units.h"
#include "core/identity/action_text_rules.h"

#include <QSet>

namespace vesk {

namespace {

using Characters = QStringList; // one user-perceived character per entry

struct Hit {
    qsizetype position = 0; // of the verb
    QString phrase;
};

Characters characters(const QString& text)
{
    return text::graphemes(text);
}

Characters slice(const Characters& chars, qsizetype from, qsizetype to)
{
    from = std::clamp<qsizetype>(from, 0, chars.size());
    to = std::clamp<qsizetype>(to, from, chars.size());
    return chars.mid(from, to - from);
}

bool matchesAt(const Characters& chars, qsizetype at, const Characters& word)
{
    if (at + word.size() > chars.size())
        return false;
    for (qsizetype k = 0; k < word.size(); ++k) {
        if (chars[at + k] != word[k])
            return false;
    }
    return true;
}

// Whole characters only: a cue never matches part of a character with a combining mark.
bool contains(const Characters& chars, const QString& word)
{
    const Characters needle = characters(word);
    for (qsizetype at = 0; at + needle.size() <= chars.size(); ++at) {
        if (matchesAt(chars, at, needle))
            return true;
    }
    return false;
}

bool containsAny(const Characters& chars, std::initializer_list<const char*> words)
{
    for (const char* word : words) {
        if (contains(chars, QString::fromUtf8(word)))
            return true;
    }
    return false;
}

QSet<QString> grams(const Characters& chars)
{
    QSet<QString> out;
    for (qsizetype i = 0; i + 1 < chars.size(); ++i)
        out.insert(chars[i] + chars[i + 1]);
    return out;
}

const QList<Characters>& verbCharacters()
{
    static const QList<Characters> list = [] {
        QList<Characters> out;
        for (const auto& verb : SuggestionCompletion::verbs)
            out.append(characters(verb));
        return out;
    }();
    return list;
}

std::optional<Hit> completionHit(const Characters& chars)
{
    const auto& verbs = verbCharacters();
    for (qsizetype i = 0; i < chars.size(); ++i) {
        for (qsizetype v = 0; v < verbs.size(); ++v) {
            const Characters& verb = verbs[v];
            if (!matchesAt(chars, i, verb))
                continue;
            const qsizetype end = i + verb.size();
            const Characters before = slice(chars, i - SuggestionCompletion::contextSpan, i);
            const Characters after = slice(chars, end, end + SuggestionCompletion::contextSpan);
            const bool already = contains(before, QStringLiteral("已"));
            const bool succeeded = contains(before, QStringLiteral("成功")) || contains(after, QStringLiteral("成功"));
            const bool finished = containsAny(before, {"完成", "搞定", "做完"}) || containsAny(after, {"完成", "搞定", "做完"});
            if (!already && !succeeded && !contains(after, QStringLiteral("了")) && !finished)
                continue;
            const QString& word = SuggestionCompletion::verbs[v];
            if (already)
                return Hit{i, QStringLiteral("已") + word};
            if (contains(after, QStringLiteral("成功")))
                return Hit{i, word + QStringLiteral("成功")};
            return Hit{i, word};
        }
    }
    return std::nullopt;
}

bool isDisqualified(const Characters& chars, const Hit& hit)
{
    const qsizetype phraseLength = text::graphemeCount(hit.phrase);
    const Characters before = slice(chars, hit.position - SuggestionCompletion::contextSpan, hit.position);
    const qsizetype start = std::min(hit.position + phraseLength, chars.size());
    const Characters after = slice(chars, start, start + SuggestionCompletion::contextSpan);
    for (const auto& word : SuggestionCompletion::disqualifiers) {
        if (contains(before, word) || contains(after, word))
            return true;
    }
    return false;
}

} // namespace

const QStringList SuggestionCompletion::verbs = {
    QStringLiteral("发送"), QStringLiteral("提交"), QStringLiteral("保存"), QStringLiteral("写入"), QStringLiteral("创建"),
    QStringLiteral("更新"), QStringLiteral("发布"), QStringLiteral("上传"), QStringLiteral("合并"), QStringLiteral("预约"),
    QStringLiteral("确认"), QStringLiteral("完成"), QStringLiteral("回复"), QStringLiteral("通知"), QStringLiteral("同步"),
    QStringLiteral("归档"), QStringLiteral("推送"), QStringLiteral("关闭"), QStringLiteral("解决"), QStringLiteral("办结"),
    QStringLiteral("搞定"), QStringLiteral("做完")};

const QStringList SuggestionCompletion::disqualifiers = {
    QStringLiteral("未"),   QStringLiteral("没"),   QStringLiteral("还没"), QStringLiteral("尚未"), QStringLiteral("失败"),
    QStringLiteral("不成功"), QStringLiteral("草稿"), QStringLiteral("待"),   QStringLiteral("计划"), QStringLiteral("准备")};

QString toRaw(SuggestionCompletion::Level level)
{
    return level == SuggestionCompletion::Level::high ? QStringLiteral("high") : QStringLiteral("medium");
}

std::optional<SuggestionCompletion::Level> suggestionCompletionLevelFromRaw(const QString& raw)
{
    if (raw == QLatin1String("high"))
        return SuggestionCompletion::Level::high;
    if (raw == QLatin1String("medium"))
        return SuggestionCompletion::Level::medium;
    return std::nullopt;
}

std::optional<SuggestionCompletion::Verdict>
SuggestionCompletion::evaluate(const QString& title, const std::optional<QString>& /*detail*/,
                               const std::optional<QString>& recipientName, const std::optional<QDateTime>& createdAt,
                               const QList<CompletionEvidence>& evidence, const QDateTime& now)
{
    if (!createdAt)
        return std::nullopt;
    const Characters titleChars = characters(ActionTextRules::dedupKey(title));
    if (titleChars.size() < minimumTitleLength)
        return std::nullopt;
    const QSet<QString> titleGrams = grams(titleChars);
    if (titleGrams.isEmpty() || evidence.isEmpty())
        return std::nullopt;
    const bool recipientCounts = recipientName && !recipientName->isEmpty();
    const Characters recipient = recipientCounts ? characters(ActionTextRules::dedupKey(*recipientName)) : Characters();

    const QDateTime earliest = createdAt->addSecs(quietPeriodSeconds);
    const QDateTime latest = now.addSecs(clockAllowanceSeconds);
    std::optional<Verdict> medium;
    for (const auto& item : evidence) {
        if (!(item.at > earliest) || item.at > latest)
            continue;
        const QString app = ActionTextRules::dedupKey(item.appName);
        if (app.isEmpty() || app.contains(QStringLiteral("vesk")))
            continue;
        if (item.state == QLatin1String("system_idle") || item.state == QLatin1String("transition"))
            continue;
        const Characters chars = characters(ActionTextRules::dedupKey(item.text));
        if (chars.isEmpty())
            continue;
        const std::optional<Hit> hit = completionHit(chars);
        if (!hit || isDisqualified(chars, *hit))
            continue;

        const Characters window = slice(chars, hit->position - windowRadius, hit->position + windowRadius);
        const QSet<QString> windowGrams = grams(window);
        qsizetype shared = 0;
        for (const auto& gram : titleGrams)
            shared += windowGrams.contains(gram) ? 1 : 0;
        const double overlap = static_cast<double>(shared) / static_cast<double>(titleGrams.size());
        const bool recipientPasses = !recipientCounts || recipient.isEmpty() || [&] {
            for (qsizetype at = 0; at + recipient.size() <= window.size(); ++at) {
                if (matchesAt(window, at, recipient))
                    return true;
            }
            return false;
        }();

        const bool fromStep = item.source == QLatin1String("currentStep") || item.source == QLatin1String("step");
        if (item.confidence >= highConfidence && fromStep && overlap >= highOverlap && recipientPasses)
            return Verdict{Level::high, hit->phrase, item.text, item.at, item.reference};
        if (overlap >= mediumOverlap && !medium)
            medium = Verdict{Level::medium, hit->phrase, item.text, item.at, item.reference};
    }
    return medium;
}

} // namespace vesk
