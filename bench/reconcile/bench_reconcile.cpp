// Times TaskReconciler::ingest: one batch of 20 observations against a catalog of tasks, with a
// judge that answers at once. Titles are a mix of Chinese and English with many near-duplicates
// (drafts and finals, follow-ups, the same template for many projects); a third of the catalog is
// open suggestions, the rest handled tasks. Each of the 20 runs ingests a new batch (new
// observations from another window), so no run returns a stored receipt; the catalog stays, as it
// does from one minute to the next. All 20 observations of a batch are reconciled (the
// application admits 4 per batch).
//
//   bench_reconcile               one line per catalog size (500, 5,000, 50,000), each measured
//                                 in a child process of its own so that its peak memory is its own
//   bench_reconcile <size>        the line for one catalog size
//
// A line: catalog size, median and first-run microseconds per batch, the floor (each catalog title
// read once into a table and the batch's observations looked up in it, timed right after each
// batch) and the ratio, peak resident memory.

#include "core/base/text_units.h"
#include "core/identity/task_reconciliation_persistence.h"
#include "core/reconcile/task_reconciler.h"
#include "support/bench_support.h"

#include <QCoreApplication>
#include <QHash>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <vector>

using namespace vesk;

namespace {

using text::u;

// Titles, projects and source tasks of a working team, drawn from a fixed seed.
class Workload {
public:
    explicit Workload(qsizetype projectCount)
    {
        const char* names[] = {"Vesk", "季度财报", "官网改版", "招聘", "Q3 预算", "客户 A", "移动端", "数据平台",
                               "Roadmap", "支付网关", "CRM", "年会", "安全审计", "iOS 客户端", "Billing", "培训"};
        for (qsizetype k = 0; k < projectCount; ++k) {
            const QString base = u(names[k % std::size(names)]);
            projects_.append(k < qsizetype(std::size(names)) ? base : base + QString::number(k / qsizetype(std::size(names))));
        }
    }

    TaskObservation observation(const QString& id)
    {
        TaskObservation o;
        const Text text = next();
        o.id = id;
        o.title = text.title;
        o.detail = text.detail;
        o.sourceTaskName = text.sourceTask;
        o.projectID = text.project;
        return o;
    }

    TaskCatalogItem item(const QString& id)
    {
        TaskCatalogItem i;
        const Text text = next();
        i.id = id;
        i.title = text.title;
        i.detail = text.detail;
        i.sourceTaskName = text.sourceTask;
        i.projectID = text.project;
        const auto kind = random_() % 3;
        if (kind == 0) {
            i.sourceKey = QStringLiteral("live:S%1:w%2").arg(random_() % 40).arg(random_() % 60);
        } else {
            i.provenance = kind == 1 ? TaskCatalogProvenance::handledTimeline : TaskCatalogProvenance::handledDecision;
            i.status = kind == 1 ? QStringLiteral("done") : QStringLiteral("adopted");
        }
        return i;
    }

private:
    struct Text {
        QString title;
        QString detail;
        std::optional<QString> sourceTask;
        std::optional<QString> project;
    };

    Text next()
    {
        static const char* chinese[] = {"整理%1周报", "准备%1评审材料", "回复%2关于%1的邮件", "修复%1登录页样式问题",
                                        "跟进%1合同签署", "更新%1需求文档", "安排%1项目例会", "核对%1报销单据",
                                        "给%2发送%1进度汇报", "评审%1设计稿"};
        static const char* english[] = {"Review PR #%3 for %1", "Update %1 roadmap", "Fix crash in %1 sync",
                                        "Prepare %1 demo slides", "Draft %1 release notes", "Reply to %2 about %1"};
        static const char* people[] = {"张三", "李四", "王五", "Alice", "Bob", "Carol"};
        static const char* suffixes[] = {"", "初稿", "终稿", " v2", "（补充）", " - follow up", "！"};
        const QString project = projects_[static_cast<qsizetype>(random_() % projects_.size())];
        const QString person = u(people[random_() % std::size(people)]);
        const bool inChinese = random_() % 3 != 0;
        const QString pattern = inChinese ? u(chinese[random_() % std::size(chinese)]) : u(english[random_() % std::size(english)]);
        Text text;
        text.title = QString(pattern).replace(u("%1"), project).replace(u("%2"), person).replace(u("%3"), QString::number(random_() % 900 + 100))
            + u(suffixes[random_() % std::size(suffixes)]);
        text.detail = inChinese ? u("本周需要完成，") + project + u("相关") : u("Due this week for ") + project;
        if (random_() % 2 == 0)
            text.sourceTask = pattern.section(u("%1"), 0, 0).trimmed() + project;
        if (random_() % 3 != 0)
            text.project = project;
        return text;
    }

    QStringList projects_;
    std::mt19937 random_{20250106};
};

// Answers at once: a deterministic mix of same, related, unsure and different.
TaskReconciler::Judge instantJudge()
{
    return [](QList<TaskRelationQuery> queries) -> QCoro::Task<QList<TaskRelationDecision>> {
        QList<TaskRelationDecision> out;
        for (const auto& query : queries) {
            switch (qHash(query.observation.id + query.candidate.id) % 6) {
            case 0:
                out.append({TaskRelation::same, std::nullopt, QStringLiteral("bench")});
                break;
            case 1:
                out.append({TaskRelation::related, query.candidate.projectID, QStringLiteral("bench")});
                break;
            case 2:
                out.append({TaskRelation::unsure, std::nullopt, QStringLiteral("bench")});
                break;
            default:
                out.append({TaskRelation::different, std::nullopt, QStringLiteral("bench")});
            }
        }
        co_return out;
    };
}

template <class T>
T await(QCoro::Task<T> task)
{
    std::optional<T> result;
    auto runner = [](QCoro::Task<T> inner, std::optional<T>& out) -> QCoro::Task<void> { out.emplace(co_await std::move(inner)); }(
        std::move(task), result);
    while (!result)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return std::move(*result);
}

int measure(qsizetype catalogSize)
{
    Workload workload(std::max<qsizetype>(16, catalogSize / 250));
    TaskCatalogSnapshot catalog;
    catalog.items.reserve(catalogSize);
    for (qsizetype i = 0; i < catalogSize; ++i)
        catalog.items.append(workload.item(QStringLiteral("task-%1").arg(i)));

    auto policy = TaskReconcilerPolicy::application();
    policy.maximumObservationsPerBatch = 20;
    TaskReconciler reconciler(instantJudge(), std::make_shared<InMemoryTaskReconciliationPersistence>(), policy);
    reconciler.setJudgeModel(QStringLiteral("bench-model"));

    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::vector<double> micros;
    std::vector<double> floorMicros;
    qsizetype floorHits = 0;
    qsizetype decisions = 0;
    for (int run = 0; run < 20; ++run) {
        TaskObservationBatch batch;
        batch.source.kind = TaskObservationSource::Kind::live;
        batch.source.sessionID = QStringLiteral("S1");
        batch.source.windowIndex = run;
        for (int k = 0; k < 20; ++k)
            batch.observations.append(workload.observation(QStringLiteral("obs-%1-%2").arg(run).arg(k)));
        const auto start = std::chrono::steady_clock::now();
        const auto receipt = await(reconciler.ingest(batch, catalog, now, true, false, {}));
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        decisions += receipt.decisions.size();
        // The floor, right after: each catalog title read once (case-folded into a table) and the
        // batch's observations looked up in it; no similarity, no judge, no receipt.
        const auto floorStart = std::chrono::steady_clock::now();
        QHash<QString, qsizetype> titles;
        titles.reserve(catalog.items.size());
        for (qsizetype i = 0; i < catalog.items.size(); ++i)
            titles.insert(catalog.items[i].title.toCaseFolded(), i);
        for (const TaskObservation& observation : batch.observations)
            floorHits += titles.contains(observation.title.toCaseFolded()) ? 1 : 0;
        floorMicros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - floorStart).count());
    }
    const double floor = bench::median(floorMicros);
    std::printf("catalog %6lld tasks: median %8.0f us per batch of 20 (first run %8.0f us), floor %7.0f us (first %7.0f us), "
                "ratio %6.1f, peak RSS %6.1f MB, %lld decisions, %lld floor hits\n",
                static_cast<long long>(catalogSize), bench::median(micros), micros.front(), floor, floorMicros.front(),
                bench::median(micros) / std::max(floor, 1e-6), bench::peakResidentMegabytes(), static_cast<long long>(decisions),
                static_cast<long long>(floorHits));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1)
        return measure(QString::fromLocal8Bit(argv[1]).toLongLong());
    for (const qsizetype size : {500, 5000, 50000}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QString::number(size)});
        if (!child.waitForFinished(-1) || child.exitCode() != 0) {
            std::fprintf(stderr, "catalog %lld: the measuring process failed\n", static_cast<long long>(size));
            return 1;
        }
    }
    return 0;
}
