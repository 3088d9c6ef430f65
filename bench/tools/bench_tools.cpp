// Times query_tasks through the application's task tool host over a work context of 20,000 open
// unscheduled plan items: the first page of a session (the snapshot assembled from the items,
// scoped to the session's drafts, then paged) and the next page of the same result set, which
// reads the session's cached snapshot and resolves the set's frozen references. The floor beside
// the first page is the page mapping alone over a snapshot built beforehand.

#include "support/bench_support.h"
#include "app/app_conversation_tool_host.h"
#include "core/engine/conversation_engine.h"
#include "core/identity/task_merge_ledger.h"
#include "core/planning/work_context_assembly.h"
#include "core/sessions/session_store.h"
#include "core/timeline/timeline_store.h"
#include "core/toolhost/conversation_task_tool_mapping.h"
#include "core/tools/conversation_query_tasks_result_data.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cstdio>
#include <optional>
#include <vector>

using namespace vesk;

namespace {

constexpr int kItems = 20000;
constexpr int kRounds = 9;

WorkContextSources itemSources(const QDateTime& now)
{
    WorkContextSources sources;
    for (int i = 0; i < kItems; ++i) {
        TimelineItem item;
        item.id = QStringLiteral("ITEM-%1").arg(i, 6, 10, QLatin1Char('0'));
        item.title = QStringLiteral("整理第 %1 份周报并发给团队").arg(i);
        item.detail = QStringLiteral("把本周的进展、风险和下周计划写清楚。");
        item.scheduledDate = now;
        item.createdAt = now;
        item.priority = TaskPriority(1 + i % 3);
        sources.unscheduledItems.append(item);
    }
    sources.openUnscheduledItems = sources.unscheduledItems;
    return sources;
}

// Time that stands still, so that the pages of one set always meet the session's cached snapshot
// however long a round takes.
class StillClock final : public Clock {
public:
    explicit StillClock(QDateTime at) : at_(std::move(at)) {}
    QDateTime now() const override { return at_; }
    MonotonicTime monotonicNow() const override { return MonotonicTime(0); }
    QCoro::Task<void> sleep(std::chrono::milliseconds, std::stop_token) override { co_return; }

private:
    QDateTime at_;
};

double elapsedMs(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

ConversationQueryTasksResultData pageOf(const ConversationToolExecution& execution)
{
    return execution.doneResult()->data->decoded<ConversationQueryTasksResultData>();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto ledger = std::make_shared<TaskMergeLedger>(dir.filePath(TaskMergeLedger::fileName));

    // The host only needs its stores alive; the items reach it through the snapshot function.
    TimelineStore::Dependencies planDeps;
    planDeps.folder = dir.path();
    planDeps.timeZone = QTimeZone::utc();
    planDeps.ledger = ledger;
    TimelineStore plan([] { return std::variant<QString, APIFailure>(QStringLiteral("sk")); },
                       [](const APIFailure& failure) { return failure; }, planDeps);
    QThreadPool pool;
    SessionStore::Dependencies sessionDeps;
    sessionDeps.dataDirectory = dir.path();
    sessionDeps.ledger = ledger;
    sessionDeps.pool = &pool;
    sessionDeps.moveToTrash = [](const QString&, QString*) { return false; };
    SessionStore sessions(sessionDeps);
    std::unique_ptr<ConversationEngine> engine = ConversationEngine::fromDataDirectory(dir.path());

    const WorkContextSources sources = itemSources(now);
    StillClock still(now);
    const auto makeHost = [&] {
        AppConversationToolHost::Dependencies d;
        d.timeline = &plan;
        d.sessions = &sessions;
        d.conversations = engine.get();
        d.snapshot = [&sources, now]() -> std::optional<WorkContextSnapshot> {
            return assembleWorkContextSnapshot(sources, now, QTimeZone::utc(), now);
        };
        d.track = [](const QString&, const QMap<QString, QString>&) {};
        d.clock = &still;
        return std::make_shared<AppConversationToolHost>(std::move(d));
    };
    const QUuid session = QUuid::createUuid();
    // The call as the runner hands it over (its arguments already a value); reading the answer is
    // the caller's work and is not counted.
    const auto callOf = [&](const QJsonObject& arguments) {
        return ConversationToolCall{QStringLiteral("q"), QStringLiteral("query_tasks"),
                                    ConversationJSON::fromJsonValue(arguments), session, ConversationToolOrigin::model};
    };
    const ConversationToolCall firstCall =
        callOf({{QStringLiteral("scope"), QStringLiteral("unscheduled")}, {QStringLiteral("limit"), 5}});

    // First page: a host with no cached snapshot each round.
    std::vector<double> first;
    std::shared_ptr<AppConversationToolHost> host;
    std::optional<ConversationToolExecution> answer;
    for (int round = 0; round < kRounds; ++round) {
        host = makeHost();
        first.push_back(elapsedMs([&] { answer = host->execute(firstCall); }));
    }
    const ConversationQueryTasksResultData firstPage = pageOf(*answer);
    if (firstPage.items.size() != 5 || !firstPage.allRefs || firstPage.allRefs->size() != kItems) {
        std::fprintf(stderr, "unexpected first page: %lld items\n", static_cast<long long>(firstPage.items.size()));
        return 1;
    }

    // Next pages of that set, from the cached snapshot, with the set's frozen references.
    const QJsonArray frozen = WorkItemReference::toJsonArray(*firstPage.allRefs);
    std::vector<double> next;
    for (int round = 0; round < kRounds; ++round) {
        const ConversationToolCall nextCall = callOf({{QStringLiteral("scope"), QStringLiteral("unscheduled")},
                                                      {QStringLiteral("limit"), 5},
                                                      {QStringLiteral("cursor"), 5 * (round + 1)},
                                                      {QStringLiteral("resultSetID"), firstPage.resultSetID},
                                                      {QStringLiteral("frozenRefs"), frozen}});
        next.push_back(elapsedMs([&] { answer = host->execute(nextCall); }));
        const ConversationQueryTasksResultData page = pageOf(*answer);
        if (page.resultSetID != firstPage.resultSetID || page.items.size() != 5) {
            std::fprintf(stderr, "unexpected next page\n");
            return 1;
        }
    }

    // The floor: the page mapping alone over a snapshot built beforehand.
    const WorkContextSnapshot snapshot = assembleWorkContextSnapshot(sources, now, QTimeZone::utc(), now);
    const double floor = bench::timeMs([&] {
        ConversationTaskToolMapping::queryTasks(snapshot, QStringLiteral("unscheduled"), std::nullopt, 5, {},
                                                QStringLiteral("rs-00000000"), std::nullopt);
    });

    bench::printFigure("query_tasks first page, 20000 items", bench::upperMedian(first), floor, 40);
    bench::printFigure("query_tasks next page from the cache", bench::upperMedian(next), -1, 5);
    std::printf("peak resident %.1f MB\n", bench::peakResidentMegabytes());
    return 0;
}
