#pragma once

#include "core/goals/focus_goal.h"
#include "core/vision/vlm_records.h"

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

namespace vesk {

class Clock;
class Preferences;
class SettingsStore;

// One goal as the model split it out of free text.
struct ParsedGoalEntry {
    QString text;
    QString note;
    std::optional<QString> deadline; // "yyyy-MM-dd"
    QStringList subGoals;
};

// The user's focus goals, in the order added (also the display and prompt order), kept in the
// preferences store under "vesk_focus_goals" as a JSON array of goals. Every change that alters the
// list by value writes it at once; an unchanged list is not written.
//
// Reading back never loses a goal: goals and their steps are decoded one by one (what cannot be read
// is skipped and logged), and a stored list that cannot be read in full stays on disk as it is until
// the user changes the goals. Before that first save the stored value is copied aside, under
// "vesk_focus_goals.corrupt-<UTC time>", and the goals that could not be read are written back
// unchanged behind the others. At creation the store also moves
// the former single goal of the settings into the list, once.
//
// Main thread only. The settings store must outlive it.
class FocusGoalStore final : public QObject {
    Q_OBJECT

public:
    // Null members take the process-wide ones.
    struct Dependencies {
        Preferences* preferences = nullptr; // VeskConfig::preferences()
        Clock* clock = nullptr;             // systemClock()
    };

    FocusGoalStore(SettingsStore& settings, Dependencies dependencies, QObject* parent = nullptr);
    // With the process-wide preferences store and clock.
    explicit FocusGoalStore(SettingsStore& settings, QObject* parent = nullptr);

    QList<FocusGoal> focusGoals() const { return focusGoals_; }
    // Writes when the list differs by value.
    void setFocusGoals(const QList<FocusGoal>& goals);
    // Active goals whose text is not blank, in stored order.
    QList<FocusGoal> activeFocusGoals() const;
    QString addFocusGoal(const QString& text, const QString& note);
    void updateFocusGoal(const QString& id, const std::function<void(FocusGoal&)>& edit);
    void removeFocusGoal(const QString& id);
    std::optional<QString> addSubGoal(const QString& goalId, const QString& text, SubGoalOrigin origin);
    void updateSubGoal(const QString& goalId, const QString& subGoalId, const std::function<void(SubGoal&)>& edit);
    void removeSubGoal(const QString& goalId, const QString& subGoalId);
    // Removes goals whose text and note are both blank, whatever their sub-goals.
    void pruneEmptyFocusGoals();
    // Appends the model's split of free text; returns how many goals were appended.
    int appendParsedGoals(const QList<ParsedGoalEntry>& entries);
    // Completes the sub-goals reported "done" with at least `autoCompleteThreshold` confidence;
    // returns their ids in the order completed.
    QStringList applyGoalProgress(const QList<GoalProgressUpdate>& updates, double autoCompleteThreshold);
    // The active goals of exactly that project (or of none) as prompt text; nothing when none.
    std::optional<QString> focusGoalForPrompt(const std::optional<QString>& projectID) const;
    // Why the last save did not reach the disk (the goals stay in memory); nothing once a save
    // succeeded.
    std::optional<QString> saveFailure() const { return saveFailure_; }

signals:
    // After every write of the list, changed or not.
    void focusGoalsChanged();
    // After the list was written to the preferences store.
    void focusGoalsSaved();

private:
    void loadFocusGoals();
    // Copies the stored value that the list could not read in full aside, once.
    void setUnreadableValueAside();
    void migrateLegacyFocusGoalIfNeeded();
    // Takes the list, notifying observers of every write and saving when it changed.
    void writeGoals(const QList<FocusGoal>& goals);
    void saveGoals();
    QDateTime now() const;

    SettingsStore& settings_;
    Preferences& preferences_;
    Clock& clock_;
    bool isLoading_ = true;
    QList<FocusGoal> focusGoals_;

    // A stored list that could not be read in full stays as it is on disk until the goals change;
    // elements that could not be read are then written back unchanged.
    bool keepStoredGoals_ = false;
    QJsonArray unreadableGoalElements_;
    // The stored value as it was read, while it holds something the list lost (a goal, a step, or
    // everything): set aside under a key of its own before the first save replaces it.
    QVariant unreadableStoredValue_;
    std::optional<QString> saveFailure_;
};

} // namespace vesk
