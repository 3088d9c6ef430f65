#include "core/timeline/timeline_demo_plan.h"

#include "core/base/text_units.h"
#include "core/base/uuid.h"
#include "core/config/l10n.h"

#include <QHash>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <utility>

namespace vesk {

namespace {

struct DemoItem {
    int day;
    int hour;
    int minute;
    const char* title;
    const char* detail;
    int minutes;
    TimelineCategory category;
    TimelineItemSource source;
};

const DemoItem demoItems[] = {
    {0, 9, 0, "完善 T1 首页 Timeline 视图骨架", "完成组件排布与交互入口占位", 90, TimelineCategory::deepWork,
     TimelineItemSource::userInput},
    {0, 10, 30, "回复钉钉产品评审消息", "确认评审目标与输出格式", 15, TimelineCategory::communication,
     TimelineItemSource::aiInferred},
    {0, 14, 0, "整理昨天会议笔记", "提取决议并更新到项目页", 30, TimelineCategory::review, TimelineItemSource::migration},
    {1, 9, 0, "VLM Prompt 调优冲刺", "对比三种提示词风格的输出质量", 180, TimelineCategory::deepWork,
     TimelineItemSource::userInput},
    {1, 14, 0, "团队周会准备", "汇总风险清单与本周进度", 45, TimelineCategory::routine, TimelineItemSource::calendar},
    {2, 10, 0, "Vesk 15分钟真机验证", "验证主流程和异常分支可用性", 60, TimelineCategory::deepWork,
     TimelineItemSource::userInput},
};

const char* const narrativeDoing = "你正在推进 T1 首页框架的数据模型设计";
const char* const narrativeFlow = "当前节奏稳定，已完成源码研读和方案确认";
const char* const narrativeSuggestion = "建议先完成 TimelineModels 定义，再搭视图骨架";

struct DemoSuggestion {
    const char* title;
    const char* whyToday;
    const char* sourceContext;
    const char* timeSlot;
};

const DemoSuggestion demoSuggestions[] = {
    {"把“回复钉钉产品评审消息”前置到上午", "产品侧在午前需要确认范围，提前沟通可减少下午返工。", "来自最近 2 次评审讨论上下文",
     "10:30-10:45"},
    {"把“整理昨天会议笔记”拆成 2 个 15 分钟块", "当前任务切换频繁，拆分后更容易在碎片时间完成。", "来自近 24 小时执行节奏",
     "14:30-14:45 / 17:00-17:15"},
};

const char* const draftTitle = "给产品同学的同步消息草稿";
const char* const draftContent = "今天已完成 Timeline 首页骨架，明早会补齐交互细节并给你可演示版本。";

using text::u;

// Whether `text` is still the sample text written from the Chinese `zh`, in either language.
bool isSampleText(const QString& text, const char* zh)
{
    const QString chinese = u(zh);
    return text == chinese || text == L10n::englishForm(chinese);
}

// Puts a record's texts into the running language when every one of them is still one sample
// text, in Chinese or in English, as written: a record whose text the user changed keeps them all.
// `fields` pairs each text with the Chinese sample it was written from.
bool speakRunningLanguage(std::initializer_list<std::pair<QString*, const char*>> fields)
{
    for (const auto& [text, zh] : fields) {
        if (!isSampleText(*text, zh))
            return false;
    }
    bool changed = false;
    for (const auto& [text, zh] : fields) {
        QString running = L10n::string(u(zh));
        if (*text != running) {
            *text = std::move(running);
            changed = true;
        }
    }
    return changed;
}

} // namespace

// The plan a first start shows is written in the running language, as every text Vesk writes is.
TimelineDemoPlan TimelineDemoPlan::build(const QDateTime& now, const QTimeZone& timeZone)
{
    const QDate today = now.toTimeZone(timeZone).date();
    const QStringList labels{u("今天"), u("明天"), u("后天")};
    TimelineDemoPlan plan;
    for (int day = 0; day < 3; ++day) {
        const QDate date = today.addDays(day);
        plan.days.append(TimelineDay{labels[day], date.startOfDay(timeZone).toUTC(), {}});
    }
    for (const DemoItem& demo : demoItems) {
        const QDate date = today.addDays(demo.day);
        QDateTime start(date, QTime(demo.hour, demo.minute), timeZone);
        if (!start.isValid())
            start = date.startOfDay(timeZone);
        TimelineItem item;
        item.id = newUUIDString();
        item.title = L10n::string(u(demo.title));
        item.detail = L10n::string(u(demo.detail));
        item.scheduledDate = start.toUTC();
        item.estimatedMinutes = demo.minutes;
        item.category = demo.category;
        item.status = TimelineItemStatus::planned;
        item.source = demo.source;
        item.createdAt = now;
        plan.days[demo.day].items.append(item);
    }
    plan.narrative = ProcessNarrative{L10n::string(u(narrativeDoing)), FlowStatus::flowing(L10n::string(u(narrativeFlow))),
                                      L10n::string(u(narrativeSuggestion))};
    for (const DemoSuggestion& demo : demoSuggestions) {
        MigrationSuggestion suggestion;
        suggestion.id = newUUIDString();
        suggestion.title = L10n::string(u(demo.title));
        suggestion.whyToday = L10n::string(u(demo.whyToday));
        suggestion.sourceContext = L10n::string(u(demo.sourceContext));
        suggestion.suggestedTimeSlot = u(demo.timeSlot);
        plan.migrationSuggestions.append(suggestion);
    }
    plan.draftActions = {DraftAction{newUUIDString(), L10n::string(u(draftTitle)), L10n::string(u(draftContent)),
                                     DraftActionType::message, now, DraftStatus::pending}};
    return plan;
}

bool TimelineDemoPlan::speakRunningLanguage(QList<TimelineDay>& days, QList<TimelineItem>& unscheduled,
                                            std::optional<ProcessNarrative>& narrative,
                                            QList<MigrationSuggestion>& suggestions, QList<DraftAction>& drafts)
{
    // Most plans hold no sample left: one look-up of each item's title tells.
    QHash<QString, const DemoItem*> byTitle;
    for (const DemoItem& demo : demoItems) {
        byTitle.insert(u(demo.title), &demo);
        byTitle.insert(L10n::englishForm(u(demo.title)), &demo);
    }
    bool changed = false;
    const auto speakItem = [&](TimelineItem& item) {
        const DemoItem* demo = byTitle.value(item.title);
        if (demo != nullptr && item.detail
            && ::vesk::speakRunningLanguage({{&item.title, demo->title}, {&*item.detail, demo->detail}}))
            changed = true;
    };
    for (TimelineDay& day : days)
        for (TimelineItem& item : day.items)
            speakItem(item);
    for (TimelineItem& item : unscheduled)
        speakItem(item);
    if (narrative && narrative->flowStatus.kind == FlowStatus::Kind::flowing
        && ::vesk::speakRunningLanguage({{&narrative->currentDoing, narrativeDoing},
                                         {&narrative->flowStatus.text, narrativeFlow},
                                         {&narrative->suggestion, narrativeSuggestion}}))
        changed = true;
    for (MigrationSuggestion& suggestion : suggestions)
        for (const DemoSuggestion& demo : demoSuggestions) {
            if (!suggestion.sourceContext)
                continue;
            if (::vesk::speakRunningLanguage({{&suggestion.title, demo.title},
                                              {&suggestion.whyToday, demo.whyToday},
                                              {&*suggestion.sourceContext, demo.sourceContext}}))
                changed = true;
        }
    for (DraftAction& draft : drafts)
        if (::vesk::speakRunningLanguage({{&draft.title, draftTitle}, {&draft.draftContent, draftContent}}))
            changed = true;
    return changed;
}

bool TimelineDemoPlan::isSampleItem(const TimelineItem& item)
{
    if (!item.detail)
        return false;
    return std::any_of(std::begin(demoItems), std::end(demoItems), [&](const DemoItem& demo) {
        return isSampleText(item.title, demo.title) && isSampleText(*item.detail, demo.detail);
    });
}

} // namespace vesk
