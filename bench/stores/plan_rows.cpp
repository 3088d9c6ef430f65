// The plan store after long use: 5,000 items on the days of the window and in the unscheduled
// list, 2,000 archived items and 500 items in the recycle bin. A cold load (the store's
// construction: the three files read, the window built), one edit saved, and one adoption of an
// accepted suggestion, each to the end of its write (main_thread: the caller's part); and the
// start: the store built with its window and asked for every planned id, as the application's
// start does. Floors: the three files read at their known size and parsed with
// simdjson's validating reader (load; the plan and the archive for the start); the bytes of "timeline.json" written and synced
// (edit+save, adoption).

#include "bench_stores.h"
#include "support/bench_support.h"
#include "support/year_of_data.h"

#include "core/base/clock.h"
#include "core/identity/task_merge_ledger.h"
#include "core/timeline/deleted_timeline_item_store.h"
#include "core/timeline/timeline_archive.h"
#include "core/timeline/timeline_persistence.h"
#include "core/timeline/timeline_store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <memory>

namespace vesk::bench {

namespace {

constexpr int planItems = planOfLongUseItems;
constexpr int unscheduledItems = planOfLongUseUnscheduled;
constexpr int archivedItems = planOfLongUseArchived;
constexpr int binItems = planOfLongUseBin;

struct PlanBench {
    QString folder;
    QDateTime now = QDateTime::currentDateTimeUtc();
    QTimeZone timeZone = QTimeZone::systemTimeZone();
    std::shared_ptr<TaskMergeLedger> ledger;
    std::unique_ptr<TimelineStore> cold;
    std::unique_ptr<TimelineStore> warm;
    int edits = 0;
    int adoptions = 0;
    double onMainMs = 0;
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

StoreRows planRows(const QString& folder, int /*size: one size only*/)
{
    auto bench = std::make_shared<PlanBench>();
    bench->folder = folder;
    bench->ledger = std::make_shared<TaskMergeLedger>(QDir(folder).filePath(TaskMergeLedger::fileName));
    const int archived = writePlanOfLongUse(folder, bench->now, bench->timeZone);
    bench->warm = std::make_unique<TimelineStore>(nullptr, nullptr, dependencies(*bench));

    const QDir dir(folder);
    const QStringList planFiles{dir.filePath(TimelinePersistence::fileName), dir.filePath(TimelineArchive::fileName),
                                dir.filePath(DeletedTimelineItemStore::fileName)};
    QByteArray planBytes;
    {
        QFile file(planFiles.first());
        expect("plan", file.open(QIODevice::ReadOnly), "plan unreadable");
        planBytes = file.readAll();
    }
    const auto writeFloor = [planBytes, floorPath = dir.filePath(QStringLiteral("floor.json"))] {
        expect("plan", writeAndSyncFloor(floorPath, planBytes), "floor write failed");
    };

    StoreRows rows;
    rows.size = QStringLiteral("items=%1 archived=%2 bin=%3 file=%4MB")
                    .arg(planItems)
                    .arg(archived)
                    .arg(binItems)
                    .arg(QFileInfo(QDir(folder).filePath(TimelinePersistence::fileName)).size() / 1e6, 0, 'f', 1);
    rows.operations.append({QStringLiteral("load"), [bench] { bench->cold.reset(); },
                            [bench] {
                                bench->cold = std::make_unique<TimelineStore>(nullptr, nullptr, dependencies(*bench));
                                expect("plan", bench->cold->allStoredItems().size() >= planItems + archivedItems - 50,
                                       "load lost items");
                            },
                            [planFiles] { expect("plan", readAndParseFloor(planFiles) > 0, "floor read failed"); }});
    // What a start needs: the store built with its window, and every planned id (the inbox asks
    // for them); the archive's items are read on first need.
    rows.operations.append({QStringLiteral("start"), [bench] { bench->cold.reset(); },
                            [bench] {
                                bench->cold = std::make_unique<TimelineStore>(nullptr, nullptr, dependencies(*bench));
                                expect("plan", bench->cold->allItemIDs().size() >= planItems + archivedItems - 50,
                                       "start lost items");
                            },
                            [planFiles] { expect("plan", readAndParseFloor(planFiles.mid(0, 2)) > 0, "floor read failed"); }});
    rows.operations.append({QStringLiteral("edit+save"), nullptr, [bench] {
                                const int index = unscheduledItems + (bench->edits++ * 7919) % (planItems - unscheduledItems);
                                auto item = bench->warm->storedItem(QStringLiteral("item-%1").arg(index));
                                expect("plan", item.has_value(), "edited item missing");
                                item->title += QStringLiteral("（已改）");
                                item->contentIsUserEdited = true;
                                QElapsedTimer onMain;
                                onMain.start();
                                bench->warm->updateItem(*item);
                                bench->onMainMs = onMain.nsecsElapsed() / 1e6;
                                bench->warm->flushWrites();
                            },
                            writeFloor, [bench] { return bench->onMainMs; }});
    rows.operations.append({QStringLiteral("adoption"), nullptr, [bench] {
                                TimelineStore::SuggestedItemInput input;
                                input.id = QStringLiteral("adopted-%1").arg(bench->adoptions++);
                                input.title = QStringLiteral("跟进第 %1 个客户的续约").arg(bench->adoptions);
                                input.detail = QStringLiteral("确认续约条款并发出合同");
                                input.category = TimelineCategory::communication;
                                input.targetDate = bench->now.addDays(2);
                                QElapsedTimer onMain;
                                onMain.start();
                                const auto outcomes = bench->warm->addSuggestedItems({input});
                                bench->onMainMs = onMain.nsecsElapsed() / 1e6;
                                bench->warm->flushWrites();
                                expect("plan", outcomes.first().kind == TimelineStore::SuggestedItemOutcome::Kind::created,
                                       "adoption did not create");
                            },
                            writeFloor, [bench] { return bench->onMainMs; }});
    return rows;
}

} // namespace vesk::bench
