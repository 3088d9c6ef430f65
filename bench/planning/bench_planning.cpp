// Times the chat's work context over a large plan: 5,000 open plan items, 10,000 suggestions, 2,000
// drafts and 20 runs. Prints one line per case: a snapshot assembled from those sources together
// with its revision (done once per turn and per query page), the local intent, pool and context
// block of one message (over 20 messages), and the decomposition context of a plan item resolved
// over a day of 8 recordings of 700 analysed frames (the file reads that run off the main thread).
// The floor line is that day's analyses read and parsed, nothing scored.
//
//   bench_planning

#include "core/planning/task_decomposition_context_resolver.h"
#include "core/planning/work_context_assembly.h"
#include "core/planning/work_context_query.h"
#include "support/bench_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vesk;

namespace {

const QTimeZone benchZone(8 * 3600);
const QDate benchDay(2026, 3, 5);
const QDateTime benchNow = QDateTime(benchDay, QTime(10, 0), benchZone).toUTC();

const QStringList topics{QStringLiteral("季度报价单"), QStringLiteral("客户回访"), QStringLiteral("周报"),
                         QStringLiteral("预算评审"), QStringLiteral("招聘面试"), QStringLiteral("发布清单"),
                         QStringLiteral("合同审批"), QStringLiteral("产品路线图")};

// One measured span: wall time and this thread's CPU time, in milliseconds. The CPU time is the
// steadier figure on a shared machine; on an idle one the two agree for this single-threaded work.
struct Span {
    double wall = 0;
    double cpu = 0;
};

class Stopwatch {
public:
    Stopwatch() { restart(); }
    void restart()
    {
        timer_.start();
        cpu_ = bench::threadCpuSeconds();
    }
    Span elapsed() const { return {double(timer_.nsecsElapsed()) / 1e6, (bench::threadCpuSeconds() - cpu_) * 1e3}; }

private:
    QElapsedTimer timer_;
    double cpu_ = 0;
};

Span operator-(const Span& a, const Span& b)
{
    return {a.wall - b.wall, a.cpu - b.cpu};
}

void print(const char* name, const std::vector<Span>& samples, double target)
{
    std::vector<double> wall;
    std::vector<double> cpu;
    for (const Span& span : samples) {
        wall.push_back(span.wall);
        cpu.push_back(span.cpu);
    }
    const auto [min, max] = std::minmax_element(cpu.begin(), cpu.end());
    std::printf("%-50s median %8.3f ms wall  %8.3f ms CPU (min %.3f, max %.3f)  target < %g ms\n", name,
                bench::upperMedian(wall), bench::upperMedian(cpu), *min, *max, target);
}

WorkContextSources largePlan()
{
    WorkContextSources sources;
    for (int i = 0; i < 5000; ++i) {
        TimelineItem item;
        item.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        item.title = topics.at(i % topics.size()) + QStringLiteral(" 第 %1 项").arg(i);
        item.detail = QStringLiteral("跟进 %1 的细节").arg(i);
        // Spread over two months around today.
        item.scheduledDate = benchNow.addSecs(qint64(i % 60 - 30) * 86400 + (i % 9) * 3600);
        item.status = i % 7 == 0 ? TimelineItemStatus::active : TimelineItemStatus::planned;
        if (i % 3 == 0)
            item.priority = TaskPriority::high;
        sources.openWorkItems.append(item);
    }
    for (int i = 0; i < 10000; ++i) {
        PendingAction suggestion;
        suggestion.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        suggestion.title = QStringLiteral("建议：") + topics.at(i % topics.size()) + QString::number(i);
        suggestion.priority = i % 4;
        suggestion.detail = QStringLiteral("来自录屏的观察 %1").arg(i);
        sources.pendingSuggestions.append(suggestion);
    }
    for (int c = 0; c < 20; ++c) {
        WorkContextSources::Conversation conversation;
        for (int i = 0; i < 100; ++i) {
            ConversationDraftTask draft;
            draft.id = QUuid::createUuid();
            draft.title = QStringLiteral("草案 %1-%2").arg(c).arg(i);
            draft.detail = QStringLiteral("对话里拟的任务");
            conversation.drafts.append(draft);
        }
        sources.conversations.append(conversation);
    }
    for (int i = 0; i < 20; ++i) {
        AgentExecutionPackage package;
        package.taskID = sources.openWorkItems.at(i).id;
        package.createdAt = benchNow.addSecs(-3600 + i);
        sources.runs.append(AgentExecutionRun(QStringLiteral("run-%1").arg(i), package.taskID, AgentTarget::qwenWork,
                                              std::nullopt, std::nullopt, package, package.createdAt));
    }
    return sources;
}

// Eight recordings of the day, 700 frames each, one file per recording.
QStringList writeDay(const QString& folder)
{
    QDir().mkpath(folder);
    QStringList paths;
    for (int s = 0; s < 8; ++s) {
        const QDateTime start = QDateTime(benchDay, QTime(9 + s, 0), benchZone).toUTC();
        SessionAnalysis analysis;
        analysis.sessionId = QStringLiteral("2026-03-05_%1-00-00").arg(9 + s, 2, 10, QLatin1Char('0'));
        analysis.analyzedAt = start.addSecs(3600);
        for (int f = 0; f < 700; ++f) {
            FrameAnalysis frame;
            frame.frameIndex = f;
            frame.timestamp = start.addSecs(f * 5);
            frame.appName = f % 2 ? QStringLiteral("Numbers") : QStringLiteral("钉钉");
            frame.windowTitle = topics.at((s + f / 100) % topics.size()) + QStringLiteral(" - 编辑");
            frame.analysis.taskName = topics.at((s + f / 100) % topics.size());
            frame.analysis.currentStep = QStringLiteral("在表格里核对第 %1 行的金额和客户名称").arg(f);
            frame.analysis.topic = topics.at((s + f / 50) % topics.size());
            frame.analysis.reasoning = QStringLiteral("用户在对照邮件修改报价，窗口里能看到单价和合计");
            analysis.frameAnalyses.append(frame);
        }
        analysis.totalFrames = 700;
        const QString path = QDir(folder).filePath(QStringLiteral("session_") + analysis.sessionId + QStringLiteral(".json"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(analysis.toJson()).toJson()) <= 0)
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        paths.append(path);
    }
    return paths;
}

} // namespace

int main()
{
    const WorkContextSources sources = largePlan();

    std::vector<Span> snapshots;
    std::vector<Span> revisions;
    WorkContextSnapshot snapshot;
    qsizetype revisionLength = 0;
    for (int i = 0; i < 15; ++i) {
        Stopwatch watch;
        snapshot = assembleWorkContextSnapshot(sources, benchNow, benchZone, benchNow);
        const Span assembled = watch.elapsed();
        revisionLength += snapshot.revision().size();
        snapshots.push_back(watch.elapsed());
        revisions.push_back(snapshots.back() - assembled);
    }
    std::printf("snapshot: %lld items in its sections, revision %lld characters\n",
                static_cast<long long>(snapshot.totalCount()), static_cast<long long>(revisionLength / 15));
    print("snapshot assembly + revision", snapshots, 30);
    print("  of which revision", revisions, 30);
    {
        // The revision's floor: SHA-256 over the same lines, gathered beforehand.
        QByteArray lines;
        for (const WorkContextItem& item : snapshot.allItems())
            lines += item.ref.id.toUtf8() + '|' + item.title.toUtf8() + "|1700000000.0|" + item.statusText.toUtf8() + '\n';
        std::vector<Span> hashes;
        for (int i = 0; i < 15; ++i) {
            Stopwatch watch;
            revisionLength += QCryptographicHash::hash(lines, QCryptographicHash::Sha256).size();
            hashes.push_back(watch.elapsed());
        }
        std::printf("revision input: about %lld bytes\n", static_cast<long long>(lines.size()));
        print("  floor: SHA-256 over those bytes", hashes, 30);
    }

    const QStringList messages{
        QStringLiteral("今天有什么要做的"), QStringLiteral("最紧急的是哪个？"), QStringLiteral("有哪些建议还没处理"),
        QStringLiteral("哪些可以交给 agent"), QStringLiteral("帮我新建一个任务：写周报"), QStringLiteral("把第二个改到明天"),
        QStringLiteral("你好"), QStringLiteral("然后呢"), QStringLiteral("把这些排进日程"), QStringLiteral("准备派发"),
        QStringLiteral("确认派发"), QStringLiteral("取消派发"), QStringLiteral("执行得怎么样了"), QStringLiteral("为什么这么排"),
        QStringLiteral("你是怎么判断的"), QStringLiteral("重新来，换个说法"), QStringLiteral("what's on today"),
        QStringLiteral("anything urgent?"), QStringLiteral("show pending suggestions"), QStringLiteral("报价单的进展如何"),
    };
    std::vector<Span> messageTimes;
    std::vector<Span> intentTimes;
    std::vector<Span> poolTimes;
    std::vector<Span> blockTimes;
    qsizetype blockLength = 0;
    for (int round = 0; round < 5; ++round) {
        for (const QString& message : messages) {
            Stopwatch watch;
            const WorkContextQueryIntent intent = WorkContextQuery::classifyIntent(message);
            const Span intentDone = watch.elapsed();
            const QList<WorkContextItem> pool = WorkContextQuery::pool(snapshot, intent);
            const Span poolDone = watch.elapsed();
            const QString block = WorkContextQuery::contextBlock(snapshot, intent, 12, benchZone);
            const Span blockDone = watch.elapsed();
            blockLength += block.size() + pool.size();
            messageTimes.push_back(blockDone);
            intentTimes.push_back(intentDone);
            poolTimes.push_back(poolDone - intentDone);
            blockTimes.push_back(blockDone - poolDone);
        }
    }
    print("classifyIntent + pool + contextBlock, one message", messageTimes, 5);
    print("  of which classifyIntent", intentTimes, 5);
    print("  of which pool (the whole ordered list)", poolTimes, 5);
    print("  of which contextBlock", blockTimes, 5);

    QTemporaryDir home;
    const QString folder = QDir(home.path()).filePath(QStringLiteral("analysis"));
    const QStringList paths = writeDay(folder);
    TimelineItem item;
    item.title = QStringLiteral("季度报价单");
    item.scheduledDate = benchNow;
    std::vector<Span> resolves;
    std::vector<Span> floors;
    qsizetype contextLength = 0;
    for (int i = 0; i < 7; ++i) {
        Stopwatch watch;
        const auto context = TaskDecompositionContextResolver::resolve(item, std::nullopt, folder, benchZone);
        resolves.push_back(watch.elapsed());
        contextLength += context ? context->text.size() : 0;
        watch.restart();
        if (bench::readAndParseFloor(paths) < 0)
            std::fprintf(stderr, "floor read failed\n");
        floors.push_back(watch.elapsed());
    }
    print("resolve over 8 recordings x 700 frames", resolves, 300);
    print("  floor: the day's analyses read and parsed", floors, 300);
    // Keeps the work above from being optimised away.
    std::printf("(checksums %lld %lld)\n", static_cast<long long>(blockLength), static_cast<long long>(contextLength));
    return 0;
}
