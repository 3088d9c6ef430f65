#pragma once

#include "core/timeline/timeline_item.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <utility>

namespace vesk {

class Clock;
class PlanHomeModel;
class SessionStore;
class TimelineStore;

// The today-tasks tab's day list: the anchor day's task groups and ungrouped rows, the open items
// of the days after today, the add-task sheet, the group rename sheet and what an expanded card
// does to its item (sub-steps, delete with undo). It keeps only what lives while the screen
// exists (the expanded card and groups, the sheets' drafts, the delete notice); the rows are read
// from the plan and session stores each time they change. Main thread; the stores, the clock and
// the plan screen's model must outlive it.
class DayListModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The plan screen creates its day list")
    Q_PROPERTY(QString title READ title NOTIFY rowsChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY rowsChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY rowsChanged)
    // Each {id, place (see groupsAt), title, subtitle, expanded, rows}; rows as below.
    Q_PROPERTY(QVariantList groups READ groups NOTIFY rowsChanged)
    // Each {id, time, title, done, expanded, isLast, categoryLabel, categoryColor, categorySymbol,
    // minutesText, subtaskBadge, subtasks [{id, title, isDone}], needsContext}.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    // The view's rows one at a time: the day's ungrouped rows, then the open items after today.
    // A plan in long use has thousands ahead; the view makes only those it shows.
    Q_PROPERTY(int dayRowCount READ dayRowCount NOTIFY rowsChanged)
    Q_PROPERTY(int weekAheadRowCount READ weekAheadRowCount NOTIFY rowsChanged)
    Q_PROPERTY(int rowsRevision READ rowsRevision NOTIFY rowsChanged)
    // The id of the card drawn open on the list (its row shown, not in a folded group), empty
    // while none is: what is said of an item under its open card is not said again above the list.
    Q_PROPERTY(QString openCardId READ openCardId NOTIFY rowsChanged)
    Q_PROPERTY(QString weekAheadCountText READ weekAheadCountText NOTIFY rowsChanged)
    Q_PROPERTY(QString scheduleError READ scheduleError NOTIFY storeStateChanged)
    Q_PROPERTY(bool isScheduling READ isScheduling NOTIFY storeStateChanged)
    Q_PROPERTY(bool isParsingInput READ isParsingInput NOTIFY storeStateChanged)
    Q_PROPERTY(QString inputError READ inputError NOTIFY storeStateChanged)
    Q_PROPERTY(QString subtaskInputText READ subtaskInputText WRITE setSubtaskInputText NOTIFY subtaskInputTextChanged)
    // Add-task sheet.
    Q_PROPERTY(bool showAddTaskSheet READ showAddTaskSheet WRITE setShowAddTaskSheet NOTIFY addTaskChanged)
    Q_PROPERTY(QString inputText READ inputText WRITE setInputText NOTIFY addTaskChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY addTaskChanged)
    Q_PROPERTY(QString sheetDateText READ sheetDateText NOTIFY rowsChanged)
    // Group rename sheet.
    Q_PROPERTY(bool showGroupEditor READ showGroupEditor WRITE setShowGroupEditor NOTIFY groupEditorChanged)
    Q_PROPERTY(QString groupTitleDraft READ groupTitleDraft WRITE setGroupTitleDraft NOTIFY groupEditorChanged)
    Q_PROPERTY(bool canSaveGroupTitle READ canSaveGroupTitle NOTIFY groupEditorChanged)
    // Delete notice: "" when none; undo offered while `canUndoDelete`.
    Q_PROPERTY(QString deleteNotice READ deleteNotice NOTIFY deleteNoticeChanged)
    Q_PROPERTY(bool deleteNoticeIsError READ deleteNoticeIsError NOTIFY deleteNoticeChanged)
    Q_PROPERTY(bool canUndoDelete READ canUndoDelete NOTIFY deleteNoticeChanged)
    // The card whose delete waits for its confirmation ("" when none), and the question asked.
    Q_PROPERTY(QString deleteConfirmItemId READ deleteConfirmItemId NOTIFY deleteNoticeChanged)
    Q_PROPERTY(QString deleteConfirmMessage READ deleteConfirmMessage NOTIFY deleteNoticeChanged)
    // The plan screen (its dispatch notice, busy marker and hand-off to the agent tools).
    Q_PROPERTY(vesk::PlanHomeModel* home READ home CONSTANT)
    Q_MOC_INCLUDE("ui/plan/plan_home_model.h")

public:
    struct Dependencies {
        PlanHomeModel* home = nullptr; // the anchor day and items(on:)
        SessionStore* sessions = nullptr;
        TimelineStore* timeline = nullptr;
        Clock* clock = nullptr;
        std::function<void(const QString& event, const QMap<QString, QString>& properties)> track;
    };

    explicit DayListModel(Dependencies dependencies, QObject* parent = nullptr);

    PlanHomeModel* home() const { return deps_.home; }
    QString deleteConfirmItemId() const { return deleteConfirmItemId_.value_or(QString()); }
    QString deleteConfirmMessage() const;
    // The card's delete asks first, as the editor's does; the confirmed delete goes through the
    // recycle bin with its undo (deleteItem).
    Q_INVOKABLE void requestDelete(const QString& id);
    Q_INVOKABLE void cancelDelete();
    Q_INVOKABLE bool confirmDelete();

    QString title() const;
    QString countText() const;
    bool isEmpty() const;
    QVariantList groups() const;
    // The groups that stand before ungrouped day row `position` (0 to dayRowCount; dayRowCount:
    // after the last): a group stands where its earliest member falls in the day, so the day
    // reads in time order.
    Q_INVOKABLE QVariantList groupsAt(int position) const;
    QVariantList rows() const;
    int dayRowCount() const { return int(ungroupedDayItems().size()); }
    int weekAheadRowCount() const { return int(weekAhead().rows.size()); }
    int rowsRevision() const { return rowsRevision_; }
    // Row `index` of the day's ungrouped rows followed by the week-ahead rows; past the end a row of
    // blanks (no id).
    Q_INVOKABLE QVariantMap rowAt(int index) const;
    QString weekAheadCountText() const;
    QString scheduleError() const;
    bool isScheduling() const;
    bool isParsingInput() const;
    QString inputError() const;

    // The open items of the days after today, stably by start.
    QList<TimelineItem> weekAheadItems() const;
    // The anchor day's items that belong to none of its groups, in display order.
    QList<TimelineItem> ungroupedDayItems() const;

    const std::optional<QString>& expandedItemId() const { return expandedItemId_; }
    QString openCardId() const;
    QString subtaskInputText() const { return subtaskInputText_; }
    void setSubtaskInputText(const QString& text);

    bool showAddTaskSheet() const { return showAddTaskSheet_; }
    void setShowAddTaskSheet(bool show);
    QString inputText() const { return inputText_; }
    void setInputText(const QString& text);
    bool canSubmit() const;
    QString sheetDateText() const;

    bool showGroupEditor() const { return showGroupEditor_; }
    void setShowGroupEditor(bool show);
    QString groupTitleDraft() const { return groupTitleDraft_; }
    void setGroupTitleDraft(const QString& text);
    bool canSaveGroupTitle() const;

    QString deleteNotice() const { return deleteNotice_; }
    bool deleteNoticeIsError() const { return deleteNoticeIsError_; }
    bool canUndoDelete() const { return deletedItemId_.has_value(); }

    Q_INVOKABLE void toggleDone(const QString& id);
    // Expands a card (recording "open_task_detail") or collapses the expanded one.
    Q_INVOKABLE void toggleExpanded(const QString& id);
    Q_INVOKABLE void toggleGroup(const QString& groupId);
    Q_INVOKABLE void startRename(const QString& groupId);
    Q_INVOKABLE void saveGroupTitle();
    Q_INVOKABLE void dissolveGroup(const QString& groupId);

    Q_INVOKABLE void toggleSubTask(const QString& itemId, const QString& subTaskId);
    Q_INVOKABLE void removeSubTask(const QString& itemId, const QString& subTaskId);
    Q_INVOKABLE void submitSubtask(const QString& itemId);
    // "补充上下文与完成标准": opens the item's editor.
    Q_INVOKABLE void openEditor(const QString& id);
    // Into the recycle bin, with an undo notice; an item the plan no longer holds stays a notice.
    // True when the item went to the bin.
    Q_INVOKABLE bool deleteItem(const QString& id);
    Q_INVOKABLE void undoDelete();
    Q_INVOKABLE void dismissDeleteNotice();

    // Adds the typed task to the anchor day. The text and the sheet stay until the store has
    // added it, so a failed parse keeps what was typed beside the error.
    Q_INVOKABLE void submitInput();
    Q_INVOKABLE void autoSchedule();

signals:
    void rowsChanged();
    void storeStateChanged();
    void subtaskInputTextChanged();
    void addTaskChanged();
    void groupEditorChanged();
    void deleteNoticeChanged();

private:
    QDateTime now() const;
    // Every change of the rows goes through here: the gathered lists are dropped, then the views told.
    void refreshRows();
    // `withDay`: the row says its day too ("3月12日" above "09:00"), as the rows after the anchor
    // day do; the anchor day's rows have an empty day.
    QVariantMap row(const TimelineItem& item, bool isLast, bool withDay = false) const;
    QVariantList rowList(const QList<TimelineItem>& items) const;
    void setDeleteNotice(const QString& text, bool isError, std::optional<QString> undoId);

    Dependencies deps_;
    std::optional<QString> expandedItemId_;
    std::optional<QString> deleteConfirmItemId_;
    QSet<QString> expandedGroupIDs_;
    QString subtaskInputText_;
    bool showAddTaskSheet_ = false;
    QString inputText_;
    // Submits still waiting for the store; the sheet closes when the last one succeeds.
    int submitsInFlight_ = 0;
    bool showGroupEditor_ = false;
    std::optional<QString> editingGroupID_;
    QString groupTitleDraft_;
    QString deleteNotice_;
    bool deleteNoticeIsError_ = false;
    std::optional<QString> deletedItemId_;
    // The items behind the view's rows, gathered once per change of the rows: the view asks for
    // every row it makes, and a plan in long use has thousands of items ahead.
    mutable std::optional<QList<TimelineItem>> dayItemsCache_;
    // The open items after today as places in the days' lists, which are kept (shared, not
    // copied): the view asks for a few of thousands of rows, and copying them all cost a good
    // part of the tab's first showing.
    struct WeekAhead {
        QList<QList<TimelineItem>> days;
        QList<std::pair<qsizetype, qsizetype>> rows; // (day, index in it), in the order shown
        const TimelineItem& at(qsizetype row) const { return days[rows[row].first][rows[row].second]; }
    };
    const WeekAhead& weekAhead() const;
    mutable std::optional<WeekAhead> weekAheadCache_;
    int rowsRevision_ = 0;
};

} // namespace vesk
