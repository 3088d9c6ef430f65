#include "core/segmentation/task_analyzer.h"

#include "core/base/text_units.h"
#include "core/config/l10n.h"
#include "core/segmentation/segmentation_text.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <vector>

namespace vesk {

namespace {

const QString kUnknownApp = QStringLiteral("Unknown");

QDateTime sentinelTime()
{
    static const QDateTime sentinel(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
    return sentinel;
}

// The trimmed application name of a group's first record; "Unknown" for an empty group.
QString leadingApp(const QList<TaskAnalyzer::FrameRecord>& records)
{
    return records.isEmpty() ? kUnknownApp : text::trimmed(records.first().appName);
}

QString lastTitle(const QList<TaskAnalyzer::FrameRecord>& records)
{
    return records.isEmpty() ? QString() : records.last().windowTitle;
}

QString firstTitle(const QList<TaskAnalyzer::FrameRecord>& records)
{
    return records.isEmpty() ? QString() : records.first().windowTitle;
}

// Seconds from `from` to `to`; NaN when either instant is unknown.
double secondsOrNaN(const QDateTime& from, const QDateTime& to)
{
    if (!from.isValid() || !to.isValid())
        return std::numeric_limits<double>::quiet_NaN();
    return double(from.msecsTo(to)) / 1000.0;
}

// Adds the trimmed, non-empty value unless a canonically equal one is already there or the list is
// full.
void addSample(QStringList& samples, QStringList& seen, const QString& value, qsizetype cap)
{
    if (samples.size() >= cap)
        return;
    const QString trimmedValue = text::trimmed(value);
    if (trimmedValue.isEmpty())
        return;
    const QString key = segtext::canonical(trimmedValue);
    if (seen.contains(key))
        return;
    seen.append(key);
    samples.append(trimmedValue);
}

TaskGroupSemanticDecision fallbackDecision(const TaskGroupSummary& summary, qint64 confidence)
{
    return TaskGroupSemanticDecision{summary.groupId,
                                     TaskAnalyzer::mostFrequent(summary.taskNameSamples).value_or(summary.appName),
                                     L10n::format(QStringLiteral("在 %@ 中处理相关任务"), summary.appName), false,
                                     confidence};
}

bool hasContinuationCue(const TaskGroupSummary* current, const TaskGroupSummary* next)
{
    QStringList links;
    if (current)
        links += current->contextLinkSamples;
    if (next)
        links += next->contextLinkSamples;
    const QString joined = links.join(QLatin1Char(' ')).toLower();
    return joined.contains(QStringLiteral("延续")) || joined.contains(QStringLiteral("继续推进"))
        || joined.contains(QStringLiteral("转入"));
}

QString firstGoal(const TaskGroupSummary* summary)
{
    return summary && !summary->goalSamples.isEmpty() ? summary->goalSamples.first() : QString();
}

} // namespace

// --- Records ---

bool TaskAnalyzer::FrameRecord::isActive() const
{
    return !analysis.stateType || isActiveState(*analysis.stateType);
}

QDateTime TaskAnalyzer::RuleGroup::startTime() const
{
    return records.isEmpty() ? sentinelTime() : records.first().timestamp;
}

QDateTime TaskAnalyzer::RuleGroup::endTime() const
{
    return records.isEmpty() ? sentinelTime() : records.last().timestamp;
}

// --- Frame history ---

TaskAnalyzer::TaskAnalyzer(std::optional<SemanticRefiner> semanticRefiner)
    : semanticRefiner_(std::move(semanticRefiner))
{
}

void TaskAnalyzer::addAnalysis(qint64 frameIndex, VLMAnalysis analysis, QString appName, QString windowTitle,
                               QDateTime timestamp)
{
    const auto state = analysis.stateType;
    analysisHistory_.append(
        FrameRecord{frameIndex, std::move(timestamp), std::move(analysis), std::move(appName), std::move(windowTitle)});
    if (state == FrameState::systemIdle)
        ++idleFrameCount_;
    else if (state == FrameState::transition)
        ++transitionFrameCount_;
}

QList<TaskAnalyzer::HistoryEntry> TaskAnalyzer::getHistory() const
{
    QList<HistoryEntry> history;
    history.reserve(analysisHistory_.size());
    for (const auto& record : analysisHistory_)
        history.append(HistoryEntry{record.frameIndex, record.analysis, record.appName});
    return history;
}

// --- Similarity ---

qint64 TaskAnalyzer::levenshteinDistance(const QString& a, const QString& b)
{
    const QStringList left = segtext::canonicalGraphemes(a);
    const QStringList right = segtext::canonicalGraphemes(b);
    if (left.isEmpty())
        return right.size();
    if (right.isEmpty())
        return left.size();

    // One row over `right`; `diagonal` holds the cell above-left before it is overwritten.
    std::vector<qint64> row(std::size_t(right.size()) + 1);
    for (std::size_t j = 0; j < row.size(); ++j)
        row[j] = qint64(j);
    for (qsizetype i = 1; i <= left.size(); ++i) {
        qint64 diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= right.size(); ++j) {
            const qint64 above = row[std::size_t(j)];
            if (left[i - 1] == right[j - 1])
                row[std::size_t(j)] = diagonal;
            else
                row[std::size_t(j)] = 1 + std::min({row[std::size_t(j - 1)], diagonal, above});
            diagonal = above;
        }
    }
    return row.back();
}

bool TaskAnalyzer::isWindowTitleSimilar(const QString& a, const QString& b)
{
    const QString left = text::trimmed(a);
    const QString right = text::trimmed(b);
    if (left.isEmpty())
        return right.isEmpty();
    if (right.isEmpty())
        return false;
    const qint64 maxLen = std::max(segtext::canonicalGraphemes(left).size(), segtext::canonicalGraphemes(right).size());
    return double(levenshteinDistance(left, right)) / double(maxLen) < 0.3;
}

double TaskAnalyzer::similarityScore(const QString& a, const QString& b)
{
    const QString left = text::trimmed(a);
    const QString right = text::trimmed(b);
    if (left.isEmpty() || right.isEmpty())
        return 0.0;
    if (segtext::canonicallyEqual(left, right))
        return 1.0;
    const qint64 maxLen = std::max(segtext::canonicalGraphemes(left).size(), segtext::canonicalGraphemes(right).size());
    return 1.0 - double(levenshteinDistance(left, right)) / double(maxLen);
}

// --- Stage 1 ---

std::pair<QList<TaskAnalyzer::RuleGroup>, QList<TaskAnalyzer::RuleGroup>>
TaskAnalyzer::buildRuleGroups(const QList<FrameRecord>& records)
{
    if (records.isEmpty())
        return {};
    QList<RuleGroup> rawGroups;
    qint64 counter = 0;
    RuleGroup open{QStringLiteral("g%1").arg(counter++), {records.first()}};
    for (qsizetype i = 1; i < records.size(); ++i) {
        const FrameRecord& current = records[i];
        const FrameRecord& last = open.records.last();
        const bool joins = current.frameIndex >= last.frameIndex
            && segtext::canonicallyEqual(text::trimmed(current.appName), text::trimmed(last.appName))
            && current.analysis.isTaskSwitch != true && isWindowTitleSimilar(current.windowTitle, last.windowTitle);
        if (joins) {
            open.records.append(current);
        } else {
            rawGroups.append(std::move(open));
            open = RuleGroup{QStringLiteral("g%1").arg(counter++), {current}};
        }
    }
    rawGroups.append(std::move(open));
    QList<RuleGroup> mergedGroups = mergeByAppGap(rawGroups, appGapSeconds);
    return {std::move(rawGroups), std::move(mergedGroups)};
}

QList<TaskAnalyzer::RuleGroup> TaskAnalyzer::mergeByAppGap(const QList<RuleGroup>& groups, double maxGapSeconds)
{
    if (groups.isEmpty())
        return {};
    QList<RuleGroup> result;
    RuleGroup open = groups.first();
    for (qsizetype i = 1; i < groups.size(); ++i) {
        const RuleGroup& next = groups[i];
        const bool sameApp = segtext::canonicallyEqual(leadingApp(open.records), leadingApp(next.records));
        const double gap = secondsOrNaN(open.endTime(), next.startTime());
        const bool titlesSimilar = isWindowTitleSimilar(lastTitle(open.records), firstTitle(next.records));
        const double nameScore = similarityScore(open.records.isEmpty() ? QString() : open.records.last().analysis.taskName,
                                                 next.records.isEmpty() ? QString() : next.records.first().analysis.taskName);
        const bool reversed = !open.records.isEmpty() && !next.records.isEmpty()
            && next.records.first().frameIndex < open.records.last().frameIndex;
        // A NaN gap fails the comparison, so an unknown gap never joins.
        if (!reversed && sameApp && gap < maxGapSeconds && (titlesSimilar || nameScore >= 0.45)) {
            open.records += next.records;
        } else {
            result.append(std::move(open));
            open = next;
        }
    }
    result.append(std::move(open));
    return result;
}

// --- Stage 2 ---

TaskGroupSummary TaskAnalyzer::summarize(const RuleGroup& group)
{
    TaskGroupSummary summary;
    summary.groupId = group.groupId;
    summary.appName = group.records.isEmpty() ? kUnknownApp : group.records.first().appName;
    QStringList seenTitles, seenNames, seenIntents, seenGoals, seenLinks;
    for (const auto& record : group.records) {
        addSample(summary.titleSamples, seenTitles, record.windowTitle, 8);
        addSample(summary.taskNameSamples, seenNames, record.analysis.taskName, 8);
        if (const auto& insight = record.analysis.agentInsight) {
            addSample(summary.intentSamples, seenIntents, insight->intent, 6);
            addSample(summary.goalSamples, seenGoals, insight->goal, 4);
            for (const auto& link : insight->contextLinks)
                addSample(summary.contextLinkSamples, seenLinks, link, 6);
        }
    }
    if (!group.records.isEmpty()) {
        summary.startFrameIndex = group.records.first().frameIndex;
        summary.endFrameIndex = group.records.last().frameIndex;
    }
    const double duration = secondsOrNaN(group.startTime(), group.endTime());
    summary.durationSeconds = duration > 0 ? duration : 0.0;
    return summary;
}

std::optional<QString> TaskAnalyzer::mostFrequent(const QStringList& values)
{
    QStringList keys;        // canonical forms, in order of first occurrence
    QStringList firstSeen;   // the trimmed value as first met
    QList<qsizetype> counts;
    for (const auto& value : values) {
        const QString trimmedValue = text::trimmed(value);
        if (trimmedValue.isEmpty())
            continue;
        const QString key = segtext::canonical(trimmedValue);
        const qsizetype at = keys.indexOf(key);
        if (at >= 0) {
            ++counts[at];
        } else {
            keys.append(key);
            firstSeen.append(trimmedValue);
            counts.append(1);
        }
    }
    std::optional<QString> best;
    qsizetype bestCount = 0;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (counts[i] > bestCount) {
            best = firstSeen[i];
            bestCount = counts[i];
        }
    }
    return best;
}

QList<TaskGroupSemanticDecision> TaskAnalyzer::fallbackDecisions(const QList<TaskGroupSummary>& summaries)
{
    QList<TaskGroupSemanticDecision> decisions;
    for (const auto& summary : summaries)
        decisions.append(fallbackDecision(summary, 70));
    return decisions;
}

QList<TaskGroupSemanticDecision> TaskAnalyzer::mergeFallbackWithRefined(const QList<TaskGroupSummary>& summaries,
                                                                        const QList<TaskGroupSemanticDecision>& refined)
{
    QHash<QString, TaskGroupSemanticDecision> byGroup;
    for (const auto& decision : refined)
        byGroup.insert(decision.groupId, decision);
    QList<TaskGroupSemanticDecision> decisions;
    for (const auto& summary : summaries) {
        const auto it = byGroup.constFind(summary.groupId);
        decisions.append(it != byGroup.constEnd() ? *it : fallbackDecision(summary, 60));
    }
    return decisions;
}

QCoro::Task<QList<TaskGroupSemanticDecision>> TaskAnalyzer::resolveSemanticDecisions(QList<TaskGroupSummary> summaries)
{
    if (!semanticRefiner_)
        co_return fallbackDecisions(summaries);
    QList<TaskGroupSemanticDecision> refined;
    try {
        refined = co_await (*semanticRefiner_)(summaries);
    } catch (const std::exception&) {
        // Deliberately quiet: a lost refinement only costs the model's names, and local decisions
        // take their place for every group.
        co_return fallbackDecisions(summaries);
    }
    if (refined.size() == summaries.size())
        co_return refined;
    co_return mergeFallbackWithRefined(summaries, refined);
}

// --- Stage 3 ---

bool TaskAnalyzer::shouldApplySemanticMerge(const RuleGroup& current, const RuleGroup& next,
                                            const TaskGroupSemanticDecision* currentDecision,
                                            const TaskGroupSemanticDecision* nextDecision,
                                            const TaskGroupSummary* currentSummary, const TaskGroupSummary* nextSummary)
{
    if (!currentDecision || !currentDecision->mergeWithNext || currentDecision->confidence < 85)
        return false;
    const bool sameApp = segtext::canonicallyEqual(leadingApp(current.records), leadingApp(next.records));
    const bool titlesSimilar = isWindowTitleSimilar(lastTitle(current.records), firstTitle(next.records));
    const double nameScore = similarityScore(currentDecision->taskName, nextDecision ? nextDecision->taskName : QString());
    const double intentScore = similarityScore(currentDecision->intent, nextDecision ? nextDecision->intent : QString());
    const double goalScore = similarityScore(firstGoal(currentSummary), firstGoal(nextSummary));
    const bool cue = hasContinuationCue(currentSummary, nextSummary);
    if (sameApp)
        return titlesSimilar || nameScore >= 0.45 || intentScore >= 0.4 || goalScore >= 0.35 || cue;
    return nameScore >= 0.45 && (goalScore >= 0.35 || intentScore >= 0.4 || cue) && currentDecision->confidence >= 92;
}

QList<TaskAnalyzer::MergedGroup> TaskAnalyzer::applyMergeHints(const QList<RuleGroup>& groups,
                                                               const QHash<QString, TaskGroupSemanticDecision>& decisionByGroup,
                                                               const QHash<QString, TaskGroupSummary>& summaryByGroup)
{
    const auto find = [](const auto& map, const QString& key) {
        const auto it = map.constFind(key);
        return it == map.constEnd() ? nullptr : &*it;
    };
    QList<MergedGroup> result;
    qsizetype i = 0;
    while (i < groups.size()) {
        MergedGroup merged{{groups[i].groupId}, groups[i].records};
        while (i + 1 < groups.size()) {
            const RuleGroup& current = groups[i];
            const RuleGroup& next = groups[i + 1];
            if (!shouldApplySemanticMerge(current, next, find(decisionByGroup, current.groupId),
                                          find(decisionByGroup, next.groupId), find(summaryByGroup, current.groupId),
                                          find(summaryByGroup, next.groupId)))
                break;
            merged.groupIds.append(next.groupId);
            merged.records += next.records;
            ++i;
        }
        result.append(std::move(merged));
        ++i;
    }
    return result;
}

QString TaskAnalyzer::formatDuration(double seconds)
{
    return segtext::formatDuration(seconds);
}

TaskSegment TaskAnalyzer::assembleSegment(const MergedGroup& group,
                                          const QHash<QString, TaskGroupSemanticDecision>& decisionByGroup)
{
    const FrameRecord& first = group.records.first();
    const FrameRecord& last = group.records.last();

    const TaskGroupSemanticDecision* best = nullptr;
    for (const auto& id : group.groupIds) {
        const auto it = decisionByGroup.constFind(id);
        if (it != decisionByGroup.constEnd() && (!best || it->confidence > best->confidence))
            best = &*it;
    }

    TaskSegment segment;
    const QString bestName = best ? text::trimmed(best->taskName) : QString();
    if (!bestName.isEmpty()) {
        segment.taskName = bestName;
    } else {
        QStringList names;
        for (const auto& record : group.records)
            names.append(record.analysis.taskName);
        segment.taskName = mostFrequent(names).value_or(L10n::string(QStringLiteral("未命名任务")));
    }

    // Empty step texts are skipped without resetting the comparison: A, "", A is one step.
    QString lastStepKey;
    for (const auto& record : group.records) {
        const QString step = text::trimmed(record.analysis.currentStep);
        if (step.isEmpty())
            continue;
        const QString key = segtext::canonical(step);
        if (!segment.steps.isEmpty() && key == lastStepKey)
            continue;
        segment.steps.append(TaskStep{segment.steps.size(), step, record.frameIndex, record.appName, step});
        lastStepKey = key;
    }
    if (segment.steps.isEmpty()) {
        const QString step = text::trimmed(first.analysis.currentStep);
        const QString text = step.isEmpty() ? L10n::string(QStringLiteral("处理中")) : step;
        segment.steps.append(TaskStep{0, text, first.frameIndex, first.appName, text});
    }

    double sum = 0;
    for (const auto& record : group.records)
        sum += double(record.analysis.confidence);
    segment.confidence = sum / double(group.records.size()) * 0.7 + (best ? double(best->confidence) * 0.3 : 21.0);

    ++taskCounter_;
    segment.taskId = QStringLiteral("task_") + QString::asprintf("%03lld", static_cast<long long>(taskCounter_));

    const QString intent = best ? text::trimmed(best->intent) : QString();
    const double elapsed = secondsOrNaN(first.timestamp, last.timestamp);
    segment.description = QStringList{intent.isEmpty() ? QStringLiteral("未提供意图描述") : intent,
                                      first.appName.isEmpty() ? QStringLiteral("未知应用") : first.appName,
                                      formatDuration(elapsed > 0 ? elapsed : 0.0)}
                              .join(QStringLiteral(" · "));
    segment.startFrameIndex = first.frameIndex;
    segment.endFrameIndex = last.frameIndex;
    return segment;
}

QCoro::Task<void> TaskAnalyzer::finalize()
{
    detectedTasks_.clear();
    taskCounter_ = 0;
    lastDiagnostics_.reset();

    QList<FrameRecord> active;
    for (const auto& record : analysisHistory_) {
        if (record.isActive())
            active.append(record);
    }
    if (active.isEmpty()) {
        lastDiagnostics_ = TaskSegmentationDiagnostics{};
        co_return;
    }

    auto [rawGroups, mergedGroups] = buildRuleGroups(active);
    QList<TaskGroupSummary> summaries;
    for (const auto& group : mergedGroups)
        summaries.append(summarize(group));

    const QList<TaskGroupSemanticDecision> decisions = co_await resolveSemanticDecisions(summaries);

    QHash<QString, TaskGroupSemanticDecision> decisionByGroup;
    for (const auto& decision : decisions)
        decisionByGroup.insert(decision.groupId, decision);
    QHash<QString, TaskGroupSummary> summaryByGroup;
    for (const auto& summary : summaries)
        summaryByGroup.insert(summary.groupId, summary);

    for (const auto& group : applyMergeHints(mergedGroups, decisionByGroup, summaryByGroup))
        detectedTasks_.append(assembleSegment(group, decisionByGroup));

    TaskSegmentationDiagnostics diagnostics;
    diagnostics.activeFrameCount = active.size();
    diagnostics.stage1RawGroupCount = rawGroups.size();
    diagnostics.stage1MergedGroupCount = mergedGroups.size();
    diagnostics.semanticDecisionCount = decisions.size();
    diagnostics.semanticMergeHintCount =
        std::count_if(decisions.begin(), decisions.end(), [](const auto& d) { return d.mergeWithNext; });
    diagnostics.finalTaskCount = detectedTasks_.size();
    lastDiagnostics_ = diagnostics;
}

} // namespace vesk
