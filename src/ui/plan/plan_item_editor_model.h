#pragma once

#include "core/timeline/timeline_item.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vesk {

class DecompositionModel;
class SubStepExecutionModel;
class TimelineStore;

// The editor sheet of one plan item: it copies the item's fields when opened, keeps every edit
// (sub-steps included) to itself, and writes them back in one update on save. Delete moves the
// item to the recycle bin after a confirmation, so it can be undone. A save or delete that finds
// no item keeps the sheet open with the reason. Main thread; the store must outlive it.
class PlanItemEditorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The plan screen creates its item editor")
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY openChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY editsChanged)
    Q_PROPERTY(QString detail READ detail WRITE setDetail NOTIFY editsChanged)
    Q_PROPERTY(QString deliverable READ deliverable WRITE setDeliverable NOTIFY editsChanged)
    // Raw values of the enumerations; "" for an unset priority or energy level.
    Q_PROPERTY(QString category READ category WRITE setCategory NOTIFY editsChanged)
    Q_PROPERTY(QString status READ status WRITE setStatus NOTIFY editsChanged)
    Q_PROPERTY(QString priority READ priority WRITE setPriority NOTIFY editsChanged)
    Q_PROPERTY(QString energyLevel READ energyLevel WRITE setEnergyLevel NOTIFY editsChanged)
    // The duration as typed; read only on save.
    Q_PROPERTY(QString estimatedMinutes READ estimatedMinutes WRITE setEstimatedMinutes NOTIFY editsChanged)
    // The start in the plan's time zone, "yyyy-MM-dd" and "HH:mm".
    Q_PROPERTY(QString dateText READ dateText WRITE setDateText NOTIFY editsChanged)
    Q_PROPERTY(QString timeText READ timeText WRITE setTimeText NOTIFY editsChanged)
    Q_PROPERTY(int reminderMinutes READ reminderMinutes WRITE setReminderMinutes NOTIFY editsChanged)
    // From the stored item as opened: whether the user set the duration.
    Q_PROPERTY(QString durationHint READ durationHint NOTIFY openChanged)
    // Each {id, title, isDone, hasAction}.
    Q_PROPERTY(QVariantList subtasks READ subtaskRows NOTIFY editsChanged)
    // "AI 拆解" with its preview, and the run of a sub-step's action; null when not wired.
    Q_PROPERTY(QObject* decomposition READ decomposition CONSTANT)
    Q_PROPERTY(QObject* execution READ execution CONSTANT)
    Q_PROPERTY(QString subtaskProgress READ subtaskProgress NOTIFY editsChanged)
    Q_PROPERTY(QString newSubTaskTitle READ newSubTaskTitle WRITE setNewSubTaskTitle NOTIFY editsChanged)
    Q_PROPERTY(bool showDeleteConfirmation READ showDeleteConfirmation NOTIFY deleteConfirmationChanged)
    Q_PROPERTY(QString deleteMessage READ deleteMessage NOTIFY openChanged)
    // Why the last save or delete did not happen; "" when it did.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    // {text, value} choices of the pickers, in menu order.
    Q_PROPERTY(QVariantList reminderChoices READ reminderChoices CONSTANT)
    Q_PROPERTY(QVariantList categoryChoices READ categoryChoices CONSTANT)
    Q_PROPERTY(QVariantList statusChoices READ statusChoices CONSTANT)
    Q_PROPERTY(QVariantList levelChoices READ levelChoices CONSTANT)

public:
    struct Dependencies {
        TimelineStore* timeline = nullptr;
        // Moves the item to the recycle bin and offers its undo; false when nothing was deleted.
        std::function<bool(const QString& id)> moveToBin;
    };

    explicit PlanItemEditorModel(Dependencies dependencies, QObject* parent = nullptr);

    // Opens the sheet on a copy of `item`, its fields loaded into the edits.
    void open(const TimelineItem& item);
    // The item as opened.
    const std::optional<TimelineItem>& item() const { return item_; }
    bool isOpen() const { return item_.has_value(); }

    QString title() const { return title_; }
    void setTitle(const QString& text);
    QString detail() const { return detail_; }
    void setDetail(const QString& text);
    QString deliverable() const { return deliverable_; }
    void setDeliverable(const QString& text);
    QString category() const;
    void setCategory(const QString& raw);
    QString status() const;
    void setStatus(const QString& raw);
    QString priority() const;
    void setPriority(const QString& raw);
    QString energyLevel() const;
    void setEnergyLevel(const QString& raw);
    QString estimatedMinutes() const { return estimatedMinutes_; }
    void setEstimatedMinutes(const QString& text);
    QString dateText() const { return dateText_; }
    void setDateText(const QString& text);
    QString timeText() const { return timeText_; }
    void setTimeText(const QString& text);
    int reminderMinutes() const { return int(reminderMinutes_); }
    void setReminderMinutes(int minutes);
    QString durationHint() const;
    const QList<SubTask>& subtasks() const { return subtasks_; }
    QVariantList subtaskRows() const;
    QString subtaskProgress() const;
    QString newSubTaskTitle() const { return newSubTaskTitle_; }
    void setNewSubTaskTitle(const QString& text);
    bool showDeleteConfirmation() const { return showDeleteConfirmation_; }
    QString deleteMessage() const;
    QString error() const { return error_; }
    QVariantList reminderChoices() const;
    QVariantList categoryChoices() const;
    QVariantList statusChoices() const;
    QVariantList levelChoices() const;

    // A decimal integer with an optional sign and ASCII digits only, nothing trimmed; a text that
    // is anything else or does not fit is no number.
    static std::optional<qint64> parseMinutes(const QString& text);
    // The item the edits make, from the item as opened; none when the start is not a valid date
    // and time.
    std::optional<TimelineItem> editedItem() const;
    // The item as opened with the title, detail and deliverable typed so far: what the AI
    // breakdown reads before any save. A blank title keeps the saved one. None while closed.
    std::optional<TimelineItem> itemAsTyped() const;

    // Writes the edits and closes; keeps the sheet open with the reason when the item is gone,
    // the start is invalid or the plan could not be saved.
    Q_INVOKABLE bool save();
    // Closes and drops the edits.
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void requestDelete();
    Q_INVOKABLE void cancelDelete();
    // Moves the item as opened to the recycle bin and closes; the edits are dropped.
    Q_INVOKABLE bool confirmDelete();

    Q_INVOKABLE void addSubTask();
    Q_INVOKABLE void toggleSubTask(const QString& id);
    Q_INVOKABLE void removeSubTask(const QString& id);
    void markSubTaskDone(const QString& id);
    // Replaces the working list of sub-steps (saved with the editor).
    void setSubtasks(const QList<SubTask>& subtasks);
    // Set once by the application, before the screen shows.
    void setAssistants(DecompositionModel* decomposition, SubStepExecutionModel* execution);
    QObject* decomposition() const;
    QObject* execution() const;

signals:
    void openChanged();
    void editsChanged();
    void deleteConfirmationChanged();
    void errorChanged();

private:
    void close();
    void setError(const QString& text);

    Dependencies deps_;
    std::optional<TimelineItem> item_;
    QString title_;
    QString detail_;
    QString deliverable_;
    TimelineCategory category_ = TimelineCategory::deepWork;
    TimelineItemStatus status_ = TimelineItemStatus::planned;
    std::optional<TaskPriority> priority_;
    std::optional<EnergyLevel> energyLevel_;
    QString estimatedMinutes_;
    QString loadedMinutes_; // the duration text shown on open
    QString dateText_;
    QString timeText_;
    QString loadedDateText_;
    QString loadedTimeText_;
    qint64 reminderMinutes_ = 0;
    QList<SubTask> subtasks_;
    QString newSubTaskTitle_;
    bool showDeleteConfirmation_ = false;
    QString error_;
    DecompositionModel* decomposition_ = nullptr;
    SubStepExecutionModel* execution_ = nullptr;
};

} // namespace vesk
