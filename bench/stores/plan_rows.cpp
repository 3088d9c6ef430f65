// The plan store after long use: 5,000 items on the days of the window and in the unscheduled
// list, 2,000 archived items and 500 items in the recycle bin. A cold load (the store's
// construction: the three files read, the window built), one edit saved, and one adoption of an
// accepted suggestion.

#include "bench_stores.h"

#include "core/base/clock.h"
#include "core/identity/task_merge_ledger.h"
#include "core/timeline/deleted_timeline_item_store.h"
#include "core/timeline/timeline_archive.h"
#include "core/timeline/timeline_persistence.h"
#include "core/timeline/timeline_store.h"

#include <QDir>
#include <QFileInfo>
#include <QTimeZone>

#include <memory>

namespace vesk::bench {

namespace {

constexpr int planItems = 5000;
constexpr int unscheduledItems = 250;
constexpr int archivedItems = 2000;
constexpr int binItems = 500;

TimelineItem benchItem(int i, const QDateTime& start, const QDateTime& now)
{
    static const char* const verbs[] = {"整理", "回复", "提交", "更新", "确认", "准备"};
    static const char* const objects[] = {"季度汇报材料", "客户反馈邮件", "预算调整表", "上线检查清单", "周会纪要", "招聘面试安排"};
    TimelineItem item;
    item.id = QStringLiteral("item-%1").arg(i);
    item.title = QString::fromUtf8(verbs[i % 6]) + QString::fromUtf8(objects[(i / 6) % 6]) + QString::number(i);
    item.detail = QStringLiteral("根据上午会议的结论，把第 %1 项改动补充进文档，并标注负责人和截止时间。").arg(i);
    item.scheduledDate = start;
    item.estimatedMinutes = 15 + i % 4 * 15;
    item.category = static_cast<TimelineCategory>(i % 4);
    item.status = i % 7 ? TimelineItemStatus::planned : TimelineItemStatus::done;
    item.source = static_cast<TimelineItemSource>(i % 4);
    item.createdAt = now.addSecs(-3600LL * (i % 500));
    if (i % 3 == 0)
        item.priority = static_cast<TaskPriority>(i % 3 + 1);
    item.sourceTaskName = QStringLiteral("在飞书文档中编辑第 %1 版方案").arg(i % 97);
    item.projectID = QStringLiteral("project-%1").arg(i % 12);
    item.suggestionConfidence = 0.55 + (i % 40) / 100.0;
    item.acceptanceCriteria = QStringList{QStringLiteral("文档已更新"), QStringLiteral("相关同事已确认")};
    if (i % 10 == 0) {
        item.subtasks = QList<SubTask>{
            SubTask{QStringLiteral("sub-%1-a").arg(i), QStringLiteral("打开文档"), true, SubTaskSource::aiGenerated, {}, {}},
            SubTask{QStringLiteral("sub-%1-b").arg(i), QStringLiteral("补充改动"), false, SubTaskSource::manual, {}, {}}};
    }
    if (i % 5 == 0)
        item.groupID = QStringLiteral("group-%1").arg(i % 50);
    return item;
}

struct PlanBench {
    QString folder;
    QDateTime now = QDateTime::currentDateTimeUtc();
    QTimeZone timeZone = QTimeZone::systemTimeZone();
    std::shared_ptr<TaskMergeLedger> ledger;
    std::unique_ptr<TimelineStore> cold;
    std::unique_ptr<TimelineStore> warm;
    int edits = 0;
    int adoptions = 0;
};

TimelineStore::Dependencies dependencies(const PlanBench& bench)
{
    TimelineStore::Dependencies deps;
    deps.folder = bench.folder;
    deps.timeZone = bench.timeZone;
    deps.ledger = bench.ledger;
    return deps;
}

} // namespace

StoreRows planRows(const QString& folder)
{
    auto bench = std::make_shared<PlanBench>();
    bench->folder = folder;
    bench->ledger = std::make_shared<TaskMergeLedger>(QDir(folder).filePath(TaskMergeLedger::fileName));
    const QDate today = bench->now.toTimeZone(bench->timeZone).date();

    TimelineSnapshot snapshot;
    for (int day = 0; day < TimelineStore::timelineRangeDays; ++day)
        snapshot.days.append(TimelineDay{QStringLiteral("d%1").arg(day), today.addDays(day).startOfDay(bench->timeZone), {}});
    QList<TimelineItem> unscheduled;
    for (int i = 0; i < planItems; ++i) {
        const int day = i % TimelineStore::timelineRangeDays;
        const QDateTime start(today.addDays(day), QTime(8 + (i / 7) % 14, (i * 5) % 60), bench->timeZone);
        const TimelineItem item = benchItem(i, start.toUTC(), bench->now);
        if (i < unscheduledItems)
            unscheduled.append(item);
        else
            snapshot.days[day].items.append(item);
    }
    for (TimelineDay& day : snapshot.days) {
        std::stable_sort(day.items.begin(), day.items.end(),
                         [](const TimelineItem& a, const TimelineItem& b) { return a.scheduledDate < b.scheduledDate; });
    }
    snapshot.savedAt = bench->now;
    snapshot.unscheduledItems = unscheduled;
    expect("plan", TimelinePersistence::save(folder, snapshot), "plan not written");

    QList<TimelineItem> archive;
    for (int i = 0; i < archivedItems; ++i)
        archive.append(benchItem(planItems + i, bench->now.addSecs(-3600LL * (24 + i % (170 * 24))), bench->now));
    archive = TimelineArchive::merge({}, archive, bench->now, bench->timeZone);
    expect("plan", TimelineArchive::save(folder, archive, bench->now), "archive not written");
    {
        DeletedTimelineItemStore bin(folder);
        for (int i = 0; i < binItems; ++i)
            expect("plan", bin.stash(benchItem(planItems + archivedItems + i, bench->now, bench->now), i % 4 == 0, bench->now),
                   "bin not written");
    }
    bench->warm = std::make_unique<TimelineStore>(nullptr, nullptr, dependencies(*bench));

    StoreRows rows;
    rows.size = QStringLiteral("items=%1 archived=%2 bin=%3 file=%4MB")
                    .arg(planItems)
                    .arg(archive.size())
                    .arg(binItems)
                    .arg(QFileInfo(QDir(folder).filePath(TimelinePersistence::fileName)).size() / 1e6, 0, 'f', 1);
    rows.operations.append({QStringLiteral("load"), [bench] { bench->cold.reset(); },
                            [bench] {
                                bench->cold = std::make_unique<TimelineStore>(nullptr, nullptr, dependencies(*bench));
                                expect("plan", bench->cold->allStoredItems().size() >= planItems + archivedItems - 50,
                                       "load lost items");
                            }});
    rows.operations.append({QStringLiteral("edit+save"), nullptr, [bench] {
                                const int index = unscheduledItems + (bench->edits++ * 7919) % (planItems - unscheduledItems);
                                auto item = bench->warm->storedItem(QStringLiteral("item-%1").arg(index));
                                expect("plan", item.has_value(), "edited item missing");
                                item->title += QStringLiteral("（已改）");
                                item->contentIsUserEdited = true;
                                bench->warm->updateItem(*item);
                            }});
    rows.operations.append({QStringLiteral("adoption"), nullptr, [bench] {
                                TimelineStore::SuggestedItemInput input;
                                input.id = QStringLiteral("adopted-%1").arg(bench->adoptions++);
                                input.title = QStringLiteral("跟进第 %1 个客户的续约").arg(bench->adoptions);
                                input.detail = QStringLiteral("确认续约条款并发出合同");
                                input.category = TimelineCategory::communication;
                                input.targetDate = bench->now.addDays(2);
                                const auto outcomes = bench->warm->addSuggestedItems({input});
                                expect("plan", outcomes.first().kind == TimelineStore::SuggestedItemOutcome::Kind::created,
                                       "adoption did not create");
                            }});
    return rows;
}

} // namespace vesk::bench
