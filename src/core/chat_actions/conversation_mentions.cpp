#include "core/chat_actions/conversation_mentions.h"

#include "core/base/text_units.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace vesk {

namespace ConversationMentions {

namespace {

using text::u;

const QHash<QString, qint64>& mentionNumerals()
{
    static const QHash<QString, qint64> table = {
        {u("一"), 1}, {u("二"), 2}, {u("两"), 2}, {u("三"), 3}, {u("四"), 4}, {u("五"), 5},
        {u("六"), 6}, {u("七"), 7}, {u("八"), 8}, {u("九"), 9}, {u("十"), 10},
    };
    return table;
}

// No 两 here: 第两个 is no ordinal (the later steps decide), while 前两个 is a count.
const QRegularExpression& mentionOrdinalPattern()
{
    static const QRegularExpression pattern(u("第([一二三四五六七八九十]|[0-9]+)[项个条]"));
    return pattern;
}

const QRegularExpression& leadingCountPattern()
{
    static const QRegularExpression pattern(u("前([一二两三四五六七八九十]|[0-9]+)[项个条]"));
    return pattern;
}

QList<WorkItemReference> liveOnly(const QList<WorkItemReference>& refs, const WorkContextSnapshot& snapshot)
{
    QList<WorkItemReference> live;
    for (const WorkItemReference& ref : refs) {
        if (!ref.id.isEmpty() && snapshot.item(ref))
            live.append(ref);
    }
    return live;
}

} // namespace

std::optional<qint64> readNumeral(const QString& numeral)
{
    bool ok = false;
    const qint64 value = numeral.toLongLong(&ok, 10);
    if (ok)
        return value;
    const auto found = mentionNumerals().constFind(numeral);
    return found == mentionNumerals().constEnd() ? std::nullopt : std::optional<qint64>(*found);
}

QList<WorkItemReference> resolve(const QString& text, const ConversationPanelState& panel,
                                 const WorkContextSnapshot& snapshot,
                                 const std::function<QList<WorkItemReference>()>& selection)
{
    const QList<WorkItemReference> livePanel = liveOnly(panel.refs, snapshot);
    const QList<WorkItemReference> liveHandled = liveOnly(panel.lastHandledRefs, snapshot);
    const QList<WorkItemReference> base = !livePanel.isEmpty() ? panel.ordinalRefs.value_or(panel.refs) : liveHandled;
    const QList<WorkItemReference>& validList = !livePanel.isEmpty() ? livePanel : liveHandled;
    const QSet<WorkItemReference> valid(validList.cbegin(), validList.cend());

    if (!livePanel.isEmpty()) {
        QList<WorkItemReference> named;
        for (const WorkItemReference& ref : livePanel) {
            const std::optional<WorkContextItem> item = snapshot.item(ref);
            if (item && !item->title.isEmpty() && text.contains(item->title))
                named.append(ref);
        }
        if (!named.isEmpty())
            return named;
    }

    auto ordinals = mentionOrdinalPattern().globalMatch(text);
    if (ordinals.hasNext()) {
        QList<WorkItemReference> picked;
        while (ordinals.hasNext()) {
            const QRegularExpressionMatch match = ordinals.next();
            if (!match.hasCaptured(1))
                return {};
            const std::optional<qint64> number = readNumeral(match.captured(1));
            if (!number || *number < 1 || *number > base.size())
                return {};
            const WorkItemReference& ref = base.at(*number - 1);
            if (!valid.contains(ref))
                return {};
            if (!picked.contains(ref))
                picked.append(ref);
        }
        return picked;
    }

    const QRegularExpressionMatch count = leadingCountPattern().match(text);
    if (count.hasMatch()) {
        const QString matched = count.captured(0);
        const std::optional<qint64> number = readNumeral(matched.mid(1, matched.size() - 2));
        if (!number || *number < 1 || *number > base.size())
            return {};
        QList<WorkItemReference> first;
        for (qsizetype i = 0; i < *number; ++i) {
            if (valid.contains(base.at(i)))
                first.append(base.at(i));
        }
        return first;
    }

    if (!livePanel.isEmpty() && (text.contains(u("全部")) || text.contains(u("都"))))
        return livePanel;
    if (const QList<WorkItemReference> selected = selection ? selection() : QList<WorkItemReference>(); !selected.isEmpty())
        return selected;
    if (livePanel.isEmpty())
        return liveHandled;
    return {};
}

} // namespace ConversationMentions

} // namespace vesk
