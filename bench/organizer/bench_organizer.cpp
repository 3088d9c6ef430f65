// Times the history organizer over a history of long use: the scan over 2,000 handled inbox
// suggestions (near-duplicate groups of 2 to 5 tasks) beside the plan of long use (its 7,000 plan
// items as history records), and the plan, apply and undo of one 12-member cluster and one
// 12-member workstream inside that inbox and a full merge ledger; and the start-up task history
// import over a year of recordings, that plan and 2,000 runs of the outside agent tools.
//
//   bench_organizer        one line per case: median and first-run time, and the floor where one
//                          applies (the identity facts of every record, built once, nothing found)

#include "app/task_history_importer.h"
#include "core/base/text_units.h"
#include "core/execution/agent_execution_package.h"
#include "core/organizer/history_organizer_batch.h"
#include "core/organizer/task_history_candidate_scan.h"
#include "core/organizer/task_history_organizer.h"
#include "core/organizer/task_history_workstream_finder.h"
#include "core/timeline/timeline_store.h"
#include "support/bench_support.h"
#include "support/year_of_data.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimeZone>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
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

// The import of everything stored into the task memory: reading and building the records, then
// the first import into an empty memory and a repeated one (every launch), on the worker.
void importerCase(const QString& folder, const QList<RecordingSession>& sessions)
{
    QList<AgentExecutionRun> runs;
    for (int i = 0; i < 2000; ++i) {
        AgentExecutionPackage package;
        package.taskID = QStringLiteral("run-task-%1").arg(i % 1500);
        package.createdAt = benchNow.addSecs(-i * 3600);
        package.renderedPrompt = QStringLiteral("# 背景\n来自周会\n# 任务\n整理第 %1 周的周报\n# 要求\n口径统一").arg(i);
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
    printLine("import: read and build", reading, QStringLiteral("%1 records").arg(built));

    QTemporaryDir memoryFolder;
    JSONTaskEpisodeRepository repository(memoryFolder.path());
    TaskEpisodeLoop loop(repository);
    TaskHistoryImportReport report;
    const Timing first = timed(1, nullptr, [&] { report = TaskHistoryImporter::importExisting(loop, folder, sessions, runs, {}); });
    printLine("import: first (empty memory)", first,
              QStringLiteral("new %1, updated %2, skipped %3; target < 3000 ms").arg(report.imported).arg(report.updated).arg(report.skipped));
    const Timing again = timed(1, nullptr, [&] { report = TaskHistoryImporter::importExisting(loop, folder, sessions, runs, {}); });
    printLine("import: repeated (every launch)", again,
              QStringLiteral("new %1, updated %2, skipped %3; target < 3000 ms").arg(report.imported).arg(report.updated).arg(report.skipped));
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

    const QList<RecordingSession> sessions = bench::writeYearOfSessions(folder.path(), benchNow);
    importerCase(folder.path(), sessions);
    return 0;
}
