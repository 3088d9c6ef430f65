// Times the history organizer over a history of long use: the scan over 2,000 handled inbox
// suggestions (near-duplicate groups of 2 to 5 tasks) beside the plan of long use (its 7,000 plan
// items as history records), and the plan, apply and undo of one 12-member cluster and one
// 12-member workstream inside that inbox and a full merge ledger; the session store's organizer
// over its real files (archive of 512 receipts, ledger at 2,000 records, that plan and inbox): a
// ticked batch of 20 clusters and 5 workstreams, each batch undone in turn, and the launch repair
// over 200 applied batches (100 with groups); and the start-up task history import over a year
// of recordings, that plan and 2,000 runs of the outside agent tools.
//
//   bench_organizer        one line per case: median and first-run time, and the floor where one
//                          applies (the identity facts of every record, built once, nothing found)
//   bench_organizer batch  only the ticked batch of the session store's organizer, with its floors

#include "app/task_history_coverage.h"
#include "app/task_history_importer.h"
#include "core/base/text_units.h"
#include "core/execution/agent_execution_package.h"
#include "core/inbox/pending_inbox_persistence.h"
#include "core/organizer/history_organizer_archive.h"
#include "core/organizer/history_organizer_batch.h"
#include "core/organizer/task_history_candidate_scan.h"
#include "core/organizer/task_history_organizer.h"
#include "core/organizer/task_history_workstream_finder.h"
#include "core/sessions/session_store.h"
#include "core/timeline/timeline_archive.h"
#include "core/timeline/timeline_persistence.h"
#include "core/timeline/timeline_store.h"
#include "support/bench_support.h"
#include "support/year_of_data.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThreadPool>
#include <QTemporaryDir>
#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <vector>

using namespace vesk;

namespace {

using text::u;

constexpr int suggestionCount = 2000;
const QDateTime benchNow = QDateTime(QDate(2026, 6, 1), QTime(9, 0), Qt::UTC);

double millisecondsOf(const std::function<void()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Timing {
    double median = 0;
    double first = 0;
    double cpuMedian = 0; // this thread's CPU time: what the work costs, whatever else the machine runs
};

// `prepare` runs untimed before each sample.
Timing timed(int samples, const std::function<void()>& prepare, const std::function<void()>& run)
{
    std::vector<double> ms;
    std::vector<double> cpu;
    for (int k = 0; k < samples; ++k) {
        if (prepare)
            prepare();
        const double cpuStart = bench::threadCpuSeconds();
        ms.push_back(millisecondsOf(run));
        cpu.push_back((bench::threadCpuSeconds() - cpuStart) * 1000.0);
    }
    return {bench::median(ms), ms.front(), bench::median(cpu)};
}

void printLine(const char* name, const Timing& timing, const QString& note)
{
    std::printf("%-30s median %9.3f ms (first %9.3f ms, CPU %9.3f ms)  %s\n", name, timing.median, timing.first, timing.cpuMedian,
                note.toUtf8().constData());
    std::fflush(stdout);
}

// Handled suggestions of a working team, written down again and again: each group is one task
// whose later copies differ in wording, punctuation or detail.
QList<PendingActionsSnapshotItem> handledSuggestions()
{
    static const char* const chinese[] = {"整理%1周报", "准备%1评审材料", "回复%2关于%1的邮件", "修复%1登录页样式问题", "跟进%1合同签署",
                                          "更新%1需求文档", "安排%1项目例会", "核对%1报销单据", "给%2发送%1进度汇报", "评审%1设计稿"};
    static const char* const english[] = {"Review PR for %1 %3", "Update %1 roadmap", "Fix crash in %1 sync %3", "Prepare %1 demo slides",
                                          "Draft %1 release notes"};
    static const char* const projects[] = {"Vesk", "季度财报", "官网改版", "招聘", "Q3 预算", "客户 A", "移动端", "数据平台",
                                           "Roadmap", "支付网关", "CRM", "年会", "安全审计", "iOS 客户端", "Billing", "培训"};
    static const char* const people[] = {"张三", "李四", "王五", "Alice", "Bob", "Carol"};
    static const char* const variants[] = {"", "！", "（补充）", " v2", "初稿", " - follow up"};
    std::mt19937 random(20260601);
    QList<PendingActionsSnapshotItem> items;
    int group = 0;
    while (items.size() < suggestionCount) {
        const int size = 2 + int(random() % 4);
        const QString project = u(projects[random() % std::size(projects)]) + QString::number(group % 40);
        const QString person = u(people[random() % std::size(people)]);
        const bool inChinese = random() % 3 != 0;
        const QString pattern = inChinese ? u(chinese[random() % std::size(chinese)]) : u(english[random() % std::size(english)]);
        const QString base = QString(pattern).replace(u("%1"), project).replace(u("%2"), person).replace(u("%3"),
                                                                                                       QStringLiteral("svc-%1").arg(group / 3));
        for (int k = 0; k < size && items.size() < suggestionCount; ++k) {
            PendingActionsSnapshotItem item;
            item.id = QStringLiteral("s-%1-%2").arg(group).arg(k);
            item.title = base + u(variants[(k + group) % std::size(variants)]);
            item.actionType = QStringLiteral("action");
            item.priority = 2;
            item.confidence = 0.7;
            item.detail = (inChinese ? u("本周需要完成，") : u("Due this week for ")) + project + (k % 2 ? u("，附上数据") : QString());
            if (random() % 2 == 0)
                item.sourceTaskName = pattern.section(u("%1"), 0, 0).trimmed() + project;
            if (random() % 3 != 0)
                item.projectID = project;
            item.status = random() % 4 ? QStringLiteral("done") : QStringLiteral("skipped");
            item.userEdited = random() % 10 == 0;
            item.createdAt = benchNow.addSecs(-3600LL * (suggestionCount - items.size()));
            items.append(item);
        }
        ++group;
    }
    return items;
}

// The plan of long use as the timeline store holds it, each item as a history record.
QList<TaskHistoryRecord> planRecords(const QString& folder)
{
    const QTimeZone timeZone = QTimeZone::systemTimeZone();
    // The store places its days around the real clock, so the plan is written around it too.
    bench::writePlanOfLongUse(folder, QDateTime::currentDateTimeUtc(), timeZone);
    TimelineStore::Dependencies deps;
    deps.folder = folder;
    deps.timeZone = timeZone;
    deps.ledger = std::make_shared<TaskMergeLedger>(QDir(folder).filePath(TaskMergeLedger::fileName));
    const TimelineStore store(nullptr, nullptr, deps);
    QList<TaskHistoryRecord> records;
    for (const TimelineItem& plan : store.allStoredItems()) {
        PendingActionsSnapshotItem item;
        item.id = plan.id;
        item.title = plan.title;
        item.actionType = QStringLiteral("action");
        item.detail = plan.detail;
        item.deliverable = plan.deliverable;
        item.projectID = plan.projectID;
        item.recipientName = plan.recipientName;
        item.sourceTaskName = plan.sourceTaskName;
        item.status = toRaw(plan.status);
        item.userEdited = false;
        item.createdAt = plan.createdAt;
        const TaskHistoryPlacement placement{store.storedLocation(plan.id).value_or(TaskHistoryRecord::Location::scheduled),
                                             plan.scheduledDate,
                                             plan.source == TimelineItemSource::calendar,
                                             plan.isTimeUserSpecified(),
                                             toRaw(plan.status),
                                             toRaw(plan.source),
                                             std::nullopt};
        records.append(TaskHistoryRecord(item, placement, {}));
    }
    return records;
}

QList<TaskMergeRecord> fullLedger()
{
    QList<TaskMergeRecord> ledger;
    for (int k = 0; k < 2000; ++k)
        ledger.append({QStringLiteral("old-%1").arg(k), QStringLiteral("keep-%1").arg(k % 300), QStringLiteral("organize:history:x:%1").arg(k % 97),
                       u("旧标题"), std::nullopt, benchNow.addDays(-k / 10)});
    return ledger;
}

PendingActionsSnapshotItem copyOf(const char* id, const QString& title, int hoursAgo)
{
    PendingActionsSnapshotItem item;
    item.id = QString::fromLatin1(id);
    item.title = title;
    item.actionType = QStringLiteral("action");
    item.priority = 2;
    item.confidence = 0.7;
    item.detail = u("Q3 预算评审需要的材料");
    item.status = QStringLiteral("done");
    item.userEdited = false;
    item.createdAt = benchNow.addSecs(-3600LL * hoursAgo);
    return item;
}

void clusterCase(const QList<PendingActionsSnapshotItem>& suggestions)
{
    static const char* const spellings[] = {"整理 Q3 预算评审材料", "整理Q3预算评审材料！", "整理 q3 预算 评审材料", "整理Q3预算评审材料。"};
    QList<TaskHistoryRecord> members;
    ConfirmedHistoryCluster cluster{QStringLiteral("history:bench"), {}};
    QList<PendingActionsSnapshotItem> inbox = suggestions;
    for (int k = 0; k < 12; ++k) {
        const QByteArray id = QStringLiteral("copy-%1").arg(k).toLatin1();
        auto item = copyOf(id.constData(), u(spellings[k % 4]), 100 - k);
        members.append(TaskHistoryRecord(item, std::nullopt, {}));
        cluster.memberIDs.append(item.id);
        inbox.insert(qsizetype(k) * 150, item);
    }
    const QList<TaskMergeRecord> ledger = fullLedger();

    TaskHistoryOrganizer::Plan plan;
    const Timing planning = timed(50, nullptr, [&] {
        plan = TaskHistoryOrganizer::plan(cluster, members, TaskHistoryOrganizer::defaultDecider, benchNow);
    });
    printLine("cluster plan (12 members)", planning, QStringLiteral("absorbed %1").arg(plan.absorbed.size()));

    QList<PendingActionsSnapshotItem> workInbox;
    QList<TaskMergeRecord> workLedger;
    std::optional<HistoryOrganizerBatch> batch;
    const Timing applying = timed(50, [&] { workInbox = inbox; workLedger = ledger; }, [&] {
        batch = TaskHistoryOrganizer::apply(plan, workInbox, workLedger, QStringLiteral("B1"), benchNow).batch;
    });
    printLine("cluster apply", applying,
              QStringLiteral("inbox %1 -> %2, ledger %3").arg(inbox.size()).arg(workInbox.size()).arg(workLedger.size()));

    QList<PendingActionsSnapshotItem> appliedInbox = workInbox;
    QList<TaskMergeRecord> appliedLedger = workLedger;
    HistoryOrganizerBatch undone;
    TaskHistoryOrganizer::UndoOutcome outcome;
    const Timing undoing = timed(50, [&] { workInbox = appliedInbox; workLedger = appliedLedger; undone = *batch; }, [&] {
        outcome = TaskHistoryOrganizer::undo(undone, workInbox, workLedger, benchNow);
    });
    printLine("cluster undo", undoing, QStringLiteral("restored %1, inbox %2").arg(outcome.restoredRecords).arg(workInbox.size()));
}

void workstreamCase(const QList<PendingActionsSnapshotItem>& suggestions)
{
    QList<TaskHistoryRecord> records;
    ConfirmedHistoryWorkstream workstream{QStringLiteral("workstream:bench"), u("ledgerapi"), {}};
    QList<PendingActionsSnapshotItem> inbox = suggestions;
    for (int k = 0; k < 12; ++k) {
        const QByteArray id = QStringLiteral("ws-%1").arg(k).toLatin1();
        const char* title = k < 6 ? "修复 ledgerapi 同步失败" : k < 10 ? "验证 ledgerapi 回调" : "发送 ledgerapi 周报";
        const auto relation = k < 6 ? TaskHistoryRelation::same : k < 10 ? TaskHistoryRelation::related : TaskHistoryRelation::independent;
        auto item = copyOf(id.constData(), u(title) + QString::number(k % 2 ? k : 0), 200 - k);
        if (k % 3 == 0) {
            TaskHistoryPlacement placement{TaskHistoryRecord::Location::archive, benchNow.addDays(-k), false, false,
                                           QStringLiteral("done"), QStringLiteral("aiInferred"), QByteArray("{}")};
            records.append(TaskHistoryRecord(item, placement, {}));
        } else {
            records.append(TaskHistoryRecord(item, std::nullopt, {}));
            inbox.insert(qsizetype(k) * 150, item);
        }
        workstream.members.append({item.id, relation});
    }
    const QList<TaskMergeRecord> ledger = fullLedger();

    TaskHistoryOrganizer::WorkstreamPlan plan;
    const Timing planning = timed(50, nullptr, [&] { plan = TaskHistoryOrganizer::planWorkstream(workstream, records, benchNow); });
    printLine("workstream plan (12 members)", planning,
              QStringLiteral("absorbed %1, grouped %2, removals %3").arg(plan.absorbed.size()).arg(plan.related.size()).arg(plan.removals.size()));

    QList<PendingActionsSnapshotItem> workInbox;
    QList<TaskMergeRecord> workLedger;
    std::optional<HistoryOrganizerBatch> batch;
    const Timing applying = timed(50, [&] { workInbox = inbox; workLedger = ledger; }, [&] {
        batch = TaskHistoryOrganizer::applyWorkstream(plan, workInbox, workLedger, QStringLiteral("B2"), benchNow).batch;
    });
    printLine("workstream apply", applying, QStringLiteral("inbox %1 -> %2").arg(inbox.size()).arg(workInbox.size()));

    QList<PendingActionsSnapshotItem> appliedInbox = workInbox;
    QList<TaskMergeRecord> appliedLedger = workLedger;
    HistoryOrganizerBatch undone;
    TaskHistoryOrganizer::UndoOutcome outcome;
    const Timing undoing = timed(50, [&] { workInbox = appliedInbox; workLedger = appliedLedger; undone = *batch; }, [&] {
        outcome = TaskHistoryOrganizer::undo(undone, workInbox, workLedger, benchNow);
    });
    printLine("workstream undo", undoing, QStringLiteral("restored %1, schedules %2").arg(outcome.restoredRecords).arg(outcome.restoredSchedules));
}

// --- The session store's organizer over real files ---

quint64 inodeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? quint64(info.st_ino) : 0;
}

bool writeDocument(const QString& path, const QJsonObject& root)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(QJsonDocument(root).toJson()) > 0;
}

QJsonArray yearOfReceipts()
{
    QJsonArray receipts;
    for (int k = 0; k < 512; ++k) {
        TaskReconciliationReceipt receipt;
        receipt.receiptKey = QStringLiteral("final:session-%1").arg(k);
        receipt.batchID = QStringLiteral("batch-%1").arg(k);
        receipt.sourceKey = receipt.receiptKey;
        receipt.contentFingerprint = QString(64, QLatin1Char('a' + k % 6));
        receipt.createdAt = benchNow.addSecs(-3600LL * (512 - k));
        for (int d = 0; d < 6; ++d) {
            TaskReconciliationDecision decision;
            decision.observationID = QStringLiteral("obs-%1-%2").arg(k).arg(d);
            decision.sourceRef = QStringLiteral("frame-%1").arg(d);
            decision.action = d % 3 ? TaskReconciliationAction::add : TaskReconciliationAction::update;
            decision.reason = u("同一任务的新进展");
            receipt.decisions.append(decision);
        }
        receipts.append(receipt.toJson(DateEncoding::iso8601));
    }
    return receipts;
}

// A session store and the plan of long use on one folder, joined as the application joins them.
struct OrganizerFiles {
    QTemporaryDir folder;
    std::shared_ptr<TaskMergeLedger> ledger;
    std::unique_ptr<TimelineStore> plan;
    std::unique_ptr<SessionStore> store;

    OrganizerFiles(const QList<PendingActionsSnapshotItem>& inbox, const QJsonArray& batches, const QJsonArray& groups,
                   const QList<TaskMergeRecord>& ledgerRecords)
    {
        const QString path = folder.path();
        const QTimeZone timeZone = QTimeZone::systemTimeZone();
        bench::writePlanOfLongUse(path, QDateTime::currentDateTimeUtc(), timeZone);
        writeDocument(QDir(path).filePath(HistoryOrganizerArchive::fileName),
                      QJsonObject{{u("batches"), batches}, {u("groups"), groups}, {u("receipts"), yearOfReceipts()}});
        ledger = std::make_shared<TaskMergeLedger>(QDir(path).filePath(TaskMergeLedger::fileName));
        ledger->recordAll(ledgerRecords);
        TimelineStore::Dependencies planDeps;
        planDeps.folder = path;
        planDeps.timeZone = timeZone;
        planDeps.ledger = ledger;
        plan = std::make_unique<TimelineStore>(nullptr, nullptr, planDeps);
        SessionStore::Dependencies deps;
        deps.dataDirectory = path;
        deps.ledger = ledger;
        store = std::make_unique<SessionStore>(deps);
        TimelineStore* p = plan.get();
        store->taskPlacement = [p](const QString& id) { return p->historyPlacement(id); };
        store->historyTimelineRecords = [p] {
            return p->historyRecords(nullptr);
        };
        store->historyTimelineRecordsOf = [p](const QSet<QString>& ids) { return p->historyRecords(nullptr, &ids); };
        store->removeHistoryPlacedItems = [p](const QList<PlacedRecordSnapshot>& items) { return p->removeHistoryOrganizerItems(items); };
        store->restoreHistoryPlacedItems = [p](const QList<PlacedRecordSnapshot>& items) { return p->restoreHistoryOrganizerItems(items); };
        store->assignHistoryGroup = [p](const std::optional<QString>& group, const QStringList& ids) { p->setGroupID(group, ids); };
        store->setCurrentPendingActions(SessionStore::pendingActions(inbox));
        store->persistCurrentAnalysis();
    }
    ~OrganizerFiles()
    {
        store.reset();
        QThreadPool::globalInstance()->waitForDone();
    }
    QString archivePath() const { return QDir(folder.path()).filePath(HistoryOrganizerArchive::fileName); }
};

// 20 clusters of three copies in the inbox, and 5 workstreams of two plan items and one
// suggestion of one task beside two related suggestions; all ticked in one batch, then every
// batch undone, newest first.
void organizerBatchCase(const QList<PendingActionsSnapshotItem>& suggestions)
{
    QList<PendingActionsSnapshotItem> inbox = suggestions;
    SessionStore::OrganizerState state;
    QStringList clusterIDs;
    static const char* const spellings[] = {"整理 %1 评审材料", "整理%1评审材料！", "整理 %1 评审材料。"};
    for (int c = 0; c < 20; ++c) {
        TaskHistoryCandidateFinder::Candidate candidate;
        candidate.id = QStringLiteral("history:bench-%1").arg(c);
        for (int k = 0; k < 3; ++k) {
            const QByteArray id = QStringLiteral("cl-%1-%2").arg(c).arg(k).toLatin1();
            auto item = copyOf(id.constData(), u(spellings[k]).arg(QStringLiteral("项目%1号").arg(c)), 50 + c * 3 + k);
            item.detail = QStringLiteral("第 %1 号项目的评审材料").arg(c);
            inbox.insert(qsizetype(c) * 97 + k, item);
            candidate.memberIDs.append(item.id);
        }
        state.allCandidates.append(candidate);
        clusterIDs.append(candidate.id);
    }
    QList<std::pair<QString, QDateTime>> planItems;
    QStringList workstreamIDs;
    for (int w = 0; w < 5; ++w) {
        TaskHistoryWorkstreamCandidate candidate;
        candidate.id = QStringLiteral("workstream:bench-%1").arg(w);
        candidate.title = QStringLiteral("工作流%1").arg(w);
        candidate.token = candidate.title;
        for (int k = 0; k < 2; ++k)
            candidate.members.append({QStringLiteral("ws-plan-%1-%2").arg(w).arg(k), TaskHistoryRelation::same});
        const QByteArray same = QStringLiteral("ws-inbox-%1").arg(w).toLatin1();
        auto item = copyOf(same.constData(), QStringLiteral("同步工作流%1的接口").arg(w), 400 + w);
        item.detail = QStringLiteral("工作流%1接口同步").arg(w);
        item.deliverable = u("接口文档");
        inbox.append(item);
        candidate.members.append({item.id, TaskHistoryRelation::same});
        for (int k = 0; k < 2; ++k) {
            const QByteArray related = QStringLiteral("ws-rel-%1-%2").arg(w).arg(k).toLatin1();
            auto other = copyOf(related.constData(), QStringLiteral("验证工作流%1的第%2个回调").arg(w).arg(k), 420 + w);
            other.detail = QStringLiteral("回调%1验证").arg(k);
            inbox.append(other);
            candidate.members.append({other.id, TaskHistoryRelation::related});
        }
        state.allWorkstreams.append(candidate);
        workstreamIDs.append(candidate.id);
    }

    OrganizerFiles files(inbox, {}, {}, fullLedger());
    for (int w = 0; w < 5; ++w) {
        for (int k = 0; k < 2; ++k) {
            TimelineItem item;
            item.id = QStringLiteral("ws-plan-%1-%2").arg(w).arg(k);
            item.title = QStringLiteral("同步工作流%1的接口").arg(w);
            item.detail = QStringLiteral("工作流%1接口同步").arg(w);
            item.deliverable = u("接口文档");
            item.status = TimelineItemStatus::done;
            item.source = TimelineItemSource::aiInferred;
            // The plan store keeps its archive around the real clock, like the plan of long use.
            item.scheduledDate = QDateTime::currentDateTimeUtc().addDays(-30 - w * 2 - k);
            item.createdAt = item.scheduledDate.addDays(-1);
            files.plan->upsertStoredItem(item, TaskHistoryRecord::Location::archive);
        }
    }
    files.store->setHistoryOrganizer(state);

    // What one committed cluster writes: the archive twice (prepared, applied), the inbox twice
    // (the batch's write and the analysis persist) and the ledger once, each replaced whole.
    HistoryOrganizerArchive& archive = *files.store->historyOrganizerArchive();
    const Timing archiveWrite = timed(5, nullptr, [&] { archive.persist(QList<SuspectedRelation>{}); });
    printLine("  floor: one archive write", archiveWrite, QStringLiteral("%1 KB, 512 receipts").arg(QFileInfo(files.archivePath()).size() / 1024));
    const QList<PendingActionsSnapshotItem> stored = SessionStore::snapshotItems(files.store->currentPendingActions());
    const Timing inboxWrite = timed(5, nullptr, [&] { files.store->inboxPersistence().save(stored); });
    printLine("  floor: one inbox write", inboxWrite, QStringLiteral("%1 items").arg(stored.size()));
    const Timing ledgerWrite = timed(5, nullptr, [&] { files.ledger->removeRecords(QStringLiteral("none")); });
    printLine("  floor: one ledger write", ledgerWrite, QStringLiteral("%1 records").arg(files.ledger->recordCount()));

    std::optional<TaskHistoryBatchReport> report;
    const Timing batching = timed(1, nullptr, [&] { report = files.store->confirmHistoryBatch(clusterIDs, workstreamIDs, benchNow); });
    // Against one write of each of the three files by the project's own writers, timed just before.
    const double writersFloor = archiveWrite.median + inboxWrite.median + ledgerWrite.median;
    printLine("store: batch 20 + 5", batching,
              QStringLiteral("applied %1, failed %2, merged %3; floor (one write of each by our writers) %4 ms, ratio %5; "
                             "target < 1500 ms, ratio <= 3")
                  .arg(report ? report->appliedCount() : 0)
                  .arg(report ? report->failedClusterIDs.size() : 0)
                  .arg(report ? report->merged : 0)
                  .arg(writersFloor, 0, 'f', 1)
                  .arg(batching.median / std::max(writersFloor, 1e-6), 0, 'f', 2));
    // The batch's floor, right after it: the three files it changes (archive, inbox, ledger), each
    // written once as they now stand, straight to a file and synced.
    {
        const QDir dir(files.folder.path());
        QList<QByteArray> contents;
        for (const QString& name : {HistoryOrganizerArchive::fileName, PendingInboxPersistence::fileName, TaskMergeLedger::fileName}) {
            QFile stored(dir.filePath(name));
            contents.append(stored.open(QIODevice::ReadOnly) ? stored.readAll() : QByteArray());
        }
        const QString floorPath = dir.filePath(QStringLiteral("floor.json"));
        const Timing floor = timed(5, nullptr, [&] {
            for (const QByteArray& bytes : contents)
                bench::writeAndSyncFloor(floorPath, bytes);
        });
        printLine("  floor: archive, inbox, ledger written once", floor,
                  QStringLiteral("%1 + %2 + %3 KB; ratio %4")
                      .arg(contents[0].size() / 1024)
                      .arg(contents[1].size() / 1024)
                      .arg(contents[2].size() / 1024)
                      .arg(batching.median / std::max(floor.median, 1e-6), 0, 'f', 1));
    }

    std::vector<double> undos;
    std::vector<double> undoCpu;
    int undone = 0;
    for (;;) {
        bool ok = false;
        const double cpuStart = bench::threadCpuSeconds();
        const double ms = millisecondsOf([&] { ok = files.store->undoHistoryOrganizerCluster(benchNow); });
        if (!ok)
            break;
        undos.push_back(ms);
        undoCpu.push_back((bench::threadCpuSeconds() - cpuStart) * 1000.0);
        ++undone;
    }
    Timing undoing;
    if (!undos.empty()) {
        undoing = {bench::median(undos), undos.front(), bench::median(undoCpu)};
    }
    const double slowest = undos.empty() ? 0 : *std::max_element(undos.begin(), undos.end());
    printLine("store: undo, each in turn", undoing,
              QStringLiteral("%1 undone, slowest %2 ms; target < 100 ms each").arg(undone).arg(slowest, 0, 'f', 3));
}

// 200 applied batches (100 with a created group) whose merges, inbox removals and groups are all
// in place: the repair of every launch, which must find nothing to write.
void organizerRepairCase(const QList<PendingActionsSnapshotItem>& suggestions)
{
    QJsonArray batches;
    QJsonArray groups;
    QList<TaskMergeRecord> ledger = fullLedger();
    ledger.remove(0, 400);
    for (int b = 0; b < 200; ++b) {
        HistoryOrganizerBatch batch;
        batch.batchID = QStringLiteral("BATCH-%1").arg(b);
        batch.clusterID = QStringLiteral("history:old-%1").arg(b);
        batch.source = TaskHistoryOrganizer::mergeSource(batch.clusterID, batch.batchID);
        batch.fingerprint = QString::number(b).rightJustified(64, QLatin1Char('0'));
        batch.createdAt = benchNow.addDays(-200 + b);
        batch.primaryID = QStringLiteral("old-primary-%1").arg(b);
        batch.primaryTitle = u("旧任务");
        for (int k = 0; k < 3; ++k) {
            const QByteArray id = (k == 0 ? batch.primaryID : QStringLiteral("old-absorbed-%1-%2").arg(b).arg(k)).toLatin1();
            batch.inboxBefore.append(copyOf(id.constData(), u("旧任务"), 5000 + b));
        }
        batch.inboxAfter = {batch.inboxBefore.constFirst()};
        for (int k = 1; k < 3; ++k) {
            const TaskMergeRecord mapping{batch.inboxBefore[k].id, batch.primaryID, batch.source, u("旧任务"), std::nullopt,
                                          batch.createdAt};
            batch.mappings.append(mapping);
            ledger.append(mapping);
        }
        batch.report.clusterID = batch.clusterID;
        batch.report.scanned = 3;
        batch.report.merged = 2;
        batch.report.kept = 1;
        if (b % 2 == 0) {
            const TaskGroupRecord group(QStringLiteral("group:old-%1").arg(b), u("旧任务组"),
                                        {batch.inboxBefore[1].id, batch.inboxBefore[2].id}, TaskGroupRecord::Source::model,
                                        batch.createdAt, batch.createdAt);
            batch.createdGroups = QList<TaskGroupRecord>{group};
            groups.append(group.toJson(DateEncoding::iso8601));
        }
        batch.applied = true;
        batch.appliedAt = batch.createdAt;
        batches.append(batch.toJson(DateEncoding::iso8601));
    }

    OrganizerFiles files(suggestions, batches, groups, ledger);
    const qint64 parsed = bench::readAndParseFloor({files.archivePath()});
    const Timing floor = timed(5, nullptr, [&] { bench::readAndParseFloor({files.archivePath()}); });
    printLine("repair floor: parse archive", floor, QStringLiteral("%1 KB").arg(parsed / 1024));

    const quint64 before = inodeOf(files.archivePath());
    const QString ledgerPath = files.ledger->storePath();
    const quint64 ledgerBefore = inodeOf(ledgerPath);
    const Timing repairing = timed(5, nullptr, [&] { files.store->reconcileHistoryOrganizer(); });
    const bool archiveWritten = inodeOf(files.archivePath()) != before;
    const bool ledgerWritten = inodeOf(ledgerPath) != ledgerBefore;
    printLine("store: launch repair", repairing,
              QStringLiteral("200 applied, %1 reports; archive %2, ledger %3; target < 150 ms")
                  .arg(files.store->historyOrganizer().reports.size())
                  .arg(archiveWritten ? u("WRITTEN") : u("not written"))
                  .arg(ledgerWritten ? u("WRITTEN") : u("not written")));
}

// The import of everything stored into the task memory: reading and building the records, then
// the first import into an empty memory and a repeated one (every launch), on the worker.
void importerCase(const QString& folder, const QList<RecordingSession>& sessions)
{
    QList<AgentExecutionRun> runs;
    for (int i = 0; i < 2000; ++i) {
        AgentExecutionPackage package;
        package.taskID = QStringLiteral("run-task-%1").arg(i % 1500);
        package.createdAt = benchNow.addSecs(-i * 3600);
        package.setRenderedPrompt(QStringLiteral("# 背景\n来自周会\n# 任务\n整理第 %1 周的周报\n# 要求\n口径统一").arg(i));
        AgentExecutionRun run(QStringLiteral("run-%1").arg(i), package.taskID, AgentTarget::qoder, std::nullopt, std::nullopt,
                              package, package.createdAt);
        run.transition(AgentExecutionStatus::awaitingConfirmation, AgentExecutionEvidenceSource::adapter,
                       QStringLiteral("等待确认"), std::nullopt, std::nullopt, package.createdAt.addSecs(5));
        runs.append(run);
    }

    // What the main thread does: copy the inputs for the worker.
    QList<RecordingSession> sessionCopy;
    QList<AgentExecutionRun> runCopy;
    const Timing handOff = timed(20, nullptr, [&] {
        sessionCopy = sessions;
        runCopy = runs;
        sessionCopy.detach();
        runCopy.detach();
    });
    printLine("import: main-thread hand-off", handOff, QStringLiteral("target < 5 ms"));

    QStringList analysisFiles;
    for (const RecordingSession& session : sessions)
        analysisFiles.append(QDir(folder).filePath(QStringLiteral("analysis/session_") + session.sessionId + QStringLiteral(".json")));
    qint64 bytes = 0;
    const Timing parseFloor = timed(3, nullptr, [&] { bytes = bench::readAndParseFloor(analysisFiles); });
    printLine("import floor: parse analyses", parseFloor, QStringLiteral("%1 files, %2 MB").arg(analysisFiles.size()).arg(bytes / 1e6, 0, 'f', 1));

    qsizetype built = 0;
    const Timing reading = timed(3, nullptr, [&] {
        built = TaskHistoryImporter::records(folder, sessions, runs, {}).size();
    });
    // What the reading reads once the summaries are beside the analyses (the first pass above
    // made them): the summaries, the day logs of decisions and the plan files.
    QStringList readFiles;
    const QDir analysisDir(QDir(folder).filePath(QStringLiteral("analysis")));
    for (const QString& name : analysisDir.entryList({QStringLiteral("summary_*.json"), QStringLiteral("decisions_*.json")}, QDir::Files))
        readFiles.append(analysisDir.filePath(name));
    for (const QString& name : {TimelinePersistence::fileName, TimelineArchive::fileName})
        if (QFileInfo::exists(QDir(folder).filePath(name)))
            readFiles.append(QDir(folder).filePath(name));
    const Timing readFloor = timed(5, nullptr, [&] { bench::readAndParseFloor(readFiles); });
    printLine("import: read and build", reading,
              QStringLiteral("%1 records; floor (the %2 files it reads, parsed) %3 ms, ratio %4; the first pass, which makes "
                             "the summaries, is the first figure")
                  .arg(built)
                  .arg(readFiles.size())
                  .arg(readFloor.median, 0, 'f', 1)
                  .arg(reading.median / std::max(readFloor.median, 1e-6), 0, 'f', 2));

    QTemporaryDir memoryFolder;
    JSONTaskEpisodeRepository repository(memoryFolder.path());
    TaskEpisodeLoop loop(repository);
    TaskHistoryImportReport report;
    const Timing first = timed(1, nullptr, [&] { report = TaskHistoryImporter::importExisting(loop, folder, sessions, runs, {}); });
    printLine("import: first (empty memory)", first,
              QStringLiteral("new %1, updated %2, skipped %3; floor (parse) %4 ms, ratio %5; target <= 3")
                  .arg(report.imported)
                  .arg(report.updated)
                  .arg(report.skipped)
                  .arg(parseFloor.median, 0, 'f', 1)
                  .arg(first.median / std::max(parseFloor.median, 1e-6), 0, 'f', 1));
    const Timing again = timed(1, nullptr, [&] { report = TaskHistoryImporter::importExisting(loop, folder, sessions, runs, {}); });
    printLine("import: repeated (every launch)", again,
              QStringLiteral("new %1, updated %2, skipped %3; target < 3000 ms").arg(report.imported).arg(report.updated).arg(report.skipped));

    // As the application imports: with the record of what the last import covered, kept beside
    // the episodes, so that a launch over unchanged data hands the memory nothing.
    QTemporaryDir coveredFolder;
    JSONTaskEpisodeRepository covered(coveredFolder.path());
    TaskEpisodeLoop coveredLoop(covered);
    const auto importCovered = [&] {
        report = TaskHistoryImporter::importExisting(coveredLoop, folder, sessions, runs, {}, nullptr, coveredFolder.path());
    };
    const Timing firstCovered = timed(1, nullptr, importCovered);
    printLine("import: first, noting what it covered", firstCovered,
              QStringLiteral("new %1, updated %2, skipped %3; floor (parse) %4 ms, ratio %5")
                  .arg(report.imported)
                  .arg(report.updated)
                  .arg(report.skipped)
                  .arg(parseFloor.median, 0, 'f', 1)
                  .arg(firstCovered.median / std::max(parseFloor.median, 1e-6), 0, 'f', 1));
    const Timing againCovered = timed(5, nullptr, importCovered);
    const QString record = QDir(coveredFolder.path()).filePath(TaskHistoryCoverage::fileName);
    const Timing recordFloor = timed(5, nullptr, [&] { bench::readAndParseFloor({record}); });
    printLine("import: repeated with the record (every launch)", againCovered,
              QStringLiteral("new %1, updated %2, skipped %3; floor (the record, %4 KB, parsed) %5 ms, ratio %6; target < 3000 ms")
                  .arg(report.imported)
                  .arg(report.updated)
                  .arg(report.skipped)
                  .arg(QFileInfo(record).size() / 1024)
                  .arg(recordFloor.median, 0, 'f', 2)
                  .arg(againCovered.median / std::max(recordFloor.median, 1e-6), 0, 'f', 1));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const QList<PendingActionsSnapshotItem> suggestions = handledSuggestions();
    // "batch": only the ticked batch and its floors, for a profile of it.
    if (argc > 1 && QByteArrayView(argv[1]) == "batch") {
        organizerBatchCase(suggestions);
        return 0;
    }
    QList<TaskHistoryRecord> records;
    for (const auto& item : suggestions)
        records.append(TaskHistoryRecord(item, std::nullopt, {}));
    records += planRecords(folder.path());

    qsizetype facts = 0;
    const Timing floor = timed(3, nullptr, [&] {
        facts = 0;
        for (const auto& record : records)
            facts += record.identityFields().instanceDates.size() + 1;
    });
    printLine("floor: identity facts of all", floor, QStringLiteral("%1 records").arg(records.size()));

    TaskHistoryCandidateScan scan;
    const Timing scanning = timed(5, nullptr, [&] { scan = TaskHistoryCandidateScan::scan(records, 12); });
    printLine("scan", scanning,
              QStringLiteral("%1 records: %2 clusters, %3 workstreams, peak RSS %4 MB")
                  .arg(records.size())
                  .arg(scan.candidateTotal)
                  .arg(scan.workstreamTotal)
                  .arg(bench::peakResidentMegabytes(), 0, 'f', 1));

    qsizetype clusters = 0;
    const Timing clusterPart = timed(1, nullptr, [&] {
        clusters = TaskHistoryCandidateFinder::candidates(records, TaskHistoryCandidateFinder::Policy{}).size();
    });
    printLine("  of it: duplicate clusters", clusterPart, QStringLiteral("%1 before the cross-check").arg(clusters));
    qsizetype workstreams = 0;
    const Timing workstreamPart = timed(1, nullptr, [&] {
        workstreams = TaskHistoryWorkstreamFinder::candidates(records, TaskHistoryWorkstreamFinder::Policy{}).size();
    });
    printLine("  of it: workstreams", workstreamPart, QStringLiteral("%1 before the cross-check").arg(workstreams));

    clusterCase(suggestions);
    workstreamCase(suggestions);
    organizerBatchCase(suggestions);
    organizerRepairCase(suggestions);

    const QList<RecordingSession> sessions = bench::writeYearOfSessions(folder.path(), benchNow);
    importerCase(folder.path(), sessions);
    return 0;
}
