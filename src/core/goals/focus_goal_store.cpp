#include "core/goals/focus_goal_store.h"

#include "core/base/clock.h"
#include "core/base/json.h"
#include "core/base/log.h"
#include "core/base/preferences.h"
#include "core/base/text_units.h"
#include "core/config/date_formatter.h"
#include "core/config/settings_store.h"
#include "core/config/vesk_config.h"

#include <QJsonDocument>
#include <QThread>

#include <algorithm>

namespace vesk {

namespace {

// The goals keep the log tag of the settings they were part of.
const QString kFocusGoalsTag = QStringLiteral("Settings");
const QString kFocusGoals = QStringLiteral("vesk_focus_goals");

// The days of the focus-goal settings, read with a fixed locale in the current time zone.
const DateFormatter& dayFormatter()
{
    static const DateFormatter formatter(QStringLiteral("yyyy-MM-dd"), QLocale(QStringLiteral("en_US_POSIX")),
                                         QTimeZone::systemTimeZone());
    return formatter;
}

} // namespace

FocusGoalStore::FocusGoalStore(SettingsStore& settings, Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , settings_(settings)
    , preferences_(dependencies.preferences ? *dependencies.preferences : VeskConfig::preferences())
    , clock_(dependencies.clock ? *dependencies.clock : systemClock())
{
    loadFocusGoals();
    isLoading_ = false;
    migrateLegacyFocusGoalIfNeeded();
}

FocusGoalStore::FocusGoalStore(SettingsStore& settings, QObject* parent)
    : FocusGoalStore(settings, Dependencies{}, parent)
{
}

QDateTime FocusGoalStore::now() const
{
    return clock_.now();
}

void FocusGoalStore::loadFocusGoals()
{
    const QVariant stored = preferences_.value(kFocusGoals);
    if (!stored.isValid()) {
        setFocusGoals({});
        return;
    }
    QList<FocusGoal> goals;
    int unreadableGoals = 0;
    int goalsWithoutSteps = 0;
    bool readable = false;
    if (const auto data = preferences_.dataValue(kFocusGoals)) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(*data, &error);
        if (error.error == QJsonParseError::NoError && document.isArray()) {
            readable = true;
            const QDateTime readingTime = now();
            // Element by element, so one unreadable goal does not cost the others.
            for (const QJsonValue& element : document.array()) {
                try {
                    bool stepsUnreadable = false;
                    goals.append(FocusGoal::fromJson(element, readingTime, &stepsUnreadable));
                    goalsWithoutSteps += stepsUnreadable ? 1 : 0;
                } catch (const DecodeError&) {
                    unreadableGoalElements_.append(element);
                    ++unreadableGoals;
                }
            }
        }
    }
    if (!readable || unreadableGoals > 0 || goalsWithoutSteps > 0) {
        keepStoredGoals_ = true;
        unreadableStoredValue_ = stored;
        logLine(kFocusGoalsTag, readable ? QStringLiteral("stored focus goals not fully readable (%1 goals unreadable, %2 with "
                                                "unreadable steps); the stored list is kept until the goals change")
                                     .arg(unreadableGoals)
                                     .arg(goalsWithoutSteps)
                               : QStringLiteral("stored focus goals unreadable; kept until the goals change"));
    }
    setFocusGoals(goals);
}

void FocusGoalStore::migrateLegacyFocusGoalIfNeeded()
{
    const QString former = settings_.currentFocusGoal().trimmed();
    // A stored list that could not be read counts as present: the migration must not replace it.
    if (!focusGoals_.isEmpty() || keepStoredGoals_ || former.isEmpty())
        return;
    const QDateTime when = dayFormatter().date(settings_.focusGoalDate()).value_or(now());
    FocusGoal goal;
    goal.id = newGoalIdentifier();
    goal.text = former;
    goal.createdAt = when;
    goal.updatedAt = when;
    writeGoals({goal});
    settings_.clearFormerFocusGoal();
    logLine(kFocusGoalsTag, QStringLiteral("已将旧的单目标迁移为目标列表（1 条）并落盘"));
}

void FocusGoalStore::writeGoals(const QList<FocusGoal>& goals)
{
    Q_ASSERT(QThread::currentThread() == thread());
    const bool changed = goals != focusGoals_;
    focusGoals_ = goals;
    emit focusGoalsChanged();
    if (changed && !isLoading_) {
        keepStoredGoals_ = false;
        saveGoals();
    }
}

void FocusGoalStore::setUnreadableValueAside()
{
    if (!unreadableStoredValue_.isValid())
        return;
    const QString base = kFocusGoals + QStringLiteral(".corrupt-")
        + now().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString key = base;
    for (int n = 2; preferences_.contains(key); ++n)
        key = base + QLatin1Char('-') + QString::number(n);
    preferences_.setValue(key, unreadableStoredValue_);
    unreadableStoredValue_ = QVariant();
    logLine(kFocusGoalsTag, QStringLiteral("the stored focus goals that could not be read in full were kept as ") + key);
}

void FocusGoalStore::saveGoals()
{
    if (keepStoredGoals_)
        return;
    setUnreadableValueAside();
    QJsonArray array;
    for (const FocusGoal& goal : focusGoals_)
        array.append(goal.toJson());
    for (const QJsonValue& element : unreadableGoalElements_)
        array.append(element);
    const QByteArray data = QJsonDocument(array).toJson(QJsonDocument::Compact);
    if (preferences_.dataValue(kFocusGoals) != data)
        preferences_.setData(kFocusGoals, data);
    saveFailure_ = preferences_.writeFailure();
    if (saveFailure_)
        logLine(kFocusGoalsTag, QStringLiteral("the focus goals were not saved: ") + *saveFailure_);
    emit focusGoalsSaved();
}

void FocusGoalStore::setFocusGoals(const QList<FocusGoal>& goals)
{
    if (goals != focusGoals_)
        writeGoals(goals);
}

QList<FocusGoal> FocusGoalStore::activeFocusGoals() const
{
    QList<FocusGoal> active;
    for (const FocusGoal& goal : focusGoals_) {
        if (goal.isActive && !text::isBlank(goal.text))
            active.append(goal);
    }
    return active;
}

QString FocusGoalStore::addFocusGoal(const QString& text, const QString& note)
{
    FocusGoal goal;
    goal.id = newGoalIdentifier();
    goal.text = text;
    goal.note = note;
    goal.createdAt = now();
    goal.updatedAt = goal.createdAt;
    QList<FocusGoal> goals = focusGoals_;
    goals.append(goal);
    writeGoals(goals);
    return goal.id;
}

void FocusGoalStore::updateFocusGoal(const QString& id, const std::function<void(FocusGoal&)>& edit)
{
    const auto it = std::find_if(focusGoals_.cbegin(), focusGoals_.cend(), [&](const FocusGoal& g) { return g.id == id; });
    if (it == focusGoals_.cend())
        return;
    const qsizetype index = it - focusGoals_.cbegin();
    const FocusGoal& stored = focusGoals_.at(index);
    FocusGoal copy = stored;
    edit(copy);
    if (copy == stored)
        return;
    if (copy.text != stored.text || copy.note != stored.note)
        copy.updatedAt = now();
    QList<FocusGoal> goals = focusGoals_;
    goals[index] = copy;
    writeGoals(goals);
}

void FocusGoalStore::removeFocusGoal(const QString& id)
{
    QList<FocusGoal> goals = focusGoals_;
    if (goals.removeIf([&](const FocusGoal& g) { return g.id == id; }) > 0)
        writeGoals(goals);
}

std::optional<QString> FocusGoalStore::addSubGoal(const QString& goalId, const QString& text, SubGoalOrigin origin)
{
    const auto it = std::find_if(focusGoals_.cbegin(), focusGoals_.cend(), [&](const FocusGoal& g) { return g.id == goalId; });
    if (it == focusGoals_.cend())
        return std::nullopt;
    const qsizetype index = it - focusGoals_.cbegin();
    SubGoal step;
    step.id = newGoalIdentifier();
    step.text = text;
    step.origin = origin;
    step.createdAt = now();
    QList<FocusGoal> goals = focusGoals_;
    goals[index].subGoals.append(step);
    writeGoals(goals);
    goals[index].updatedAt = now();
    writeGoals(goals);
    return step.id;
}

void FocusGoalStore::updateSubGoal(const QString& goalId, const QString& subGoalId,
                                  const std::function<void(SubGoal&)>& edit)
{
    const auto goal = std::find_if(focusGoals_.cbegin(), focusGoals_.cend(), [&](const FocusGoal& g) { return g.id == goalId; });
    if (goal == focusGoals_.cend())
        return;
    const qsizetype goalIndex = goal - focusGoals_.cbegin();
    const auto step = std::find_if(goal->subGoals.cbegin(), goal->subGoals.cend(),
                                   [&](const SubGoal& s) { return s.id == subGoalId; });
    if (step == goal->subGoals.cend())
        return;
    const qsizetype stepIndex = step - goal->subGoals.cbegin();
    SubGoal copy = *step;
    edit(copy);
    if (copy == *step)
        return;
    if (copy.isDone != step->isDone)
        copy.doneAt = copy.isDone ? std::optional<QDateTime>(now()) : std::nullopt;
    QList<FocusGoal> goals = focusGoals_;
    goals[goalIndex].subGoals[stepIndex] = copy;
    writeGoals(goals);
    goals[goalIndex].updatedAt = now();
    writeGoals(goals);
}

void FocusGoalStore::removeSubGoal(const QString& goalId, const QString& subGoalId)
{
    const auto goal = std::find_if(focusGoals_.cbegin(), focusGoals_.cend(), [&](const FocusGoal& g) { return g.id == goalId; });
    if (goal == focusGoals_.cend())
        return;
    const qsizetype goalIndex = goal - focusGoals_.cbegin();
    QList<FocusGoal> goals = focusGoals_;
    if (goals[goalIndex].subGoals.removeIf([&](const SubGoal& s) { return s.id == subGoalId; }) == 0)
        return;
    writeGoals(goals);
    goals[goalIndex].updatedAt = now();
    writeGoals(goals);
}

void FocusGoalStore::pruneEmptyFocusGoals()
{
    QList<FocusGoal> goals = focusGoals_;
    if (goals.removeIf([](const FocusGoal& g) { return text::isBlank(g.text) && text::isBlank(g.note); }) > 0)
        writeGoals(goals);
}

int FocusGoalStore::appendParsedGoals(const QList<ParsedGoalEntry>& entries)
{
    int count = 0;
    for (const ParsedGoalEntry& entry : entries) {
        const QString text = entry.text.trimmed();
        if (text.isEmpty())
            continue;
        const QDateTime created = now();
        FocusGoal goal;
        goal.id = newGoalIdentifier();
        goal.text = text;
        goal.note = entry.note;
        if (entry.deadline)
            goal.deadline = dayFormatter().date(*entry.deadline);
        for (const QString& stepText : entry.subGoals) {
            const QString trimmed = stepText.trimmed();
            if (trimmed.isEmpty())
                continue;
            SubGoal step;
            step.id = newGoalIdentifier();
            step.text = trimmed;
            step.origin = SubGoalOrigin::aiSplit;
            step.createdAt = created;
            goal.subGoals.append(step);
        }
        goal.createdAt = created;
        goal.updatedAt = created;
        QList<FocusGoal> goals = focusGoals_;
        goals.append(goal);
        writeGoals(goals);
        ++count;
    }
    return count;
}

QStringList FocusGoalStore::applyGoalProgress(const QList<GoalProgressUpdate>& updates,
                                             double autoCompleteThreshold)
{
    QStringList completed;
    for (const auto& update : updates) {
        if (update.status != QLatin1String("done") || update.confidence.value_or(0.0) < autoCompleteThreshold)
            continue;
        for (qsizetype g = 0; g < focusGoals_.size(); ++g) {
            const QList<SubGoal>& steps = focusGoals_.at(g).subGoals;
            const auto step = std::find_if(steps.cbegin(), steps.cend(), [&](const SubGoal& s) {
                return s.id == update.subGoalId && !s.isDone;
            });
            if (step == steps.cend())
                continue;
            const qsizetype s = step - steps.cbegin();
            QList<FocusGoal> goals = focusGoals_;
            goals[g].subGoals[s].isDone = true;
            writeGoals(goals);
            goals[g].subGoals[s].doneAt = now();
            writeGoals(goals);
            goals[g].updatedAt = now();
            writeGoals(goals);
            completed.append(update.subGoalId);
        }
    }
    return completed;
}

std::optional<QString> FocusGoalStore::focusGoalForPrompt(const std::optional<QString>& projectID) const
{
    const QDateTime current = now();
    QStringList blocks;
    int number = 0;
    for (const FocusGoal& goal : activeFocusGoals()) {
        if (goal.projectID != projectID)
            continue;
        QStringList lines;
        QString head = QString::number(++number) + QStringLiteral(". ") + goal.text.trimmed();
        if (const auto progress = goal.progressLabel())
            head += QStringLiteral("（子目标完成 ") + *progress + QStringLiteral("）");
        lines.append(head);
        if (!text::isBlank(goal.note))
            lines.append(QStringLiteral("   补充：") + goal.note.trimmed());
        if (const auto deadline = goal.deadlineLabel(current))
            lines.append(QStringLiteral("   截止：") + *deadline);
        if (!goal.subGoals.isEmpty()) {
            lines.append(QStringLiteral("   子目标："));
            for (const SubGoal& step : goal.subGoals) {
                lines.append(QStringLiteral("      - ") + (step.isDone ? QStringLiteral("[已完成]") : QStringLiteral("[未完成]"))
                             + QStringLiteral(" (") + step.id + QStringLiteral(") ") + step.text.trimmed());
            }
        }
        const int stale = goal.daysSinceUpdate(current);
        if (stale >= 7)
            lines.append(QStringLiteral("   （已 ") + QString::number(stale) + QStringLiteral(" 天未更新，可能不再是当前重心，请适当折价）"));
        blocks.append(lines.join(QLatin1Char('\n')));
    }
    if (blocks.isEmpty())
        return std::nullopt;
    return blocks.join(QLatin1Char('\n'));
}

} // namespace vesk
