#include "core/insights/work_summary_generator.h"

#include "core/base/log.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <optional>

namespace vesk {

namespace {

const QString otherTopic = QStringLiteral("其他");

// Counts per key, remembering the order in which keys were first met, so that rankings of equal
// counts come out in that order.
class Tally {
public:
    void add(const QString& key, qint64 amount = 1)
    {
        auto it = index_.find(key);
        if (it == index_.end()) {
            index_.insert(key, entries_.size());
            entries_.append({key, amount});
        } else {
            entries_[*it].second += amount;
        }
    }
    // Keys by count, largest first; equal counts in first-met order.
    QStringList ranked() const
    {
        QList<std::pair<QString, qint64>> sorted = entries_;
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        QStringList keys;
        keys.reserve(sorted.size());
        for (const auto& entry : sorted)
            keys.append(entry.first);
        return keys;
    }

private:
    QHash<QString, qsizetype> index_;
    QList<std::pair<QString, qint64>> entries_;
};

// Both the summary's idle (system idle and transition) and the state the timeline compares.
bool isIdleOrSwitching(const FrameAnalysis& frame)
{
    const std::optional<FrameState> state = frame.effectiveState();
    return state && (*state == FrameState::systemIdle || *state == FrameState::transition);
}

FrameState timelineState(const FrameAnalysis& frame)
{
    return frame.effectiveState().value_or(FrameState::activeWork);
}

QString topicOf(const FrameAnalysis& frame)
{
    return frame.analysis.topic.value_or(otherTopic);
}

QStringList firstN(const QStringList& list, qsizetype n)
{
    return list.mid(0, std::min(n, list.size()));
}

QStringList distinctFirst(const QStringList& names, qsizetype cap)
{
    QStringList result;
    QSet<QString> seen;
    for (const QString& name : names) {
        if (seen.contains(name))
            continue;
        seen.insert(name);
        result.append(name);
    }
    return firstN(result, cap);
}

std::optional<WorkSummaryTimelineItem> makeTimelineItem(const QList<FrameAnalysis>& frames, qsizetype from,
                                                        qsizetype to)
{
    if (frames.isEmpty() || to < from || from >= frames.size())
        return std::nullopt;
    to = std::min(to, frames.size() - 1);
    const FrameAnalysis& first = frames[from];
    if (isIdleOrSwitching(first))
        return std::nullopt;
    const FrameAnalysis& last = frames[to];
    WorkSummaryTimelineItem item;
    item.id = QString::number(first.frameIndex) + QLatin1Char('-') + QString::number(last.frameIndex);
    item.startTime = first.timestamp;
    item.endTime = last.timestamp;
    item.topic = topicOf(first);
    item.workTheme = first.analysis.taskName;
    item.activity = first.analysis.currentStep;
    QSet<QString> seen;
    for (qsizetype i = from; i <= to; ++i) {
        for (const QString& contact : frames[i].analysis.contacts.value_or(QStringList())) {
            if (contact.isEmpty() || seen.contains(contact))
                continue;
            seen.insert(contact);
            item.contacts.append(contact);
        }
    }
    return item;
}

} // namespace

QString WorkSummaryGenerator::normalizedName(const QString& name)
{
    QString result = name.toLower();
    result.remove(QChar(0x0020));
    result.remove(QChar(0x00A0));
    return result;
}

WorkSummary WorkSummaryGenerator::generate(const QList<SessionAnalysis>& analyses, const QString& ownerName,
                                           const QStringList& ownerNames, const QDateTime& now)
{
    QList<FrameAnalysis> frames;
    QList<TaskSegment> tasks;
    for (const SessionAnalysis& analysis : analyses) {
        frames.append(analysis.frameAnalyses);
        tasks.append(analysis.tasks);
    }
    std::stable_sort(frames.begin(), frames.end(),
                     [](const FrameAnalysis& a, const FrameAnalysis& b) { return a.timestamp < b.timestamp; });

    WorkSummary summary;
    summary.generatedAt = now;
    summary.desktopOwner = ownerName;
    if (frames.isEmpty()) {
        summary.oneLiner = emptySummarySentence;
        return summary;
    }

    QList<FrameAnalysis> active;
    for (const FrameAnalysis& frame : frames) {
        if (!isIdleOrSwitching(frame))
            active.append(frame);
    }

    summary.totalDurationMinutes = totalDurationMinutes(frames);
    summary.topics = buildTopicSummaries(active, summary.totalDurationMinutes);
    summary.contacts = buildContactSummaries(active, ownerNames);
    summary.timeline = buildTimeline(frames);
    std::tie(summary.completedTasks, summary.pendingTasks) = buildTaskStatus(tasks);

    for (const TopicSummary& topic : summary.topics) {
        for (const QString& theme : topic.workThemes) {
            if (!theme.isEmpty() && summary.workContents.size() < 8)
                summary.workContents.append(theme);
        }
    }
    summary.workScopeApps = buildScopeApps(active);
    summary.processSteps = buildProcessSteps(summary.timeline);
    summary.oneLiner = buildOneLiner(ownerName, summary.topics, summary.contacts, summary.totalDurationMinutes,
                                     summary.completedTasks.size(), summary.pendingTasks.size());
    return summary;
}

qint64 WorkSummaryGenerator::totalDurationMinutes(const QList<FrameAnalysis>& frames)
{
    if (frames.isEmpty())
        return 0;
    const double seconds = std::max(double(frames.first().timestamp.msecsTo(frames.last().timestamp)) / 1000.0, 0.0);
    return std::max<qint64>(qint64(std::trunc(seconds / 60)), 1);
}

QList<TopicSummary> WorkSummaryGenerator::buildTopicSummaries(const QList<FrameAnalysis>& activeFrames,
                                                             qint64 totalDurationMinutes)
{
    QStringList order;
    QHash<QString, QList<const FrameAnalysis*>> groups;
    for (const FrameAnalysis& frame : activeFrames) {
        const QString topic = topicOf(frame);
        if (!groups.contains(topic))
            order.append(topic);
        groups[topic].append(&frame);
    }
    const double total = double(std::max<qint64>(totalDurationMinutes, 1));
    QList<TopicSummary> topics;
    for (const QString& topic : order) {
        const QList<const FrameAnalysis*>& group = groups[topic];
        Tally themes;
        Tally activities;
        for (const FrameAnalysis* frame : group) {
            themes.add(frame->analysis.taskName);
            activities.add(frame->analysis.currentStep);
        }
        const double share = activeFrames.isEmpty() ? 0.0 : double(group.size()) / double(activeFrames.size());
        topics.append({topic, themes.ranked(), firstN(activities.ranked(), 5), qint64(std::round(share * total)), share});
    }
    std::stable_sort(topics.begin(), topics.end(),
                     [](const TopicSummary& a, const TopicSummary& b) { return a.percentage > b.percentage; });
    return topics;
}

QList<ContactSummary> WorkSummaryGenerator::buildContactSummaries(const QList<FrameAnalysis>& activeFrames,
                                                                 const QStringList& ownerNames)
{
    // Mentions per exact spelling, in first-met order.
    struct SpellingTally {
        QString spelling;
        qint64 count = 0;
        QStringList apps;
    };
    QList<SpellingTally> tallies;
    QHash<QString, qsizetype> tallyIndex;
    for (const FrameAnalysis& frame : activeFrames) {
        if (!frame.analysis.contacts)
            continue;
        for (const QString& raw : *frame.analysis.contacts) {
            const QString spelling = raw.trimmed();
            if (spelling.isEmpty())
                continue;
            auto it = tallyIndex.find(spelling);
            if (it == tallyIndex.end()) {
                it = tallyIndex.insert(spelling, tallies.size());
                tallies.append({spelling, 0, {}});
            }
            SpellingTally& tally = tallies[*it];
            ++tally.count;
            if (!tally.apps.contains(frame.appName))
                tally.apps.append(frame.appName);
        }
    }

    // Spellings that differ only in case and spaces are one person.
    struct Group {
        QString normalized;
        qint64 count = 0;
        QStringList apps;
        QString display;
        qint64 displayCount = -1;
    };
    QList<Group> groups;
    QHash<QString, qsizetype> groupIndex;
    for (const SpellingTally& tally : tallies) {
        const QString key = normalizedName(tally.spelling);
        auto it = groupIndex.find(key);
        if (it == groupIndex.end()) {
            it = groupIndex.insert(key, groups.size());
            groups.append({key, 0, {}, {}, -1});
        }
        Group& group = groups[*it];
        group.count += tally.count;
        for (const QString& app : tally.apps) {
            if (!group.apps.contains(app))
                group.apps.append(app);
        }
        if (tally.count > group.displayCount) {
            group.display = tally.spelling;
            group.displayCount = tally.count;
        }
    }

    QSet<QString> owners;
    for (const QString& name : ownerNames) {
        const QString normalized = normalizedName(name);
        if (!normalized.isEmpty())
            owners.insert(normalized);
    }
    QList<ContactSummary> contacts;
    for (const Group& group : groups) {
        if (owners.contains(group.normalized))
            continue;
        contacts.append({group.display.isEmpty() ? group.normalized : group.display, group.count,
                         group.apps.join(QStringLiteral("、"))});
    }
    if (!owners.isEmpty()) {
        logLine(QStringLiteral("WorkSummary"), QStringLiteral("联系人过滤：原始 %1，过滤后 %2")
                                                   .arg(groups.size())
                                                   .arg(contacts.size()));
    }
    std::stable_sort(contacts.begin(), contacts.end(),
                     [](const ContactSummary& a, const ContactSummary& b) { return a.count > b.count; });
    return contacts;
}

QList<WorkSummaryTimelineItem> WorkSummaryGenerator::buildTimeline(const QList<FrameAnalysis>& frames)
{
    QList<WorkSummaryTimelineItem> items;
    if (frames.isEmpty())
        return items;
    qsizetype runStart = 0;
    const auto close = [&](qsizetype end) {
        if (auto item = makeTimelineItem(frames, runStart, end))
            items.append(std::move(*item));
    };
    for (qsizetype i = 0; i + 1 < frames.size(); ++i) {
        const FrameAnalysis& a = frames[i];
        const FrameAnalysis& b = frames[i + 1];
        if (a.analysis.taskName != b.analysis.taskName || timelineState(a) != timelineState(b)) {
            close(i);
            runStart = i + 1;
        }
    }
    close(frames.size() - 1);
    return items;
}

std::pair<QStringList, QStringList> WorkSummaryGenerator::buildTaskStatus(const QList<TaskSegment>& tasks)
{
    static const QStringList pendingKeywords{QStringLiteral("待"),      QStringLiteral("todo"), QStringLiteral("未完成"),
                                             QStringLiteral("稍后"),    QStringLiteral("跟进"), QStringLiteral("follow"),
                                             QStringLiteral("blocked"), QStringLiteral("阻塞"), QStringLiteral("进行中")};
    QStringList completed;
    QStringList pending;
    for (const TaskSegment& task : tasks) {
        const QString text = (task.taskName + QLatin1Char(' ') + task.description).toLower();
        const bool isPending = std::any_of(pendingKeywords.cbegin(), pendingKeywords.cend(),
                                           [&](const QString& keyword) { return text.contains(keyword); });
        (isPending ? pending : completed).append(task.taskName);
    }
    completed = distinctFirst(completed, 8);
    pending = distinctFirst(pending, 8);
    if (pending.isEmpty() && !tasks.isEmpty() && !tasks.last().taskName.isEmpty())
        pending = {tasks.last().taskName + QStringLiteral("（待跟进）")};
    return {completed, pending};
}

QStringList WorkSummaryGenerator::buildScopeApps(const QList<FrameAnalysis>& activeFrames)
{
    Tally apps;
    for (const FrameAnalysis& frame : activeFrames) {
        if (!frame.appName.isEmpty() && frame.appName != QStringLiteral("Unknown"))
            apps.add(frame.appName);
    }
    return firstN(apps.ranked(), 8);
}

QStringList WorkSummaryGenerator::buildProcessSteps(const QList<WorkSummaryTimelineItem>& timeline)
{
    QStringList steps;
    for (const WorkSummaryTimelineItem& item : timeline) {
        if (steps.size() >= 10)
            break;
        if (item.activity.isEmpty())
            continue;
        const QString step = item.topic + QStringLiteral("：") + item.activity;
        if (!steps.contains(step))
            steps.append(step);
    }
    return steps;
}

QString WorkSummaryGenerator::buildOneLiner(const QString& ownerName, const QList<TopicSummary>& topics,
                                            const QList<ContactSummary>& contacts, qint64 totalMinutes,
                                            qint64 completedCount, qint64 pendingCount)
{
    QStringList parts;
    parts.append(QStringLiteral("桌面主人：") + ownerName);
    if (totalMinutes >= 1)
        parts.append(QStringLiteral("累计录制 %1 分钟").arg(totalMinutes));
    if (!topics.isEmpty()) {
        QStringList names;
        for (qsizetype i = 0; i < std::min<qsizetype>(2, topics.size()); ++i)
            names.append(topics[i].topic);
        parts.append(QStringLiteral("主要在做") + names.join(QStringLiteral("和")));
    }
    QStringList themes;
    for (const TopicSummary& topic : topics) {
        for (const QString& theme : topic.workThemes) {
            if (!theme.isEmpty())
                themes.append(theme);
        }
    }
    if (!themes.isEmpty())
        parts.append(QStringLiteral("涉及") + firstN(themes, 3).join(QStringLiteral("、")));
    if (!contacts.isEmpty()) {
        QStringList names;
        for (qsizetype i = 0; i < std::min<qsizetype>(2, contacts.size()); ++i)
            names.append(contacts[i].name);
        parts.append(QStringLiteral("与") + names.join(QStringLiteral("、")) + QStringLiteral("有沟通"));
    }
    parts.append(QStringLiteral("已完成 %1 项").arg(completedCount));
    if (pendingCount >= 1)
        parts.append(QStringLiteral("待跟进 %1 项").arg(pendingCount));
    return parts.join(QStringLiteral("，"));
}

} // namespace vesk
