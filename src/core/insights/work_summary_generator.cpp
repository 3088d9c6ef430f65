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

QStringList firstN(const QStringList& list, qsizetype n)
{
    return list.mid(0, std::min(n, list.size()));
}

// Numbers equal values in first-met order and keeps one copy of each, so that a text repeated by
// thousands of frames is held once.
template <typename T>
class Interner {
public:
    quint32 intern(const T& value)
    {
        const auto it = index_.constFind(value);
        if (it != index_.cend())
            return *it;
        const auto id = quint32(values_.size());
        values_.append(value);
        index_.insert(value, id);
        return id;
    }
    const T& operator[](quint32 id) const { return values_[id]; }

private:
    QList<T> values_;
    QHash<T, quint32> index_;
};

// The completed and pending task names, folded task by task in their order.
class TaskTally {
public:
    void add(const TaskSegment& task)
    {
        static const QStringList pendingKeywords{
            QStringLiteral("待"),      QStringLiteral("todo"),   QStringLiteral("未完成"),
            QStringLiteral("稍后"),    QStringLiteral("跟进"),   QStringLiteral("follow"),
            QStringLiteral("blocked"), QStringLiteral("阻塞"),   QStringLiteral("进行中")};
        const QString text = (task.taskName + QLatin1Char(' ') + task.description).toLower();
        const bool isPending = std::any_of(pendingKeywords.cbegin(), pendingKeywords.cend(),
                                           [&](const QString& keyword) { return text.contains(keyword); });
        // The first eight distinct names of each list: later ones could never make it in.
        QStringList& names = isPending ? pending_ : completed_;
        if (names.size() < cap && !names.contains(task.taskName))
            names.append(task.taskName);
        lastName_ = task.taskName;
    }
    // (completed, pending)
    std::pair<QStringList, QStringList> result() const
    {
        if (pending_.isEmpty() && !lastName_.isEmpty())
            return {completed_, {lastName_ + QStringLiteral("（待跟进）")}};
        return {completed_, pending_};
    }

private:
    static constexpr qsizetype cap = 8;
    QStringList completed_;
    QStringList pending_;
    QString lastName_; // of the last task met; empty when there was none
};

} // namespace

QString WorkSummaryGenerator::normalizedName(const QString& name)
{
    QString result = name.toLower();
    result.remove(QChar(0x0020));
    result.remove(QChar(0x00A0));
    return result;
}

// Of a frame analysis, only what the summary reads: about 40 bytes, the texts held in Texts.
struct WorkSummaryGenerator::Frame {
    QDateTime timestamp;
    qint64 frameIndex = 0;
    quint32 appName = 0; // these four in Texts::strings
    quint32 topic = 0;   // otherTopic for a frame without one
    quint32 taskName = 0;
    quint32 currentStep = 0;
    quint32 contacts = 0; // in Texts::contactLists, as the model gave them
    FrameState state = FrameState::activeWork; // the effective state; activeWork for a frame without one

    // Both the summary's idle (system idle and transition) and what the timeline compares.
    bool isIdleOrSwitching() const { return state == FrameState::systemIdle || state == FrameState::transition; }
};

// Equal texts have equal numbers, so frames compare texts by their numbers.
struct WorkSummaryGenerator::Texts {
    Interner<QString> strings;
    Interner<QStringList> contactLists;

    const QString& text(quint32 id) const { return strings[id]; }
};

struct WorkSummaryGenerator::Accumulator::State {
    Texts texts;
    // The frames of each analysis in a list of their own, in the order added: one list grown
    // frame by frame over a year of history doubled past the size needed and copied itself at
    // every step.
    QList<QList<Frame>> frames;
    TaskTally tasks;
};

WorkSummaryGenerator::Accumulator::Accumulator() : state_(std::make_unique<State>()) {}
WorkSummaryGenerator::Accumulator::~Accumulator() = default;
WorkSummaryGenerator::Accumulator::Accumulator(Accumulator&&) noexcept = default;
WorkSummaryGenerator::Accumulator& WorkSummaryGenerator::Accumulator::operator=(Accumulator&&) noexcept = default;

void WorkSummaryGenerator::Accumulator::add(const SessionAnalysis& analysis)
{
    Texts& texts = state_->texts;
    QList<Frame>& frames = state_->frames.emplaceBack();
    frames.reserve(analysis.frameAnalyses.size());
    for (const FrameAnalysis& frame : analysis.frameAnalyses) {
        QStringList contacts;
        if (frame.analysis.contacts) {
            contacts.reserve(frame.analysis.contacts->size());
            for (const QString& contact : *frame.analysis.contacts)
                contacts.append(texts.text(texts.strings.intern(contact)));
        }
        frames.append({frame.timestamp, frame.frameIndex, texts.strings.intern(frame.appName),
                               texts.strings.intern(frame.analysis.topic.value_or(otherTopic)),
                               texts.strings.intern(frame.analysis.taskName),
                               texts.strings.intern(frame.analysis.currentStep), texts.contactLists.intern(contacts),
                               frame.effectiveState().value_or(FrameState::activeWork)});
    }
    for (const TaskSegment& task : analysis.tasks)
        state_->tasks.add(task);
}

WorkSummary WorkSummaryGenerator::Accumulator::finish(const QString& ownerName, const QStringList& ownerNames,
                                                      const QDateTime& now)
{
    if (state_->frames.size() != 1) {
        // The parts become one list of the exact size, each let go of once it is copied.
        QList<Frame> all;
        qsizetype total = 0;
        for (const QList<Frame>& added : std::as_const(state_->frames))
            total += added.size();
        all.reserve(total);
        for (QList<Frame>& added : state_->frames) {
            all.append(added);
            added = QList<Frame>();
        }
        state_->frames = {std::move(all)};
    }
    QList<Frame>& frames = state_->frames.first();
    const Texts& texts = state_->texts;
    std::stable_sort(frames.begin(), frames.end(),
                     [](const Frame& a, const Frame& b) { return a.timestamp < b.timestamp; });

    WorkSummary summary;
    summary.generatedAt = now;
    summary.desktopOwner = ownerName;
    if (frames.isEmpty()) {
        summary.oneLiner = emptySummarySentence;
        return summary;
    }

    QList<Frame> active;
    active.reserve(frames.size());
    for (const Frame& frame : frames) {
        if (!frame.isIdleOrSwitching())
            active.append(frame);
    }

    summary.totalDurationMinutes = totalDurationMinutes(frames);
    summary.topics = buildTopicSummaries(active, texts, summary.totalDurationMinutes);
    summary.contacts = buildContactSummaries(active, texts, ownerNames);
    summary.timeline = buildTimeline(frames, texts);
    std::tie(summary.completedTasks, summary.pendingTasks) = state_->tasks.result();

    for (const TopicSummary& topic : summary.topics) {
        for (const QString& theme : topic.workThemes) {
            if (!theme.isEmpty() && summary.workContents.size() < 8)
                summary.workContents.append(theme);
        }
    }
    summary.workScopeApps = buildScopeApps(active, texts);
    summary.processSteps = buildProcessSteps(summary.timeline);
    summary.oneLiner = buildOneLiner(ownerName, summary.topics, summary.contacts, summary.totalDurationMinutes,
                                     summary.completedTasks.size(), summary.pendingTasks.size());
    return summary;
}

WorkSummary WorkSummaryGenerator::generate(const QList<SessionAnalysis>& analyses, const QString& ownerName,
                                           const QStringList& ownerNames, const QDateTime& now)
{
    Accumulator accumulator;
    for (const SessionAnalysis& analysis : analyses)
        accumulator.add(analysis);
    return accumulator.finish(ownerName, ownerNames, now);
}

qint64 WorkSummaryGenerator::totalDurationMinutes(const QList<Frame>& frames)
{
    if (frames.isEmpty())
        return 0;
    const double seconds = std::max(double(frames.first().timestamp.msecsTo(frames.last().timestamp)) / 1000.0, 0.0);
    return std::max<qint64>(qint64(std::trunc(seconds / 60)), 1);
}

QList<TopicSummary> WorkSummaryGenerator::buildTopicSummaries(const QList<Frame>& activeFrames, const Texts& texts,
                                                             qint64 totalDurationMinutes)
{
    QList<quint32> order;
    QHash<quint32, QList<const Frame*>> groups;
    for (const Frame& frame : activeFrames) {
        if (!groups.contains(frame.topic))
            order.append(frame.topic);
        groups[frame.topic].append(&frame);
    }
    const double total = double(std::max<qint64>(totalDurationMinutes, 1));
    QList<TopicSummary> topics;
    for (const quint32 topic : order) {
        const QList<const Frame*>& group = groups[topic];
        Tally themes;
        Tally activities;
        for (const Frame* frame : group) {
            themes.add(texts.text(frame->taskName));
            activities.add(texts.text(frame->currentStep));
        }
        const double share = activeFrames.isEmpty() ? 0.0 : double(group.size()) / double(activeFrames.size());
        topics.append({texts.text(topic), themes.ranked(), firstN(activities.ranked(), 5),
                       qint64(std::round(share * total)), share});
    }
    std::stable_sort(topics.begin(), topics.end(),
                     [](const TopicSummary& a, const TopicSummary& b) { return a.percentage > b.percentage; });
    return topics;
}

QList<ContactSummary> WorkSummaryGenerator::buildContactSummaries(const QList<Frame>& activeFrames,
                                                                 const Texts& texts, const QStringList& ownerNames)
{
    // Mentions per exact spelling, in first-met order.
    struct SpellingTally {
        QString spelling;
        qint64 count = 0;
        QStringList apps;
    };
    QList<SpellingTally> tallies;
    QHash<QString, qsizetype> tallyIndex;
    for (const Frame& frame : activeFrames) {
        const QString& appName = texts.text(frame.appName);
        for (const QString& raw : texts.contactLists[frame.contacts]) {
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
            if (!tally.apps.contains(appName))
                tally.apps.append(appName);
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

QList<WorkSummaryTimelineItem> WorkSummaryGenerator::buildTimeline(const QList<Frame>& frames, const Texts& texts)
{
    QList<WorkSummaryTimelineItem> items;
    if (frames.isEmpty())
        return items;
    qsizetype runStart = 0;
    const auto close = [&](qsizetype end) {
        if (auto item = makeTimelineItem(frames, texts, runStart, end))
            items.append(std::move(*item));
    };
    for (qsizetype i = 0; i + 1 < frames.size(); ++i) {
        const Frame& a = frames[i];
        const Frame& b = frames[i + 1];
        if (a.taskName != b.taskName || a.state != b.state) {
            close(i);
            runStart = i + 1;
        }
    }
    close(frames.size() - 1);
    return items;
}

std::optional<WorkSummaryTimelineItem> WorkSummaryGenerator::makeTimelineItem(const QList<Frame>& frames,
                                                                              const Texts& texts, qsizetype from,
                                                                              qsizetype to)
{
    if (frames.isEmpty() || to < from || from >= frames.size())
        return std::nullopt;
    to = std::min(to, frames.size() - 1);
    const Frame& first = frames[from];
    if (first.isIdleOrSwitching())
        return std::nullopt;
    const Frame& last = frames[to];
    WorkSummaryTimelineItem item;
    item.id = QString::number(first.frameIndex) + QLatin1Char('-') + QString::number(last.frameIndex);
    item.startTime = first.timestamp;
    item.endTime = last.timestamp;
    item.topic = texts.text(first.topic);
    item.workTheme = texts.text(first.taskName);
    item.activity = texts.text(first.currentStep);
    QSet<QString> seen;
    for (qsizetype i = from; i <= to; ++i) {
        for (const QString& contact : texts.contactLists[frames[i].contacts]) {
            if (contact.isEmpty() || seen.contains(contact))
                continue;
            seen.insert(contact);
            item.contacts.append(contact);
        }
    }
    return item;
}

std::pair<QStringList, QStringList> WorkSummaryGenerator::buildTaskStatus(const QList<TaskSegment>& tasks)
{
    TaskTally tally;
    for (const TaskSegment& task : tasks)
        tally.add(task);
    return tally.result();
}

QStringList WorkSummaryGenerator::buildScopeApps(const QList<Frame>& activeFrames, const Texts& texts)
{
    Tally apps;
    for (const Frame& frame : activeFrames) {
        const QString& appName = texts.text(frame.appName);
        if (!appName.isEmpty() && appName != QStringLiteral("Unknown"))
            apps.add(appName);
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
