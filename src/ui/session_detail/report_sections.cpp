#include "ui/session_detail/report_sections.h"

#include "core/analysis/analysis_context_window.h"
#include "core/config/l10n.h"
#include "core/config/vesk_date_formatters.h"
#include "core/segmentation/app_colors.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vesk::ReportSections {

namespace {

std::optional<qint64> truncatedWhole(double value)
{
    // 2^63 is exactly representable; anything from there on (or not finite) has no integer.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(value) || value >= limit || value <= -limit)
        return std::nullopt;
    return qint64(std::trunc(value));
}

} // namespace

QList<PendingAction> visibleSuggestions(const QList<PendingAction>& all, bool showAll)
{
    if (showAll || all.size() <= suggestionLimit)
        return all;
    return all.mid(0, suggestionLimit);
}

std::optional<GroupResolution> groupResolution(const QString& suggestionId, const QList<PendingAction>& visible,
                                               const QList<TaskGroupRecord>& groups)
{
    const auto group = std::find_if(groups.begin(), groups.end(),
                                    [&](const TaskGroupRecord& g) { return g.memberIDs.contains(suggestionId); });
    if (group == groups.end())
        return std::nullopt;
    QStringList members;
    for (const PendingAction& action : visible) {
        if (group->memberIDs.contains(action.id))
            members.append(action.id);
    }
    if (members.size() < 2)
        return std::nullopt;
    return GroupResolution{*group, members};
}

QList<SuggestionLine> suggestionLines(const QList<PendingAction>& visible, const QList<TaskGroupRecord>& groups,
                                      const QSet<QString>& collapsedGroupIds)
{
    QList<SuggestionLine> lines;
    for (const PendingAction& action : visible) {
        const auto resolution = groupResolution(action.id, visible, groups);
        SuggestionLine row;
        row.action = action;
        if (!resolution) {
            lines.append(row);
            continue;
        }
        const bool collapsed = collapsedGroupIds.contains(resolution->group.id);
        if (resolution->memberIds.constFirst() == action.id) {
            SuggestionLine header;
            header.isGroupHeader = true;
            header.group = resolution->group;
            header.collapsed = collapsed;
            header.groupMemberCount = resolution->group.memberCount();
            lines.append(header);
        }
        if (!collapsed)
            lines.append(row);
    }
    return lines;
}

TimelineCategory categoryFor(ActionType type)
{
    switch (type) {
    case ActionType::communication:
    case ActionType::meeting:
        return TimelineCategory::communication;
    case ActionType::documentation:
        return TimelineCategory::review;
    case ActionType::action:
        return TimelineCategory::deepWork;
    case ActionType::attention:
        return TimelineCategory::routine;
    }
    return TimelineCategory::routine;
}

std::optional<TaskPriority> priorityFor(qint64 priority)
{
    switch (priority) {
    case 1:
        return TaskPriority::high;
    case 2:
        return TaskPriority::medium;
    case 3:
        return TaskPriority::low;
    default:
        return std::nullopt;
    }
}

std::optional<PendingAction> inboxCard(const QString& suggestionId, const QList<PendingAction>& inbox,
                                       const PendingStateAuthority::Facts& facts)
{
    for (const PendingAction& card : inbox) {
        if (card.id == suggestionId)
            return card;
    }
    const QString primary = facts.canonical(suggestionId);
    for (const PendingAction& card : inbox) {
        if (facts.canonical(card.id) == primary)
            return card;
    }
    return std::nullopt;
}

QList<PendingAction> withInboxStates(QList<PendingAction> actions, const QList<PendingAction>& inbox,
                                     const PendingStateAuthority::Facts& facts)
{
    for (PendingAction& action : actions) {
        const std::optional<PendingAction> card = inboxCard(action.id, inbox, facts);
        const ActionStatus recorded = card ? card->status : action.status;
        switch (PendingStateAuthority::state(action.id, pendingStateFromRecordedStatus(toRaw(recorded)), facts)) {
        case PendingStateAuthority::State::adopted:
            action.status = ActionStatus::done;
            break;
        case PendingStateAuthority::State::skipped:
            action.status = ActionStatus::skipped;
            break;
        case PendingStateAuthority::State::pending:
            action.status = ActionStatus::pending;
            break;
        }
    }
    return actions;
}

TimelineStore::SuggestedItemInput adoptionRequest(const PendingAction& action, const QDateTime& now)
{
    TimelineStore::SuggestedItemInput input;
    input.id = action.id;
    input.title = action.title;
    input.detail = action.detail;
    input.deliverable = action.deliverable;
    input.category = categoryFor(action.actionType);
    input.priority = priorityFor(action.priority);
    input.projectID = action.projectID;
    input.recipientName = action.recipientName;
    input.sourceTaskName = action.sourceTaskName;
    input.suggestionConfidence = double(action.confidence);
    input.explicitNewInstance = false;
    input.targetDate = now;
    return input;
}

std::optional<qint64> truncatedPercent(double fraction)
{
    return truncatedWhole(fraction * 100.0);
}

QString confidenceText(double fraction)
{
    const auto percent = truncatedPercent(fraction);
    return percent ? QString::number(*percent) + QLatin1Char('%') : QStringLiteral("—");
}

ConfidenceTier confidenceTier(double fraction)
{
    if (fraction >= 0.85)
        return ConfidenceTier::high;
    if (fraction >= 0.6)
        return ConfidenceTier::medium;
    return ConfidenceTier::low;
}

QList<AppUsageItem> appUsage(const QMap<QString, qint64>& counts, AppColors& colors)
{
    qint64 total = 0;
    QList<std::pair<QString, qint64>> pairs;
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        total += it.value();
        pairs.append({it.key(), it.value()});
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    QList<AppUsageItem> items;
    for (const auto& [name, count] : pairs)
        items.append({QString(), name, count, double(count) / double(std::max<qint64>(total, 1)) * 100.0,
                      colors.color(name)});
    return items;
}

QList<AppUsageSlice> chartSlices(const QList<AppUsageItem>& items)
{
    QList<AppUsageItem> sorted = items;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const AppUsageItem& a, const AppUsageItem& b) { return a.frameCount > b.frameCount; });
    constexpr qsizetype shownRows = 6;
    QList<AppUsageSlice> slices;
    qint64 rest = 0;
    qint64 total = 0;
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        const AppUsageItem& item = sorted.at(i);
        total += item.frameCount;
        if (i < shownRows)
            slices.append({item.appName, item.frameCount, item.percentage, item.color, false});
        else
            rest += item.frameCount;
    }
    if (sorted.size() > shownRows && rest >= 1)
        slices.append({L10n::string(QStringLiteral("其他")), rest, double(rest) / double(std::max<qint64>(total, 1)) * 100.0, QColor(),
                       true});
    return slices;
}

QString percentText(double percentage)
{
    // Rounded to the nearest whole number, exact halves to the even one (the current rounding
    // mode, which nothing here changes).
    const auto whole = truncatedWhole(std::nearbyint(percentage));
    return (whole ? QString::number(*whole) : QStringLiteral("—")) + QLatin1Char('%');
}

QString summaryText(const QString& duration, qint64 frames, qint64 tasks, qint64 applications)
{
    return L10n::format(QStringLiteral("本次录制 %@，捕获 %lld 帧，识别 %lld 个任务，涉及 %lld 个应用。"), duration, frames, tasks,
                        applications);
}

QList<TimelineEntry> sortedTimeline(QList<TimelineEntry> entries)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TimelineEntry& a, const TimelineEntry& b) { return a.startTime < b.startTime; });
    return entries;
}

QString timelineDuration(double seconds)
{
    const qint64 s = truncatedWhole(seconds).value_or(0);
    if (s > 59)
        return QString::number(s / 60) + QStringLiteral("m ") + QString::number(s % 60) + QLatin1Char('s');
    return QString::number(s) + QLatin1Char('s');
}

namespace {

// Appends the trimmed candidate unless it is blank or already there; true once `list` is full.
bool takeSample(QStringList& list, const QString& candidate, qsizetype limit)
{
    // What the analysis wrote itself reads in the running language, also from older recordings.
    const QString trimmed = AnalysisContextWindow::shownText(candidate.trimmed());
    if (!trimmed.isEmpty() && !list.contains(trimmed))
        list.append(trimmed);
    return list.size() >= limit;
}

void walkSamples(const QList<FrameAnalysis>& frames, QStringList& into, qsizetype limit,
                 QStringList (*candidates)(const AgentInsight&))
{
    for (const FrameAnalysis& frame : frames) {
        if (!frame.analysis.agentInsight)
            continue;
        for (const QString& candidate : candidates(*frame.analysis.agentInsight)) {
            if (takeSample(into, candidate, limit))
                return;
        }
    }
}

} // namespace

L3Samples l3Samples(const QList<FrameAnalysis>& frames)
{
    L3Samples samples;
    walkSamples(frames, samples.goals, 3, [](const AgentInsight& i) { return QStringList{i.goal}; });
    walkSamples(frames, samples.links, 4, [](const AgentInsight& i) { return i.contextLinks; });
    walkSamples(frames, samples.evidence, 4, [](const AgentInsight& i) { return i.evidenceRefs; });
    for (const FrameAnalysis& frame : frames) {
        if (!frame.analysis.agentInsight)
            continue;
        const QString reason = AnalysisContextWindow::shownText(frame.analysis.agentInsight->confidenceReason.trimmed());
        if (!reason.isEmpty()) {
            samples.confidenceReason = reason;
            break;
        }
    }
    return samples;
}

QString issueLabel(FeedbackIssue issue)
{
    switch (issue) {
    case FeedbackIssue::wrongTask:
        return L10n::string(QStringLiteral("工作主题不对"));
    case FeedbackIssue::wrongState:
        return L10n::string(QStringLiteral("状态判断错误"));
    case FeedbackIssue::wrongTopic:
        return L10n::string(QStringLiteral("信息领域不对"));
    case FeedbackIssue::wrongContacts:
        return L10n::string(QStringLiteral("对接人识别错误"));
    case FeedbackIssue::wrongContent:
        return L10n::string(QStringLiteral("具体内容不准确"));
    }
    return {};
}

QString issueLabels(const QList<FeedbackIssue>& issues)
{
    QStringList labels;
    for (const FeedbackIssue issue : issues)
        labels.append(issueLabel(issue));
    return labels.join(P(QStringLiteral("、"), QStringLiteral(", ")));
}

QString taskDuration(double seconds)
{
    const qint64 s = truncatedWhole(seconds).value_or(0);
    if (s < 60)
        return QString::number(s) + QLatin1Char('s');
    if (s < 3600)
        return QString::number(s / 60) + QLatin1Char('m');
    return QString::number(s / 3600) + QStringLiteral("h ") + QString::number((s % 3600) / 60) + QLatin1Char('m');
}

std::optional<QString> clockRange(const Storyline& storyline)
{
    if (!storyline.startTime || !storyline.endTime)
        return std::nullopt;
    const QString format = QStringLiteral("HH:mm");
    return VeskDateFormatters::string(storyline.startTime->toLocalTime(), format) + QStringLiteral(" - ") +
           VeskDateFormatters::string(storyline.endTime->toLocalTime(), format);
}

QList<TaskSegment> memberTasks(const Storyline& storyline, const QList<TaskSegment>& tasks)
{
    const QSet<QString> ids(storyline.taskIds.begin(), storyline.taskIds.end());
    QList<TaskSegment> members;
    for (const TaskSegment& task : tasks) {
        if (ids.contains(task.taskId))
            members.append(task);
    }
    return members;
}

QString segmentConfidenceText(double percentage)
{
    const auto whole = truncatedWhole(percentage);
    return L10n::format(QStringLiteral("置信度 %@"), whole ? QString::number(*whole) + QLatin1Char('%') : QStringLiteral("—"));
}

ConfidenceTier segmentConfidenceTier(double percentage)
{
    if (percentage >= 80)
        return ConfidenceTier::high;
    if (percentage >= 60)
        return ConfidenceTier::medium;
    return ConfidenceTier::low;
}

} // namespace vesk::ReportSections
