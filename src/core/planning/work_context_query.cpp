#include "core/planning/work_context_query.h"

#include "core/base/text_units.h"
#include "core/config/vesk_date_formatters.h"

#include <QLocale>
#include <QSet>

#include <algorithm>
#include <limits>
#include <vector>

namespace vesk::WorkContextQuery {

namespace {

using Source = WorkItemReference::Source;

// The keyword lists of the classification, in the order the rules read them.
const QStringList questionWords{"如何", "怎么", "怎样", "哪些", "有什么", "什么", "多少", "吗", "呢", "是否"};
const QStringList cancelPhrases{"取消派发", "取消执行", "先不执行", "先不派发", "不用执行", "取消核对"};
const QStringList refusalPhrases{"不要", "别加入", "别安排", "不加入", "不安排", "不派发"};
const QStringList confirmPhrases{"确认执行", "确认派发", "确认并分发", "确认分发", "开始执行", "执行吧", "派发吧"};
const QStringList schedulePhrases{"加入日历", "加入日程",   "加入安排", "加入今日安排", "添加到日历", "添加到日程",
                                  "放进日历", "排进日历",   "安排这",   "安排一下这些", "都安排上"};
const QStringList executionPhrases{"执行进度", "执行结果", "执行记录", "执行到哪", "处理结果"};
const QStringList donePhrases{"完成了吗", "完成了么", "做完了吗", "发出去了吗", "派出去了吗",
                              "派发了吗", "写完了吗", "加上了吗", "加进去了吗", "提交成功了吗"};
const QStringList dispatchWords{"派发", "分发", "交给", "执行"};
const QStringList selectionWords{"帮我", "把", "这些", "这几", "第一", "第二", "全部", "都", "确认"};
const QStringList dispatchPrefixes{"派发", "执行", "交给"};
const QStringList modifyPhrases{"改时间", "换执行者", "换人", "改成", "换成", "调整时间", "推迟", "提前"};
const QStringList pendingPhrases{"待确认", "没有确认", "还没确认", "未确认"};
const QStringList urgentPhrases{"急", "优先", "先做", "最重要", "赶时间", "先处理", "先推进"};
const QStringList followUpPhrases{"让我看看", "给我看看", "看看", "继续", "详细", "具体", "就这些",
                                  "就这几个", "好的",     "好",     "确认", "可以", "行"};
const QStringList todayPhrases{"整理今天", "整理今日", "今天要做的事", "今天有什么工作"};
const QStringList newTaskPhrases{"新建", "新增", "创建", "拆成", "拆解", "帮我写", "写一", "帮我整理", "帮我安排"};
const QStringList taskWords{"任务", "做什么", "待办", "日程"};
const QStringList listingPhrases{"列出", "整理今天", "整理今日", "我现在", "我今天"};
const QStringList greetings{"你好", "您好", "hi", "hello", "谢谢"};
const QStringList workVerbs{"准备", "撰写", "整理", "制作", "调研", "设计", "开发", "修复", "提醒我", "帮我准备", "帮我调研", "帮我制作"};

bool containsPhrase(const QString& text, const QStringList& phrases)
{
    return std::any_of(phrases.begin(), phrases.end(), [&](const QString& p) { return text.contains(p); });
}

bool startsWithPhrase(const QString& text, const QStringList& phrases)
{
    return std::any_of(phrases.begin(), phrases.end(), [&](const QString& p) { return text.startsWith(p); });
}

QString sourceLabel(Source source)
{
    switch (source) {
    case Source::timeline:
        return QStringLiteral("日程");
    case Source::suggestion:
        return QStringLiteral("待确认任务");
    case Source::sessionDraft:
        return QStringLiteral("对话草案");
    case Source::execution:
        return QStringLiteral("执行记录");
    }
    return QString();
}

QString statusOf(const WorkContextItem& item)
{
    return item.statusText.isEmpty() ? QStringLiteral("未标注") : item.statusText;
}

QString dateText(const WorkContextItem& item, const std::optional<QTimeZone>& timeZone)
{
    if (!item.date)
        return QStringLiteral("未排期");
    return QStringLiteral("安排：")
           + VeskCoreDateFormatters::string(*item.date, QStringLiteral("M月d日 HH:mm"), QLocale(QStringLiteral("zh_CN")), timeZone);
}

QString priorityText(const WorkContextItem& item)
{
    if (!item.priority)
        return QStringLiteral("优先级：未给");
    const qint64 p = *item.priority;
    const QString label = p == 1   ? QStringLiteral("高")
                          : p == 2 ? QStringLiteral("中")
                          : p == 3 ? QStringLiteral("低")
                                   : QStringLiteral("等级") + QString::number(p);
    if (item.prioritySource)
        return QStringLiteral("优先级：") + label + QStringLiteral("（来源：") + *item.prioritySource + QStringLiteral("）");
    return QStringLiteral("优先级：") + label;
}

QString factLine(const WorkContextItem& item, const std::optional<QTimeZone>& timeZone)
{
    return QStringLiteral("[") + WorkItemReference::toRaw(item.ref.source) + QLatin1Char(':') + item.ref.id
           + QStringLiteral("] ") + item.title + QStringLiteral("｜来源：") + sourceLabel(item.ref.source)
           + QStringLiteral("｜状态：") + statusOf(item) + QStringLiteral("｜") + dateText(item, timeZone)
           + QStringLiteral("｜") + priorityText(item);
}

// An item of a pool with its ordering facts read once: priority (none last), dated before undated
// and earlier first, then title, then the order in which the sections list it (a stable order).
struct RankedItem {
    qint64 priority = 0;
    bool undated = true;
    qint64 msecs = 0;
    qsizetype position = 0;
    const WorkContextItem* item = nullptr;
};

bool ranksBefore(const RankedItem& a, const RankedItem& b)
{
    if (a.priority != b.priority)
        return a.priority < b.priority;
    if (a.undated != b.undated)
        return !a.undated;
    if (a.msecs != b.msecs)
        return a.msecs < b.msecs;
    if (const int order = QString::compare(a.item->title, b.item->title); order != 0)
        return order < 0;
    return a.position < b.position;
}

// The pool's items, each reference once (its first occurrence), in section order; unsorted.
std::vector<RankedItem> poolEntries(const WorkContextSnapshot& snapshot, Intent intent)
{
    QList<const QList<WorkContextItem>*> sections;
    if (intent == Intent::queryExecutions)
        sections = {&snapshot.recentRuns};
    else if (intent == Intent::queryPending)
        sections = {&snapshot.pendingSuggestions};
    else
        sections = {&snapshot.pendingSuggestions, &snapshot.sessionDrafts,   &snapshot.unfinishedHistory,
                    &snapshot.todayItems,         &snapshot.upcomingItems,   &snapshot.unscheduledItems};
    qsizetype size = 0;
    for (const QList<WorkContextItem>* section : sections)
        size += section->size();
    std::vector<RankedItem> entries;
    entries.reserve(size_t(size));
    QSet<WorkItemReference> seen;
    seen.reserve(size);
    for (const QList<WorkContextItem>* section : sections) {
        for (const WorkContextItem& item : *section) {
            const qsizetype before = seen.size();
            seen.insert(item.ref);
            if (seen.size() == before)
                continue;
            constexpr qint64 none = std::numeric_limits<qint64>::max();
            entries.push_back(RankedItem{item.priority.value_or(none), !item.date,
                                         item.date ? item.date->toMSecsSinceEpoch() : 0, qsizetype(entries.size()), &item});
        }
    }
    return entries;
}

// The first `count` entries in pool order, the rest left unordered behind them.
void rankFirst(std::vector<RankedItem>& entries, qsizetype count)
{
    const auto middle = entries.begin() + std::clamp<qsizetype>(count, 0, qsizetype(entries.size()));
    std::partial_sort(entries.begin(), middle, entries.end(), ranksBefore);
}

constexpr qsizetype groupShown = 3;

QString groupText(const QString& title, const QList<WorkContextItem>& items, const std::optional<QTimeZone>& timeZone)
{
    QStringList lines{title + QStringLiteral("（") + QString::number(items.size()) + QStringLiteral(" 项）：")};
    if (items.isEmpty())
        lines << QStringLiteral("暂无");
    for (qsizetype i = 0; i < std::min(items.size(), groupShown); ++i) {
        const WorkContextItem& item = items.at(i);
        lines << QString::number(i + 1) + QStringLiteral(". ") + item.title + QStringLiteral("（来源：")
                     + sourceLabel(item.ref.source) + QStringLiteral("｜状态：") + statusOf(item) + QStringLiteral("｜")
                     + dateText(item, timeZone) + QStringLiteral("）");
    }
    if (items.size() > groupShown)
        lines << QStringLiteral("另有 ") + QString::number(items.size() - groupShown) + QStringLiteral(" 项未列出");
    return lines.join(QLatin1Char('\n'));
}

} // namespace

Intent classifyIntent(const QString& message)
{
    const QString text = text::trimmed(message.toLower());
    const bool question = containsPhrase(text, questionWords);

    if (containsPhrase(text, cancelPhrases))
        return Intent::cancelDispatch;
    if (containsPhrase(text, refusalPhrases))
        return Intent::conversation;
    if (!question && containsPhrase(text, confirmPhrases))
        return Intent::confirmDispatch;
    if (!question && containsPhrase(text, schedulePhrases))
        return Intent::scheduleSelection;
    if (containsPhrase(text, executionPhrases) || containsPhrase(text, donePhrases))
        return Intent::queryExecutions;
    if (containsPhrase(text, dispatchWords)) {
        if (question)
            return Intent::queryDelegatable;
        if (containsPhrase(text, selectionWords) || startsWithPhrase(text, dispatchPrefixes))
            return Intent::prepareDispatch;
    }
    if (containsPhrase(text, modifyPhrases))
        return Intent::modifySelection;
    if (containsPhrase(text, pendingPhrases))
        return Intent::queryPending;
    if (containsPhrase(text, urgentPhrases))
        return Intent::queryUrgent;
    if (followUpPhrases.contains(text))
        return Intent::followUp;
    if (containsPhrase(text, todayPhrases))
        return Intent::queryAll;
    if (!question && containsPhrase(text, newTaskPhrases))
        return Intent::newTask;
    if (containsPhrase(text, taskWords) && (question || containsPhrase(text, listingPhrases)))
        return Intent::queryAll;
    if (question && text.contains(QStringLiteral("安排")))
        return Intent::queryAll;
    if (greetings.contains(text) || question)
        return Intent::conversation;
    if (startsWithPhrase(text, workVerbs))
        return Intent::newTask;
    return Intent::conversation;
}

bool isQuery(Intent intent)
{
    return intent == Intent::queryAll || intent == Intent::queryUrgent || intent == Intent::queryPending
           || intent == Intent::queryDelegatable;
}

bool allowsDrafts(Intent intent)
{
    return intent == Intent::newTask;
}

QList<WorkContextItem> pool(const WorkContextSnapshot& snapshot, Intent intent)
{
    std::vector<RankedItem> entries = poolEntries(snapshot, intent);
    std::sort(entries.begin(), entries.end(), ranksBefore);
    QList<WorkContextItem> items;
    items.reserve(qsizetype(entries.size()));
    for (const RankedItem& entry : entries)
        items.append(*entry.item);
    return items;
}

Recommendation recommendTop(const WorkContextSnapshot& snapshot, qsizetype limit, Intent intent)
{
    std::vector<RankedItem> entries = poolEntries(snapshot, intent);
    const qsizetype listed = std::clamp<qsizetype>(limit, 0, qsizetype(entries.size()));
    rankFirst(entries, listed);
    Recommendation top;
    for (qsizetype i = 0; i < listed; ++i)
        top.items.append(*entries.at(size_t(i)).item);
    top.remainingCount = qsizetype(entries.size()) - listed;
    return top;
}

QString contextBlock(const WorkContextSnapshot& snapshot, Intent intent, qsizetype maxItems,
                     const std::optional<QTimeZone>& timeZone)
{
    // Only the listed items are put in order; the rest is only counted.
    std::vector<RankedItem> entries = poolEntries(snapshot, intent);
    if (entries.empty())
        return QStringLiteral("本地暂无任务事实。");
    const qsizetype listed = std::clamp<qsizetype>(maxItems, 0, qsizetype(entries.size()));
    rankFirst(entries, listed);
    QStringList lines{QStringLiteral("本地事实（共 ") + QString::number(entries.size())
                      + QStringLiteral(" 项，只可引用方括号中的 ID；标题／日期／状态以此为准，不许编造）：")};
    for (qsizetype i = 0; i < listed; ++i)
        lines << QString::number(i + 1) + QStringLiteral(". ") + factLine(*entries.at(size_t(i)).item, timeZone);
    return lines.join(QLatin1Char('\n'));
}

QString localSummaryText(const WorkContextSnapshot& snapshot, Intent intent, const std::optional<QTimeZone>& timeZone)
{
    if (snapshot.isEmpty())
        return QStringLiteral("还没有任务。说一句话就能添加任务（比如“明天下午3点提醒我开会”），或开始观察，让 Vesk 攒出待确认任务。");
    if (intent == Intent::queryExecutions)
        return groupText(QStringLiteral("执行记录"), snapshot.recentRuns, timeZone);
    if (intent == Intent::queryPending)
        return groupText(QStringLiteral("待确认任务"), pool(snapshot, intent), timeZone) + QLatin1Char('\n')
               + QStringLiteral("可在右侧选择任务，告诉我加入日历或核对派发。");

    QStringList lines;
    if (intent == Intent::queryUrgent)
        lines << QStringLiteral("这是按已有优先级排的本地摘要（时间与优先级是事实展示）：");
    else if (intent == Intent::queryDelegatable)
        lines << QStringLiteral("这是可能交给 Agent 的候选本地摘要（能不能交由模型结合内容判断）：");
    else
        lines << QStringLiteral("这是你现在的任务本地摘要（没连上模型也能看）：");
    qsizetype total = 0;
    qsizetype shown = 0;
    const auto group = [&](const char* title, const QList<WorkContextItem>& items, bool always) {
        total += items.size();
        shown += std::min(items.size(), groupShown);
        if (always || !items.isEmpty())
            lines << groupText(QString::fromUtf8(title), items, timeZone);
    };
    group("今日安排", snapshot.todayItems, true);
    group("历史未完成", snapshot.unfinishedHistory, true);
    group("待确认任务", snapshot.pendingSuggestions, true);
    group("对话草案", snapshot.sessionDrafts, false);
    group("后续安排", snapshot.upcomingItems, false);
    group("待排期", snapshot.unscheduledItems, false);
    if (total <= shown)
        lines << QStringLiteral("以上是全部（共 ") + QString::number(total) + QStringLiteral(" 项）。");
    else
        lines << QStringLiteral("共 ") + QString::number(total) + QStringLiteral(" 项，还有 ") + QString::number(total - shown)
                     + QStringLiteral(" 项没列出来，可在「任务」和「日历」查看。");
    return lines.join(QLatin1Char('\n'));
}

} // namespace vesk::WorkContextQuery
