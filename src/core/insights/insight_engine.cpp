#include "core/insights/insight_engine.h"

#include "core/base/text_units.h"
#include "core/config/l10n.h"
#include "core/insights/c_number_format.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {

bool isIdleFrame(const FrameAnalysis& frame)
{
    const std::optional<FrameState> state = frame.effectiveState();
    return state && *state == FrameState::systemIdle;
}

bool isKnownApplication(const QString& appName)
{
    return !appName.isEmpty() && appName != QStringLiteral("Unknown");
}

double secondsFromTo(const QDateTime& from, const QDateTime& to)
{
    return double(from.msecsTo(to)) / 1000.0;
}

// Rounded to the nearest whole number, halves away from zero.
qint64 rounded(double value)
{
    return qint64(std::round(value));
}

QString number(qint64 value)
{
    return QString::number(value);
}

using text::u;

Insight card(InsightType type, QString title, QString body, QString metric, QString metricLabel, const QDateTime& now,
             QStringList sessionIds = {})
{
    Insight insight;
    insight.id = QUuid::createUuid();
    insight.type = type;
    insight.title = std::move(title);
    insight.body = std::move(body);
    insight.metric = std::move(metric);
    insight.metricLabel = std::move(metricLabel);
    insight.createdAt = now;
    insight.sessionIds = std::move(sessionIds);
    return insight;
}

QStringList sessionIdsOf(const QList<RecordingSession>& sessions)
{
    QStringList ids;
    ids.reserve(sessions.size());
    for (const RecordingSession& session : sessions)
        ids.append(session.sessionId);
    return ids;
}

qint64 deepPercent(const WorkMetrics& metrics)
{
    return rounded(metrics.deepWorkRatio * 100);
}

qint64 infoPercent(const WorkMetrics& metrics)
{
    return rounded(metrics.informationProcessingRatio * 100);
}

qint64 commPercent(const WorkMetrics& metrics)
{
    const qint64 comm = metrics.categoryDistribution.value(WorkCategory::communication, 0);
    if (metrics.totalFrames == 0)
        return 0;
    return rounded(double(comm) / double(metrics.totalFrames) * 100);
}

QString hourRange(int hour)
{
    return cformat::zeroPadded(hour, 2) + QStringLiteral(":00-") + cformat::zeroPadded((hour + 1) % 24, 2) +
           QStringLiteral(":00");
}

} // namespace

const std::array<InsightEngine::UnlockTier, 6>& InsightEngine::unlockTiers()
{
    static const std::array<UnlockTier, 6> tiers{{
        {InsightType::trend, 0, "录制习惯统计", ""},
        {InsightType::deepWork, 10, "深度工作分析", "再录制约 1 分钟可解锁"},
        {InsightType::focus, 10, "专注力评分", "再录制约 1 分钟可解锁"},
        {InsightType::fragmentation, 30, "注意力碎片化分析", "再录制约 2 分钟可解锁"},
        {InsightType::pattern, 30, "黄金时段识别", "再录制约 2 分钟可解锁"},
        {InsightType::efficiency, 50, "沟通效率分析", "再录制约 3 分钟可解锁"},
    }};
    return tiers;
}

QString InsightEngine::typeLabel(InsightType type)
{
    switch (type) {
    case InsightType::pattern:
        return L10n::string(QStringLiteral("时间模式"));
    case InsightType::focus:
        return L10n::string(QStringLiteral("专注力"));
    case InsightType::trend:
        return L10n::string(QStringLiteral("趋势"));
    case InsightType::deepWork:
        return L10n::string(QStringLiteral("深度工作"));
    case InsightType::fragmentation:
        return L10n::string(QStringLiteral("碎片化"));
    case InsightType::efficiency:
        return L10n::string(QStringLiteral("效率"));
    }
    return {};
}

double InsightEngine::sessionLengthSeconds(const RecordingSession& session, const QDateTime& now)
{
    return secondsFromTo(session.startTime, session.endTime.value_or(now));
}

WorkMetrics InsightEngine::computeMetrics(const QList<FrameAnalysis>& frameAnalyses,
                                          const QMap<QString, qint64>& /*appUsage*/,
                                          const QList<RecordingSession>& /*sessions*/, double captureInterval)
{
    if (frameAnalyses.isEmpty())
        return WorkMetrics::empty();

    QList<const FrameAnalysis*> frames;
    frames.reserve(frameAnalyses.size());
    for (const FrameAnalysis& frame : frameAnalyses)
        frames.append(&frame);
    std::stable_sort(frames.begin(), frames.end(),
                     [](const FrameAnalysis* a, const FrameAnalysis* b) { return a->timestamp < b->timestamp; });

    QList<const FrameAnalysis*> active;
    qint64 idleCount = 0;
    for (const FrameAnalysis* frame : frames) {
        if (frame->isActive())
            active.append(frame);
        else if (isIdleFrame(*frame))
            ++idleCount;
    }

    QHash<QString, qint64> appCounts;
    for (const FrameAnalysis* frame : active) {
        if (isKnownApplication(frame->appName))
            ++appCounts[frame->appName];
    }

    WorkMetrics metrics;
    qint64 knownFrames = 0;
    for (auto it = appCounts.cbegin(); it != appCounts.cend(); ++it) {
        metrics.categoryDistribution[WorkCategoryClassifier::classify(it.key())] += it.value();
        knownFrames += it.value();
    }
    metrics.totalFrames = std::max<qint64>(knownFrames, 1);

    const double gapThreshold = std::max(3 * captureInterval, 30.0);

    // Focus spans: runs of one application among the active frames, broken by a long gap (no
    // switch) or by another application (a switch).
    qint64 spanCount = 0;
    qint64 spanTotal = 0;
    qint64 longest = 0;
    qint64 switches = 0;
    if (!active.isEmpty()) {
        qint64 current = 1;
        const auto closeSpan = [&] {
            ++spanCount;
            spanTotal += current;
            longest = std::max(longest, current);
        };
        for (qsizetype i = 1; i < active.size(); ++i) {
            const double gap = secondsFromTo(active[i - 1]->timestamp, active[i]->timestamp);
            if (gap > gapThreshold) {
                closeSpan();
                current = 1;
            } else if (active[i]->appName == active[i - 1]->appName) {
                ++current;
            } else {
                closeSpan();
                ++switches;
                current = 1;
            }
        }
        closeSpan();
    }
    metrics.contextSwitchCount = switches;

    double duration = 0;
    if (frames.size() < 2) {
        duration = captureInterval * double(frames.size());
    } else {
        duration = captureInterval;
        for (qsizetype i = 1; i < frames.size(); ++i) {
            const double gap = secondsFromTo(frames[i - 1]->timestamp, frames[i]->timestamp);
            if (gap > 0)
                duration += std::min(gap, gapThreshold);
        }
    }
    metrics.totalDurationSeconds = duration;
    metrics.idleFrameCount = idleCount;
    metrics.idleTimeSeconds = captureInterval * double(idleCount);
    metrics.activeFrameCount = active.size();
    metrics.activeTimeSeconds = std::max(duration - metrics.idleTimeSeconds, 0.0);

    const double meanSpan = spanCount > 0 ? double(spanTotal) / double(spanCount) : 0.0;
    metrics.avgFocusSpanSeconds = captureInterval * meanSpan;
    metrics.longestFocusSpanSeconds = captureInterval * double(longest);
    metrics.contextSwitchesPerHour = double(switches) / std::max(metrics.activeTimeSeconds / 3600.0, 0.001);

    const qint64 deep = metrics.categoryDistribution.value(WorkCategory::deepWork, 0);
    const qint64 comm = metrics.categoryDistribution.value(WorkCategory::communication, 0);
    const qint64 info = metrics.categoryDistribution.value(WorkCategory::information, 0);
    metrics.deepWorkRatio = double(deep) / double(metrics.totalFrames);
    metrics.informationProcessingRatio = double(info) / double(metrics.totalFrames);
    if (deep > 0)
        metrics.communicationToDeepWorkRatio = double(comm) / double(deep);
    else if (comm > 0)
        metrics.communicationToDeepWorkRatio = -1;
    else
        metrics.communicationToDeepWorkRatio = 0;

    const double d = metrics.deepWorkRatio;
    const double deepPart = 40 * std::min(d / 0.6, 1.0);
    const double spanPart = 30 * std::min(metrics.avgFocusSpanSeconds / 900, 1.0);
    const double switchPart =
        30 * std::max(1 - metrics.contextSwitchesPerHour / 30, 0.0) * (d > 0 ? 1.0 : 0.5);
    const double score = std::trunc(deepPart + spanPart + switchPart);
    metrics.focusScore = std::clamp<qint64>(qint64(score), 0, 100);
    return metrics;
}

QList<Insight> InsightEngine::generateInsights(const QList<RecordingSession>& sessions,
                                               const QList<FrameAnalysis>& frameAnalyses,
                                               const QList<TaskSegment>& tasks, const QMap<QString, qint64>& appUsage,
                                               double captureInterval, const QDateTime& now,
                                               const QTimeZone& timeZone)
{
    const WorkMetrics metrics = computeMetrics(frameAnalyses, appUsage, sessions, captureInterval);
    QList<Insight> result;
    for (const UnlockTier& tier : unlockTiers()) {
        if (frameAnalyses.size() < tier.minimumFrames) {
            Insight locked = card(tier.type, L10n::string(u(tier.lockedTitle)), {}, QStringLiteral("--"),
                                  typeLabel(tier.type), now);
            locked.isLocked = true;
            locked.unlockHint = L10n::string(u(tier.unlockHint));
            result.append(locked);
            continue;
        }
        std::optional<Insight> insight;
        switch (tier.type) {
        case InsightType::trend:
            insight = detectTrend(sessions, tasks, now);
            break;
        case InsightType::deepWork:
            insight = generateDeepWorkInsight(metrics, now);
            break;
        case InsightType::focus:
            insight = generateFocusScoreInsight(metrics, now);
            break;
        case InsightType::fragmentation:
            insight = generateFragmentationInsight(metrics, now);
            break;
        case InsightType::pattern:
            insight = detectPeakPerformance(frameAnalyses, sessions, now, timeZone);
            break;
        case InsightType::efficiency:
            insight = generateCommunicationInsight(metrics, now);
            break;
        }
        if (insight)
            result.append(*insight);
    }
    return result;
}

std::optional<Insight> InsightEngine::detectTrend(const QList<RecordingSession>& sessions,
                                                  const QList<TaskSegment>& tasks, const QDateTime& now)
{
    if (sessions.size() < 2)
        return std::nullopt;
    double total = 0;
    for (const RecordingSession& session : sessions)
        total += sessionLengthSeconds(session, now);
    const qint64 average = qint64(std::trunc(total / double(sessions.size()) / 60));
    const qint64 n = sessions.size();
    const qint64 k = tasks.size();
    return card(InsightType::trend, L10n::string(QStringLiteral("录制习惯统计")),
                L10n::format(QStringLiteral("已完成 %@ 次录制，平均时长 %@ 分钟，共识别 %@ 个工作任务。随着数据积累，Vesk 会为你发现更深层的工作模式和行为趋势。"),
                             number(n), number(average), number(k)),
                number(n), L10n::string(QStringLiteral("次录制")), now, sessionIdsOf(sessions));
}

std::optional<Insight> InsightEngine::generateDeepWorkInsight(const WorkMetrics& metrics, const QDateTime& now)
{
    if (metrics.totalFrames < 10)
        return std::nullopt;
    const QString deep = number(deepPercent(metrics));
    const QString info = number(infoPercent(metrics));
    const QString comm = number(commPercent(metrics));
    QString title;
    QString body;
    if (deepPercent(metrics) < 20) {
        title = L10n::format(QStringLiteral("你的时间真相：深度工作仅 %@%%"), deep);
        body = L10n::format(QStringLiteral("你可能以为自己一直在工作，但数据显示只有 %@%% 的时间在深度创造。%@%% 的时间在处理信息，%@%% 在沟通。尝试将信息处理集中到固定时段，为深度思考腾出整块时间。"),
                            deep, info, comm);
    } else if (deepPercent(metrics) < 40) {
        title = L10n::format(QStringLiteral("深度工作占比 %@%%，有提升空间"), deep);
        body = L10n::format(QStringLiteral("知识工作者的深度工作时间通常不超过 4 小时/天。你当前 %@%% 的深度工作占比接近平均水平，但信息处理（%@%%）仍占据大量时间。试试「两小时深度工作块」策略。"),
                            deep, info);
    } else {
        title = L10n::format(QStringLiteral("深度工作表现优秀：%@%%"), deep);
        body = L10n::format(QStringLiteral("你的深度工作占比达到 %@%%，远超多数知识工作者。信息处理仅占 %@%%，说明你善于控制信息输入量。继续保持这个节奏。"),
                            deep, info);
    }
    return card(InsightType::deepWork, title, body, deep + QStringLiteral("%"),
                L10n::string(QStringLiteral("深度工作")), now);
}

std::optional<Insight> InsightEngine::generateFocusScoreInsight(const WorkMetrics& metrics, const QDateTime& now)
{
    if (metrics.totalFrames < 10)
        return std::nullopt;
    const qint64 s = metrics.focusScore;
    const char* level = nullptr;
    const char* body = nullptr;
    if (s < 30) {
        level = "需要改善";
        body = "工作状态比较分散，深度工作时间不足，切换过于频繁。建议从「每天一个 90 分钟深度时段」开始练习，逐步建立专注习惯。";
    } else if (s < 50) {
        level = "及格";
        body = "有一定的专注能力，但还没有形成稳定的深度工作习惯。尝试在精力最好的时段安排最重要的思考工作，用简单的环境调整（耳机、关门、静音）提升专注度。";
    } else if (s < 70) {
        level = "良好";
        body = "专注表现不错，有明显的深度工作时段。继续优化信息处理效率，减少不必要的应用切换，可以进一步突破到优秀水平。";
    } else if (s < 85) {
        level = "优秀";
        body = "展现了出色的注意力管理能力：深度工作占比高，切换频率低，持续专注时间长。你已经超越了大多数知识工作者。";
    } else {
        level = "卓越";
        body = "专注力指标非常出色，深度工作、持续专注、低切换率三项均达到高水平。这是高绩效知识工作者的典型特征，保持这个状态。";
    }
    return card(InsightType::focus, L10n::format(QStringLiteral("专注力评分：%@ 分（%@）"), number(s), L10n::string(u(level))),
                L10n::string(u(body)), number(s), L10n::string(QStringLiteral("分（满分 100）")), now);
}

std::optional<Insight> InsightEngine::generateFragmentationInsight(const WorkMetrics& metrics, const QDateTime& now)
{
    if (metrics.totalFrames < 10)
        return std::nullopt;
    const QString average = WorkMetrics::formatSeconds(qint64(std::trunc(metrics.avgFocusSpanSeconds)));
    const QString longest = WorkMetrics::formatSeconds(qint64(std::trunc(metrics.longestFocusSpanSeconds)));
    const double r = metrics.contextSwitchesPerHour;
    // A number, so that the English text agrees with it.
    const qint64 h = qint64(std::trunc(r));
    QString title;
    QString body;
    if (r > 20) {
        title = L10n::format(QStringLiteral("高度碎片化：每小时切换 %@ 次"), h);
        body = L10n::format(QStringLiteral("你的注意力平均每 %@ 就被打断一次。研究表明每次上下文切换需要约 23 分钟才能恢复深度专注状态（Elin Rask, UC Irvine）。你的最长连续专注为 %@。建议：关闭通知，设定「免打扰时段」。"),
                            average, longest);
    } else if (r > 10) {
        title = L10n::format(QStringLiteral("中度碎片化：平均专注 %@"), average);
        body = L10n::format(QStringLiteral("每小时 %@ 次应用切换，平均专注段 %@，最长不间断 %@。注意力有一定连续性，但仍有优化空间。试试将沟通消息集中处理，或使用 Pomodoro 技巧保护专注时间。"),
                            h, average, longest);
    } else {
        title = L10n::format(QStringLiteral("专注力出色：平均连续 %@"), average);
        body = L10n::format(QStringLiteral("每小时仅 %@ 次切换，最长连续专注 %@。你展现了很强的注意力管理能力，这种专注深度是高质量思考和创造的基础。"),
                            h, longest);
    }
    return card(InsightType::fragmentation, title, body, number(metrics.contextSwitchCount),
                L10n::string(QStringLiteral("次切换")), now);
}

std::optional<Insight> InsightEngine::detectPeakPerformance(const QList<FrameAnalysis>& frameAnalyses,
                                                            const QList<RecordingSession>& sessions,
                                                            const QDateTime& now, const QTimeZone& timeZone)
{
    bool anyActive = false;
    std::array<qint64, 24> total{};
    std::array<qint64, 24> deep{};
    for (const FrameAnalysis& frame : frameAnalyses) {
        if (!frame.isActive())
            continue;
        anyActive = true;
        const int hour = frame.timestamp.toTimeZone(timeZone).time().hour();
        ++total[size_t(hour)];
        if (WorkCategoryClassifier::classify(frame.appName) == WorkCategory::deepWork)
            ++deep[size_t(hour)];
    }
    if (!anyActive)
        return std::nullopt;

    // Hours are examined from 0 upwards, so the earliest of equally good hours wins.
    std::optional<int> bestHour;
    double best = 0;
    for (int hour = 0; hour < 24; ++hour) {
        if (total[size_t(hour)] < 3)
            continue;
        const double concentration = double(deep[size_t(hour)]) / double(total[size_t(hour)]);
        if (concentration > best) {
            best = concentration;
            bestHour = hour;
        }
    }
    if (bestHour && best > 0.1) {
        const qint64 percent = rounded(best * 100);
        return card(InsightType::pattern, L10n::format(QStringLiteral("黄金时段：%@"), hourRange(*bestHour)),
                    L10n::format(QStringLiteral("在 %@:00 时段，你的深度工作浓度最高，达到 %@%%。这是你最适合安排高难度思考任务的时间窗口。保护好这个时段，避免安排会议和沟通。"),
                                 number(*bestHour), number(percent)),
                    number(percent) + QStringLiteral("%"), L10n::string(QStringLiteral("深度工作浓度")), now);
    }

    if (sessions.size() < 2)
        return std::nullopt;
    std::array<double, 24> time{};
    for (const RecordingSession& session : sessions) {
        const int hour = session.startTime.toTimeZone(timeZone).time().hour();
        time[size_t(hour)] += sessionLengthSeconds(session, now);
    }
    int peak = 0;
    double sum = 0;
    for (int hour = 0; hour < 24; ++hour) {
        sum += time[size_t(hour)];
        if (time[size_t(hour)] > time[size_t(peak)])
            peak = hour;
    }
    const qint64 percent = rounded(time[size_t(peak)] / std::max(sum, 1.0) * 100);
    return card(InsightType::pattern, L10n::format(QStringLiteral("高产时段：%@"), hourRange(peak)),
                L10n::format(QStringLiteral("你在 %@:00 附近的工作时间最长，占总录制时长的 %@%%。建议在这个时段安排需要深度思考的工作。"),
                             number(peak), number(percent)),
                number(percent) + QStringLiteral("%"), L10n::string(QStringLiteral("时间占比")), now,
                sessionIdsOf(sessions));
}

std::optional<Insight> InsightEngine::generateCommunicationInsight(const WorkMetrics& metrics, const QDateTime& now)
{
    if (metrics.totalFrames < 10)
        return std::nullopt;
    const qint64 commValue = commPercent(metrics);
    const qint64 deepValue = deepPercent(metrics);
    if (commValue <= 0 && deepValue < 1)
        return std::nullopt;
    const QString comm = number(commValue);
    const QString deep = number(deepValue);
    const double r = metrics.communicationToDeepWorkRatio;
    QString title;
    QString body;
    if (r < 0) {
        title = L10n::string(QStringLiteral("全部时间在沟通，深度工作为零"));
        body = L10n::format(QStringLiteral("这段时间里沟通占了 %@%%，但没有检测到深度工作。如果你有需要深度思考的任务，尝试划出一个完整的时间块，关闭沟通工具，进入深度工作模式。"),
                            comm);
    } else if (r > 2) {
        const QString f = cformat::fixed(r, 1);
        title = L10n::format(QStringLiteral("沟通远超创造：%@:1"), f);
        body = L10n::format(QStringLiteral("你每投入 1 分钟深度工作，就花了 %@ 分钟在沟通上。沟通占 %@%%，深度工作仅 %@%%。如果你不是专职沟通角色，这个比例值得关注——真正的价值创造往往发生在深度工作中。"),
                            f, comm, deep);
    } else if (r > 1) {
        title = L10n::string(QStringLiteral("沟通略多于创造"));
        body = L10n::format(QStringLiteral("沟通（%@%%）和深度工作（%@%%）基本持平，沟通稍多。对管理者来说这很正常；对个人贡献者来说，可以尝试将沟通集中到特定时段，为创造留出整块时间。"),
                            comm, deep);
    } else {
        if (deepValue <= 0)
            return std::nullopt;
        title = L10n::string(QStringLiteral("创造优先的工作模式"));
        body = L10n::format(QStringLiteral("深度工作（%@%%）明显多于沟通（%@%%），说明你善于保护创造时间。这是高产出知识工作者的典型特征——价值来自深度思考，而非即时响应。"),
                            deep, comm);
    }
    return card(InsightType::efficiency, title, body, comm + u("% / ") + deep + QStringLiteral("%"),
                L10n::string(QStringLiteral("沟通 / 深度")), now);
}

} // namespace vesk
