#pragma once

#include "ui/kit/keyed_row_list.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vesk {

class AnalysisManager;
class Clock;
class FocusGoalStore;
class RelationshipMemoryStore;
class SpeechDictation;

// The sheet "我的目标": the brain-dump card (typed or dictated free text that the model splits into
// goals), one card per focus goal with its deadline and steps, and the footer that recomputes the
// suggestions by the goals. It keeps no goals of its own: every edit goes straight to the goal
// store, which saves at once, and the lists are rebuilt from the store when it changes.
//
// One dictation serves every field of the sheet; a field is named by its target: "__braindump__",
// "<goal id>|text" or "<goal id>|note". Main thread; the stores and the dictation must outlive it.
class FocusGoalsSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application creates the goals sheet")
    // One map per goal, in stored order: id, text, note, isActive, hasDeadline, deadlineDay
    // ("yyyy-MM-dd"), deadlineLabel, isOverdue, projectID ("" for none), hasProject, projectName
    // (the picker's entry: "待确认" for none, "" for an id no project has), stateWord,
    // freshness, isStale, progressLabel ("" without steps), progress (0 to 1), steps (maps: id,
    // text, isDone, observed), textDictating, noteDictating.
    Q_PROPERTY(QVariantList goals READ goals NOTIFY goalsChanged)
    // The same maps as rows keyed by the goal's id, for the view of cards: a goal that comes or
    // goes takes only its own row, and the cards of the others stay where they are.
    Q_PROPERTY(vesk::KeyedRowList* goalList READ goalList CONSTANT)
    // Changes only when a goal comes or goes: the cards stay while their goal is edited.
    Q_PROPERTY(int goalCount READ goalCount NOTIFY goalCountChanged)
    Q_PROPERTY(int activeGoalCount READ activeGoalCount NOTIFY goalsChanged)
    Q_PROPERTY(QString footerStatus READ footerStatus NOTIFY goalsChanged)
    // Entries of the project picker: the first is "待确认" with the id "".
    Q_PROPERTY(QVariantList projects READ projects NOTIFY goalsChanged)
    Q_PROPERTY(bool isRecomputing READ isRecomputing NOTIFY analysisChanged)
    Q_PROPERTY(bool canRecompute READ canRecompute NOTIFY analysisChanged)
    Q_PROPERTY(bool isParsing READ isParsing NOTIFY analysisChanged)
    Q_PROPERTY(QString brainDump READ brainDump WRITE setBrainDump NOTIFY brainDumpChanged)
    Q_PROPERTY(bool canSplit READ canSplit NOTIFY brainDumpChanged)
    Q_PROPERTY(QString splitToast READ splitToast NOTIFY splitToastChanged)
    Q_PROPERTY(QString dictationTarget READ dictationTarget NOTIFY dictationChanged)
    // Whether a field that is not being dictated into can start dictation.
    Q_PROPERTY(bool dictationReady READ dictationReady NOTIFY dictationChanged)
    Q_PROPERTY(QString availabilityHint READ availabilityHint NOTIFY dictationChanged)
    // "danger", "warning" or "muted".
    Q_PROPERTY(QString availabilityTone READ availabilityTone NOTIFY dictationChanged)
    // Why the goals last changed did not reach the disk; empty once a save succeeded.
    Q_PROPERTY(QString saveError READ saveError NOTIFY saveErrorChanged)
    // Which active goals the last recomputation left out, and why (they belong to no project or
    // another one than the recording's); empty when every active goal took part.
    Q_PROPERTY(QString recomputeNote READ recomputeNote NOTIFY recomputeNoteChanged)

public:
    static inline const QString brainDumpTarget = QStringLiteral("__braindump__");

    struct Dependencies {
        FocusGoalStore* goals = nullptr;
        AnalysisManager* analysis = nullptr;
        SpeechDictation* dictation = nullptr;
        RelationshipMemoryStore* relationships = nullptr; // may be null: no projects to pick
        Clock* clock = nullptr;                           // systemClock()
        // The project of the recording a recomputation runs on (none when none or several is
        // found); empty: the sheet says nothing about goals left out.
        std::function<std::optional<QString>()> recordingProject;
    };

    explicit FocusGoalsSheetModel(Dependencies dependencies, QObject* parent = nullptr);
    ~FocusGoalsSheetModel() override;

    QVariantList goals() const { return goals_; }
    int goalCount() const { return goalCount_; }
    KeyedRowList* goalList() { return &goalList_; }
    int activeGoalCount() const;
    QString footerStatus() const;
    QVariantList projects() const;
    bool isRecomputing() const;
    bool canRecompute() const;
    bool isParsing() const;
    QString brainDump() const { return brainDump_; }
    void setBrainDump(const QString& text);
    bool canSplit() const;
    QString splitToast() const { return splitToast_; }
    QString dictationTarget() const;
    bool dictationReady() const;
    QString availabilityHint() const;
    QString availabilityTone() const;
    QString saveError() const;
    QString recomputeNote() const { return recomputeNote_; }

    // The sheet came on screen: a fresh brain dump, and dictation prepared.
    Q_INVOKABLE void opened();
    // The sheet went away, however it was closed: dictation stops, then blank goals are removed.
    Q_INVOKABLE void closed();

    Q_INVOKABLE void setGoalText(const QString& id, const QString& text);
    Q_INVOKABLE void setGoalNote(const QString& id, const QString& note);
    Q_INVOKABLE void setGoalActive(const QString& id, bool active);
    Q_INVOKABLE void setGoalProject(const QString& id, const QString& projectID);
    // Tomorrow's local midnight.
    Q_INVOKABLE void addDeadline(const QString& id);
    // `day` as "yyyy-MM-dd"; anything else is ignored.
    Q_INVOKABLE void setDeadline(const QString& id, const QString& day);
    Q_INVOKABLE void clearDeadline(const QString& id);
    // Stops a dictation into this goal's fields first.
    Q_INVOKABLE void deleteGoal(const QString& id);
    Q_INVOKABLE void toggleStep(const QString& goalId, const QString& stepId);
    Q_INVOKABLE void setStepText(const QString& goalId, const QString& stepId, const QString& text);
    Q_INVOKABLE void removeStep(const QString& goalId, const QString& stepId);
    Q_INVOKABLE void addStep(const QString& goalId);
    Q_INVOKABLE void addEmptyGoal();
    Q_INVOKABLE void splitBrainDump();
    Q_INVOKABLE void recompute();
    // Stops dictation into `target` when it is the active field, else starts it there, seeded with
    // the field's current text.
    Q_INVOKABLE void toggleDictation(const QString& target);
    Q_INVOKABLE void stopDictation();

    // The date the add button stores: the local midnight that begins tomorrow.
    QDateTime defaultDeadline() const;

signals:
    void goalsChanged();
    void goalCountChanged();
    void analysisChanged();
    void brainDumpChanged();
    void splitToastChanged();
    void dictationChanged();
    void saveErrorChanged();
    void recomputeNoteChanged();

private:
    void rebuild();
    void setSplitToast(const QString& text);
    // The goals a recomputation on a recording of `project` leaves out, said in a line.
    QString leftOutNote(const std::optional<QString>& project) const;

    FocusGoalStore& store_;
    AnalysisManager& analysis_;
    SpeechDictation& dictation_;
    RelationshipMemoryStore* relationships_;
    Clock& clock_;
    std::function<std::optional<QString>()> recordingProject_;
    QVariantList goals_;
    KeyedRowList goalList_;
    int goalCount_ = 0;
    QString brainDump_;
    QString splitToast_;
    QString recomputeNote_;
    QTimer toastTimer_;
};

} // namespace vesk
