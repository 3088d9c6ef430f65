#include "core/chat_actions/conversation_intent_resolver.h"

#include "core/base/text_units.h"

#include <QHash>
#include <QRegularExpression>

namespace vesk {

namespace ConversationIntentResolver {

namespace {

using Intent = WorkContextQuery::Intent;
using text::u;
using text::uList;

bool hasAnyWord(const QString& text, const QStringList& words)
{
    for (const QString& word : words) {
        if (text.contains(word))
            return true;
    }
    return false;
}

const QStringList& methodQuestionWords()
{
    static const QStringList words = uList({"怎么", "如何", "怎样", "咋"});
    return words;
}

const QStringList& operationNouns()
{
    static const QStringList words = uList({"派发", "分发", "执行", "安排", "修改", "加入", "核对", "取消", "改时间"});
    return words;
}

const QStringList& bareConfirmations()
{
    static const QStringList words = uList({"确认", "好的", "可以", "行", "执行吧", "开始吧", "确认执行"});
    return words;
}

const QStringList& denyWords()
{
    static const QStringList words = uList({"别", "不要", "先不", "不用", "取消", "暂停", "算了"});
    return words;
}

const QStringList& dispatchWords()
{
    static const QStringList words = uList({"派发", "分发", "执行", "核对", "交接"});
    return words;
}

const QStringList& whyWords()
{
    static const QStringList words = uList({"为什么", "为啥", "何以"});
    return words;
}

const QStringList& modifyWords()
{
    static const QStringList words = uList({"改", "换", "调整", "推迟", "提前"});
    return words;
}

const QStringList& politePrefixes()
{
    static const QStringList words = uList({"能不能", "可不可以", "麻烦", "可以帮", "能帮", "能不能帮"});
    return words;
}

const QStringList& justMentionedWords()
{
    static const QStringList words = uList({"刚才", "刚刚", "上面说的", "你说的", "按你说的", "照你说的"});
    return words;
}

const QStringList& operationVerbs()
{
    static const QStringList words = uList({"加入", "安排", "派发", "执行", "交给", "改", "换", "选", "调整", "分发"});
    return words;
}

// Unlike the mention reader, 两 counts as an ordinal numeral here (第两项 reads as the second).
const QString& ordinalPatternText()
{
    static const QString pattern = u("第([一二两三四五六七八九十]|[0-9]+)[项个条]");
    return pattern;
}

const QHash<QString, int>& ordinalDigits()
{
    static const QHash<QString, int> digits = {
        {u("一"), 1}, {u("二"), 2}, {u("两"), 2}, {u("三"), 3}, {u("四"), 4}, {u("五"), 5},
        {u("六"), 6}, {u("七"), 7}, {u("八"), 8}, {u("九"), 9}, {u("十"), 10},
    };
    return digits;
}

} // namespace

std::optional<QList<WorkItemReference>> ordinalRefs(const QString& text, const QList<WorkItemReference>& candidates)
{
    const QRegularExpression pattern(ordinalPatternText());
    if (!pattern.isValid())
        return std::nullopt;
    QList<WorkItemReference> result;
    auto matches = pattern.globalMatch(text);
    if (!matches.hasNext())
        return std::nullopt;
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        if (!match.hasCaptured(1))
            return std::nullopt;
        const QString numeral = match.captured(1);
        bool ok = false;
        qsizetype number = numeral.toLongLong(&ok, 10);
        if (!ok) {
            const auto found = ordinalDigits().constFind(numeral);
            if (found == ordinalDigits().constEnd())
                return std::nullopt;
            number = *found;
        }
        if (number < 1 || number > candidates.size())
            return std::nullopt;
        const WorkItemReference& picked = candidates.at(number - 1);
        if (!result.contains(picked))
            result.append(picked);
    }
    return result;
}

Resolution resolve(const QString& message, const Context& context)
{
    const QString t = text::trimmed(message);
    const bool ordinalFlag = QRegularExpression(ordinalPatternText()).match(t).hasMatch();
    const bool methodQuestion = hasAnyWord(t, methodQuestionWords());

    Resolution resolution;
    if (context.reviewPending && bareConfirmations().contains(t)) {
        resolution.intent = Intent::confirmDispatch;
        return resolution;
    }
    if (methodQuestion && hasAnyWord(t, operationNouns())) {
        resolution.intent = Intent::explainMethod;
        return resolution;
    }
    // A method question never counts as a refusal: 怎么不要派发 asks how, it does not refuse.
    if (!methodQuestion && hasAnyWord(t, denyWords()) && hasAnyWord(t, dispatchWords())) {
        resolution.intent = Intent::cancelDispatch;
        resolution.cancelsReviewSilently = true;
        return resolution;
    }
    if (hasAnyWord(t, whyWords())) {
        resolution.intent = Intent::explainPrevious;
        resolution.referentText = context.lastAssistantText;
        return resolution;
    }
    // With an ordinal the request names its item, so it goes on to the ordinal rule instead.
    if (hasAnyWord(t, modifyWords()) && !ordinalFlag && hasAnyWord(t, politePrefixes())) {
        resolution.intent = Intent::modifyRequest;
        return resolution;
    }
    if (hasAnyWord(t, justMentionedWords())) {
        resolution.intent = Intent::followUp;
        resolution.referentText = context.lastAssistantText;
        return resolution;
    }
    if (ordinalFlag && !context.lastRecommendedRefs.isEmpty()) {
        if (std::optional<QList<WorkItemReference>> picked = ordinalRefs(t, context.lastRecommendedRefs)) {
            if (!hasAnyWord(t, operationVerbs())) {
                resolution.intent = Intent::followUp;
                resolution.referentRefs = *picked;
            } else {
                resolution.intent = WorkContextQuery::classifyIntent(t);
                resolution.ordinalHint = *picked;
            }
            return resolution;
        }
    }
    const Intent classified = WorkContextQuery::classifyIntent(t);
    const bool quoted = context.quotedSnippet.has_value();
    resolution.intent = quoted && (classified == Intent::conversation || classified == Intent::followUp) ? Intent::followUp
                                                                                                           : classified;
    return resolution;
}

} // namespace ConversationIntentResolver

} // namespace vesk
