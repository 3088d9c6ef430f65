#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vesk {

class SessionStore;

// The tasks tab: the selected recording's storylines and task segments with their first steps,
// and the per-segment verdict (confirmed here, reported wrong through the feedback sheet under the
// segment's first frame). Computed again whenever the analysis or the feedback changes; the two
// fold switches are the tab's own and start afresh with each visit. Main thread; the store must
// outlive it.
class TasksModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The detail sheet creates the tasks tab")
    Q_PROPERTY(bool hasTasks READ hasTasks NOTIFY changed)
    Q_PROPERTY(bool hasStorylines READ hasStorylines NOTIFY changed)
    Q_PROPERTY(int taskCount READ taskCount NOTIFY changed)
    // {id, title, summary, durationText, clockRange, memberCount, expanded, members: [{name, frames}]}
    Q_PROPERTY(QVariantList storylines READ storylines NOTIFY changed)
    // {taskName, frame, frames, stepCount, steps: [{number, description, appName}], moreSteps,
    //  confidenceText, confidenceColor, verdict ("correct", "wrong" or "")}
    Q_PROPERTY(QVariantList tasks READ tasks NOTIFY changed)
    Q_PROPERTY(bool showAllTasks READ showAllTasks NOTIFY changed)
    // Why the last confirmation was not stored; empty when it was.
    Q_PROPERTY(QString feedbackError READ feedbackError NOTIFY changed)

public:
    explicit TasksModel(SessionStore& sessions, QObject* parent = nullptr);

    bool hasTasks() const { return !tasks_.isEmpty(); }
    bool hasStorylines() const { return !storylines_.isEmpty(); }
    int taskCount() const { return int(tasks_.size()); }
    QVariantList storylines() const { return storylines_; }
    QVariantList tasks() const { return tasks_; }
    bool showAllTasks() const { return showAll_; }
    QString feedbackError() const { return feedbackError_; }

    Q_INVOKABLE void toggleShowAll();
    Q_INVOKABLE void toggleStoryline(const QString& id);
    // Records the segment (its first frame) as correctly analysed; false (and `feedbackError`)
    // when that could not be stored.
    Q_INVOKABLE bool confirm(qint64 frameIndex);
    // The user reports the segment's analysis as wrong: the feedback sheet opens for its frame.
    Q_INVOKABLE void report(qint64 frameIndex) { emit feedbackRequested(int(frameIndex)); }

signals:
    void changed();
    void feedbackRequested(int frameIndex);

private:
    // Computes the lists again and signals when they changed; store signals coalesce into one
    // rebuild on the next turn of the event loop.
    void rebuild();
    void scheduleRebuild();

    SessionStore& sessions_;
    QVariantList storylines_;
    QVariantList tasks_;
    bool showAll_ = false;
    QSet<QString> expanded_;
    QString feedbackError_;
    bool rebuildPending_ = false;
};

} // namespace vesk
