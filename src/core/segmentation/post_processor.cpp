#include "core/segmentation/post_processor.h"

#include "core/base/text_units.h"
#include "core/base/uuid.h"
#include "core/segmentation/segmentation_text.h"
#include "core/vision/work_category_classifier.h"

#include <QHash>
#include <QMap>

namespace vesk {

namespace {

// The frame under another task name; the switch flag and the verified application no longer hold.
void rename(FrameAnalysis& frame, const QString& name)
{
    frame.analysis.taskName = name;
    frame.analysis.isTaskSwitch = false;
    frame.analysis.actualAppName.reset();
}

QString intentOf(const FrameAnalysis& frame)
{
    return frame.analysis.agentInsight ? frame.analysis.agentInsight->intent : QString();
}

QString goalOf(const FrameAnalysis& frame)
{
    return frame.analysis.agentInsight ? frame.analysis.agentInsight->goal : QString();
}

// A run of neighbouring frames that are all inactive, or all active under one task name.
struct Segment {
    qsizetype startIdx = 0;
    qsizetype endIdx = 0; // inclusive
    QString taskName;     // of the run's first frame
    bool isActive = false;
};

const QStringList& idleKeywords()
{
    static const QStringList words{QStringLiteral("系统空闲"),    QStringLiteral("屏保"),        QStringLiteral("锁屏"),
                                   QStringLiteral("screensaver"), QStringLiteral("lock screen"), QStringLiteral("idle")};
    return words;
}

} // namespace

QSet<QString> PostProcessor::bigrams(const QString& text)
{
    const QStringList characters = text::graphemes(text);
    if (characters.size() < 2)
        return {text};
    QSet<QString> pairs;
    for (qsizetype i = 0; i + 1 < characters.size(); ++i)
        pairs.insert(characters[i] + characters[i + 1]);
    return pairs;
}

double PostProcessor::diceSimilarity(const QString& a, const QString& b)
{
    const QSet<QString> left = bigrams(a);
    const QSet<QString> right = bigrams(b);
    if (left.isEmpty() || right.isEmpty())
        return 0.0;
    qsizetype shared = 0;
    for (const auto& pair : left) {
        if (right.contains(pair))
            ++shared;
    }
    return 2.0 * double(shared) / double(left.size() + right.size());
}

std::optional<QString> PostProcessor::mostFrequentNonEmpty(const QStringList& values)
{
    QStringList order;
    QHash<QString, qsizetype> counts;
    for (const auto& value : values) {
        const QString trimmedValue = text::trimmed(value);
        if (trimmedValue.isEmpty())
            continue;
        if (!counts.contains(trimmedValue))
            order.append(trimmedValue);
        ++counts[trimmedValue];
    }
    std::optional<QString> best;
    qsizetype bestCount = 0;
    for (const auto& value : order) {
        if (counts.value(value) > bestCount) {
            best = value;
            bestCount = counts.value(value);
        }
    }
    return best;
}

QString PostProcessor::formatDuration(double seconds)
{
    return segtext::formatDuration(seconds);
}

QString PostProcessor::describeSegment(const QList<FrameAnalysis>& frames)
{
    if (frames.isEmpty())
        return {};
    QStringList apps;
    for (const auto& frame : frames)
        apps.append(frame.appName);
    const QString app = mostFrequentNonEmpty(apps).value_or(QStringLiteral("未知应用"));
    const double elapsed = double(frames.first().timestamp.msecsTo(frames.last().timestamp)) / 1000.0;
    const QString duration = formatDuration(elapsed > 0 ? elapsed : 0.0);
    for (const auto& frame : frames) {
        const QString step = text::trimmed(frame.analysis.currentStep);
        if (!step.isEmpty())
            return step + QStringLiteral(" · ") + app + QStringLiteral(" · ") + duration;
    }
    return app + QStringLiteral(" · ") + duration;
}

void PostProcessor::applyIdleSafetyNet(QList<FrameAnalysis>& frames, const FeedbackAdaptiveProfile& profile)
{
    for (auto& frame : frames) {
        const auto state = frame.effectiveState();
        if (state == FrameState::systemIdle || state == FrameState::transition)
            continue;
        if (WorkCategoryClassifier::systemIdleApps().contains(frame.appName)) {
            frame.frameState = FrameState::systemIdle;
        } else if (WorkCategoryClassifier::transitionApps().contains(frame.appName)) {
            frame.frameState = FrameState::transition;
        } else if (frame.analysis.confidence < profile.idleConfidenceThreshold) {
            const QString name = frame.analysis.taskName.toLower();
            for (const auto& keyword : idleKeywords()) {
                if (name.contains(keyword)) {
                    frame.frameState = FrameState::systemIdle;
                    break;
                }
            }
        }
    }
}

void PostProcessor::unifyTaskNames(QList<FrameAnalysis>& frames, const FeedbackAdaptiveProfile& profile)
{
    // Names in order of first occurrence, so that clustering is the same on every run.
    QStringList names;
    QHash<QString, qsizetype> counts;
    for (const auto& frame : frames) {
        if (!frame.isActive())
            continue;
        const QString& name = frame.analysis.taskName;
        if (!counts.contains(name))
            names.append(name);
        ++counts[name];
    }

    QSet<QString> assigned;
    QHash<QString, QString> canonicalOf;
    for (const auto& seed : names) {
        if (assigned.contains(seed))
            continue;
        assigned.insert(seed);
        QStringList cluster{seed};
        for (const auto& other : names) {
            if (assigned.contains(other))
                continue;
            // Compared with the seed only, never with the other members.
            if (diceSimilarity(seed, other) >= profile.taskNameUnifySimilarity) {
                assigned.insert(other);
                cluster.append(other);
            }
        }
        if (cluster.size() < 2)
            continue;
        QString canonical = cluster.first();
        for (const auto& member : cluster) {
            if (counts.value(member) > counts.value(canonical))
                canonical = member;
        }
        for (const auto& member : cluster) {
            if (member != canonical)
                canonicalOf.insert(member, canonical);
        }
    }
    if (canonicalOf.isEmpty())
        return;
    for (auto& frame : frames) {
        if (!frame.isActive())
            continue;
        const auto it = canonicalOf.constFind(frame.analysis.taskName);
        if (it != canonicalOf.constEnd())
            rename(frame, *it);
    }
}

void PostProcessor::mergeShortSegments(QList<FrameAnalysis>& frames, const FeedbackAdaptiveProfile& profile)
{
    if (frames.size() < 4)
        return;

    // The runs are cut once, before any frame changes.
    QList<Segment> segments;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        const bool active = frames[i].isActive();
        if (!segments.isEmpty()) {
            Segment& last = segments.last();
            const FrameAnalysis& previous = frames[last.endIdx];
            const bool sameRun = last.isActive == active
                && (!active || previous.analysis.taskName == frames[i].analysis.taskName);
            if (sameRun) {
                last.endIdx = i;
                continue;
            }
        }
        segments.append(Segment{i, i, frames[i].analysis.taskName, active});
    }

    for (const auto& segment : segments) {
        const bool isShort = segment.endIdx - segment.startIdx + 1 <= profile.shortSegmentMaxLength;
        if (!isShort || !segment.isActive || segment.startIdx == 0)
            continue;
        // The nearest active frame before the run, as earlier merges of this pass left it.
        qsizetype predecessor = segment.startIdx - 1;
        while (predecessor >= 0 && !frames[predecessor].isActive())
            --predecessor;
        if (predecessor < 0)
            continue;
        const FrameAnalysis& before = frames[predecessor];
        const FrameAnalysis& first = frames[segment.startIdx];
        const QString beforeIntent = intentOf(before);
        const QString firstIntent = intentOf(first);
        const QString beforeGoal = goalOf(before);
        const QString firstGoal = goalOf(first);
        const bool merge =
            diceSimilarity(before.analysis.taskName, segment.taskName) >= profile.shortSegmentTaskSimilarity
            || (!beforeIntent.isEmpty() && !firstIntent.isEmpty()
                && diceSimilarity(beforeIntent, firstIntent) >= profile.shortSegmentIntentSimilarity)
            || (!beforeGoal.isEmpty() && !firstGoal.isEmpty()
                && diceSimilarity(beforeGoal, firstGoal) >= profile.shortSegmentGoalSimilarity);
        if (!merge)
            continue;
        const QString name = before.analysis.taskName;
        for (qsizetype i = segment.startIdx; i <= segment.endIdx; ++i)
            rename(frames[i], name);
    }
}

QList<TaskSegment> PostProcessor::dropFullyInactiveTasks(const QList<TaskSegment>& tasks,
                                                         const QList<FrameAnalysis>& frameAnalyses)
{
    if (tasks.isEmpty())
        return tasks;
    QMap<qint64, bool> activeByIndex; // a later frame with the same index wins
    for (const auto& frame : frameAnalyses)
        activeByIndex.insert(frame.frameIndex, frame.isActive());

    QList<TaskSegment> kept;
    for (const auto& task : tasks) {
        const qint64 lo = std::min(task.startFrameIndex, task.endFrameIndex);
        const qint64 hi = std::max(task.startFrameIndex, task.endFrameIndex);
        bool anyKnown = false;
        bool anyActive = false;
        for (auto it = activeByIndex.lowerBound(lo); it != activeByIndex.end() && it.key() <= hi; ++it) {
            anyKnown = true;
            if (it.value()) {
                anyActive = true;
                break;
            }
        }
        // A task none of whose frames is known is kept: there is nothing to judge it by.
        if (anyActive || !anyKnown)
            kept.append(task);
    }
    return kept;
}

QList<TaskSegment> PostProcessor::reaggregateTasks(const QList<FrameAnalysis>& frames)
{
    QList<FrameAnalysis> active;
    for (const auto& frame : frames) {
        if (frame.isActive())
            active.append(frame);
    }

    QList<TaskSegment> tasks;
    const auto makeTask = [&tasks](const QList<FrameAnalysis>& bucket) {
        TaskSegment task;
        task.taskId = newUUIDString();
        task.taskName = bucket.first().analysis.taskName;
        task.description = describeSegment(bucket);
        task.startFrameIndex = bucket.first().frameIndex;
        task.endFrameIndex = bucket.last().frameIndex;
        double sum = 0;
        for (const auto& frame : bucket) {
            sum += double(frame.analysis.confidence);
            const QString step = text::trimmed(frame.analysis.currentStep);
            if (step.isEmpty() || (!task.steps.isEmpty() && task.steps.last().description == step))
                continue;
            task.steps.append(TaskStep{task.steps.size(), step, frame.frameIndex, frame.appName, step});
        }
        if (task.steps.isEmpty()) {
            const FrameAnalysis& first = bucket.first();
            task.steps.append(TaskStep{0, QStringLiteral("处理中"), first.frameIndex, first.appName, QStringLiteral("处理中")});
        }
        task.confidence = sum / double(bucket.size());
        tasks.append(std::move(task));
    };

    QList<FrameAnalysis> bucket;
    for (const auto& frame : active) {
        if (!bucket.isEmpty() && bucket.last().analysis.taskName != frame.analysis.taskName) {
            makeTask(bucket);
            bucket.clear();
        }
        bucket.append(frame);
    }
    if (!bucket.isEmpty())
        makeTask(bucket);
    return tasks;
}

PostProcessor::SegmentationTrace PostProcessor::process(QList<FrameAnalysis>& frameAnalyses, QList<TaskSegment>& tasks,
                                                        const FeedbackAdaptiveProfile& adaptiveProfile)
{
    const qint64 inputTaskCount = tasks.size();
    if (frameAnalyses.isEmpty())
        return {inputTaskCount, 0, false, inputTaskCount};

    // The idle net runs first so that the frames it idles take no part in naming or rebuilding.
    applyIdleSafetyNet(frameAnalyses, adaptiveProfile);
    unifyTaskNames(frameAnalyses, adaptiveProfile);
    mergeShortSegments(frameAnalyses, adaptiveProfile);

    SegmentationTrace trace{inputTaskCount, 0, false, 0};
    if (!tasks.isEmpty()) {
        tasks = dropFullyInactiveTasks(tasks, frameAnalyses);
        trace.droppedInactiveTaskCount = inputTaskCount - tasks.size();
    } else {
        tasks = reaggregateTasks(frameAnalyses);
        trace.usedFallback = true;
    }
    trace.persistedTaskCount = tasks.size();
    return trace;
}

} // namespace vesk
