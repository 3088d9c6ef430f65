#pragma once

#include "core/base/clock.h"
#include "core/base/ordered_writer.h"
#include "core/config/api_failure.h"
#include "core/identity/task_merge_ledger.h"
#include "core/organizer/task_history_record.h"
#include "core/segmentation/pending_action.h"
#include "core/timeline/ai_scheduler.h"
#include "core/timeline/calendar_sync_policy.h"
#include "core/timeline/deleted_timeline_item_store.h"
#include "core/timeline/process_narrative.h"
#include "core/timeline/timeline_archive.h"
#include "core/timeline/timeline_input_parser.h"
#include "core/timeline/timeline_persistence.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace vesk {

class RelationshipBoundary;

// The user's plan: seven day buckets starting with the day the store was created, the unscheduled
// items, the archive of past items ("timeline-archive.json"), the recycle bin
// ("deleted-timeline-items.json") and the latest synthesis narrative, migration suggestions and
// draft actions, all but the archive and the bin kept in "timeline.json" in the data folder.
//
// Every changing operation changes the state, then writes (the plan file through
// persistIfNeeded(), which a batch-write scope defers to its close; the archive and the bin at
// once), then fires its callbacks, then logs one "[TimelineStore] " line. An adoption and a
// restore from the bin write the plan at once and wait for it (persistAndWait()): another file
// drops the item right after. The window is computed
// once, at construction: after midnight the first bucket still stands for the day of creation.
//
// The plan and the archive are encoded and replaced on the store's writer thread (a plan of long
// use takes longer to write than a frame lasts): each write hands over a copy of the state as it
// is when asked, the writes run in the order asked for (a write not yet started is replaced by a
// newer one of the same file), and a failure shows in saveError() once the write has ended.
// flushWrites() waits for them; the destructor flushes, so nothing asked for is lost at quit.
//
// Items are compared by exact id except where an operation says it resolves ids through the merge
// ledger (workItem(), adoption, addUnscheduledItem()).
//
// No item is ever dropped for its date: items loaded with a day after the window are kept in
// buckets beyond the window (not part of days(), written back to the plan file after the window
// buckets), where look-ups, edits and removals by id still find them, and they enter the window on
// a later start. A plan file that cannot be read is moved aside before the store writes a new one.
//
// Main thread only (the file reads included; the writes see only copies); no lock. The coroutines resume on the
// main thread and look the plan up again after each suspension; a store destroyed meanwhile ends
// them quietly.
class TimelineStore final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isParsingInput READ isParsingInput NOTIFY isParsingInputChanged)
    Q_PROPERTY(bool isScheduling READ isScheduling NOTIFY isSchedulingChanged)
    Q_PROPERTY(QString saveError READ saveErrorText NOTIFY saveErrorChanged)

public:
    // The key for a model request, or why there is none.
    using KeyResolver = std::function<std::variant<QString, APIFailure>()>;
    // Records a failed model call and returns the failure to present.
    using FailureReporter = std::function<APIFailure(const APIFailure&)>;

    struct Dependencies {
        QString folder;                        // empty: VeskConfig::appDataDirectory()
        Clock* clock = nullptr;                // null: systemClock()
        std::optional<QTimeZone> timeZone;     // the user's calendar; absent: the system's
        std::shared_ptr<TaskMergeLedger> ledger; // null: TaskMergeLedger::shared() at each use
        QUrl modelEndpoint;                    // empty: the provider's chat-completions endpoint
        // The plan file's read begun ahead of the store (TimelinePersistence::beginLoad); null:
        // the store reads it itself.
        std::shared_ptr<TimelineEarlyLoad> earlyLoad;
    };

    static constexpr int timelineRangeDays = 7;
    static constexpr int maxMigrationSuggestions = 3;
    static inline const QString modelName = QStringLiteral("qwen-max");

    // --- Suggested-item adoption ---
    struct SuggestedItemInput {
        QString id;
        QString title;
        std::optional<QString> detail;
        std::optional<QString> deliverable;
        TimelineCategory category = TimelineCategory::routine;
        std::optional<TaskPriority> priority;
        std::optional<QString> projectID;
        std::optional<QString> recipientName;
        std::optional<QString> sourceTaskName;
        std::optional<double> suggestionConfidence;
        std::optional<QStringList> acceptanceCriteria;
        std::optional<QStringList> confirmationNotes;
        bool explicitNewInstance = false; // skip the same-day duplicate check
        QDateTime targetDate;             // only its calendar day counts
    };
    struct SuggestedItemOutcome {
        enum class Kind { created, alreadyExists, dayOutOfWindow };
        Kind kind = Kind::dayOutOfWindow;
        QString itemID; // empty for dayOutOfWindow

        static SuggestedItemOutcome created(QString id) { return {Kind::created, std::move(id)}; }
        static SuggestedItemOutcome alreadyExists(QString id) { return {Kind::alreadyExists, std::move(id)}; }
        static SuggestedItemOutcome dayOutOfWindow() { return {}; }
        bool operator==(const SuggestedItemOutcome&) const = default;
    };

    // --- Unscheduled list ---
    struct UnscheduledItemInput {
        QString id;
        QString title;
        std::optional<QString> detail;
        std::optional<QString> deliverable;
        TimelineCategory category = TimelineCategory::routine;
        std::optional<TaskPriority> priority;
        std::optional<QString> projectID;
        std::optional<QString> recipientName;
        std::optional<QString> sourceTaskName;
        double confidence = 0.5;
        std::optional<QStringList> acceptanceCriteria;
        std::optional<QStringList> confirmationNotes;
    };
    struct AddUnscheduledResult {
        QString itemID;         // the id under which the task now stands
        bool alreadyExisted = false;
        bool operator==(const AddUnscheduledResult&) const = default;
    };
    struct UnscheduleOutcome {
        enum class Kind { unscheduled, alreadyUnscheduled, refused, notFound };
        Kind kind = Kind::notFound;
        QString itemID; // unscheduled, alreadyUnscheduled
        QString reason; // refused: a Chinese user message
        bool operator==(const UnscheduleOutcome&) const = default;
    };
    struct ScheduleFromUnscheduledOutcome {
        enum class Kind { scheduled, dayOutOfWindow, notFound };
        Kind kind = Kind::notFound;
        QString itemID; // scheduled
        bool operator==(const ScheduleFromUnscheduledOutcome&) const = default;
    };

    // Reads the three files (a missing or unreadable plan gives the demo plan), builds the window
    // and writes the plan only when it dropped duplicate calendar copies.
    TimelineStore(KeyResolver keyResolver, FailureReporter failureReporter, Dependencies dependencies,
                  QObject* parent = nullptr);
    // With the application-data folder, the system clock and time zone and the shared ledger.
    TimelineStore(KeyResolver keyResolver, FailureReporter failureReporter, QObject* parent = nullptr);
    ~TimelineStore() override;

    // --- Observable state ---
    const QList<TimelineDay>& days() const { return days_; }
    const std::optional<ProcessNarrative>& currentNarrative() const { return currentNarrative_; }
    const QList<MigrationSuggestion>& migrationSuggestions() const { return migrationSuggestions_; }
    const QList<DraftAction>& draftActions() const { return draftActions_; }
    const QList<TimelineItem>& unscheduledItems() const { return unscheduledItems_; }
    // The archive of past days; changed only through the operations.
    // Read from its file on first need: an idle plan shows nothing of it.
    const QList<TimelineItem>& archive() const { return storedArchive(); }
    // Starts reading the archive's file on a worker, so that the first view that needs the
    // archive (the tasks page asks for the day's calendar events) finds it read instead of
    // decoding it on the main thread. A need that comes first waits for that read; calling it
    // again, or once the archive is read, does nothing. When the read lands before anything
    // needed it, archiveChanged() tells the views that asked without it.
    void prefetchArchive();
    bool isArchiveRead() const { return archiveLoaded_; }
    // Lets go of the archive read from its file (its items and what its saves kept of them), for
    // a process where no view shows it: the next need reads the file again. Only while what it
    // holds is what the file holds: no write waiting or under way, the last save not failed, the
    // file one that may be written over. Returns whether it let go.
    bool releaseArchive();
    // Buckets of days after the window, as loaded; not shown, kept and written back.
    const QList<TimelineDay>& laterDays() const { return laterDays_; }
    bool isParsingInput() const { return isParsingInput_; }
    const std::optional<QString>& inputError() const { return inputError_; }
    bool isScheduling() const { return isScheduling_; }
    const std::optional<QString>& scheduleError() const { return scheduleError_; }
    // Why the plan or the archive on disk lags behind what the store shows, for the user:
    // "日程保存失败：<why>" or "日程归档保存失败：<why>"; nothing once both were written again.
    std::optional<QString> saveError() const
    {
        return planSaveError_ ? planSaveError_ : archiveSaveError_ ? archiveSaveError_ : mergeSaveError_;
    }
    QString saveErrorText() const { return saveError().value_or(QString()); }
    const QString& folder() const { return folder_; }
    const QTimeZone& timeZone() const { return timeZone_; }

    // --- Callbacks, assigned once by the application hub; called after the write ---
    std::function<void(const TimelineItem&)> onTaskConfirmed;
    std::function<void(const QString&)> onTaskDeleted;
    std::function<void(const QString&)> onTaskStatusChanged;
    std::function<void(const TimelineItem&)> onTaskCreated;
    std::function<void(const TimelineItem&)> onTaskCompleted;

    // --- Persistence and order ---
    // Asks for a write of "timeline.json" now, or marks it pending while a batch-write scope is open.
    void persistIfNeeded();
    // Writes "timeline.json" now, inside a batch-write scope too, and waits for it and every write
    // asked before it. For a change whose other half goes to a file of another writer right after
    // (the recycle bin, the inbox): that half may be written only once this one is on disk, so that
    // a kill in between leaves the item in one of the two files. True when the plan was written.
    bool persistAndWait();
    // Waits for every write asked for and reports its outcome (saveError()).
    void flushWrites();
    // The thread the plan and the archive are written on (tests hold its writes back).
    OrderedWriter& writer() { return writer_; }
    // Scopes nest; the outermost close writes once when something was pending. Open and close
    // them in pairs within one synchronous operation.
    void beginBatchWrites();
    void endBatchWrites();
    int batchWriteDepth() const { return batchWriteDepth_; }
    bool batchWriteDirty() const { return batchWriteDirty_; }
    // Every bucket in the day order; no write, no callback.
    void sortDayItems();
    // The label of a window date: "今天", "明天", else "周<日…六> <month>/<day>".
    QString dayLabel(const QDateTime& date, int offset) const;

    // --- Day rules ---
    QDateTime resolveConflict(const TimelineItem& item, const TimelineDay& day) const;

    // --- Suggested-item adoption ---
    // One outcome per input, in order: created at a free time of the input's day, already on the
    // plan (by merge-ledger primary anywhere, or folded into a same-day item of the same task with
    // a ledger record "adopt"), or the day is not in the window.
    QList<SuggestedItemOutcome> addSuggestedItems(const QList<SuggestedItemInput>& inputs);
    // Items of that day from the same source task under another title.
    int sameDaySiblingCount(const QString& title, const std::optional<QString>& sourceTaskName,
                            const QDateTime& on) const;

    // --- Edits, completion and sub-tasks ---
    void updateItem(const TimelineItem& item);
    bool markItemDone(const QString& id);
    void toggleItemDone(const QString& id);
    void addSubTask(const QString& itemId, const QString& title);
    void toggleSubTask(const QString& itemId, const QString& subTaskId);
    void removeSubTask(const QString& itemId, const QString& subTaskId);
    void replacePendingAISubTasks(const QString& itemId, const QList<SubTask>& with);
    // Puts a snapshot back into the unscheduled list or onto its day (undo).
    bool restoreItem(const TimelineItem& item, bool unscheduled);

    // --- Removal, restore and the archive ---
    void removeItem(const QString& id);
    // Into the recycle bin, then off the plan; true when it left the plan and sits in the bin.
    bool softDeleteItem(const QString& id);
    // Back from the bin onto its day, the unscheduled list or the archive. The bin's entry goes once
    // the file that took the item back was written (the call waits for it); after a failed write it
    // stays, so the item can still be brought back after a restart.
    bool restoreDeletedItem(const QString& id);
    QList<TimelineItem> archivedItems(const QDateTime& on) const;

    // --- Unscheduled list ---
    AddUnscheduledResult addUnscheduledItem(const UnscheduledItemInput& input);
    bool isUnscheduled(const QString& id) const;
    QList<TimelineItem> openUnscheduledItems() const;
    bool removeUnscheduledItem(const QString& id);
    UnscheduleOutcome unschedule(const QString& id);
    ScheduleFromUnscheduledOutcome scheduleUnscheduled(const QString& id, const QDateTime& on,
                                                       const std::optional<QDateTime>& explicitTime);
    bool updateUnscheduledItem(const TimelineItem& item);

    // --- Stored-item access (search order: days, later days, unscheduled list, archive) ---
    std::optional<TimelineItem> storedItem(const QString& id) const;
    // The merge ledger the store resolves ids through (its own, else TaskMergeLedger::shared()).
    std::shared_ptr<TaskMergeLedger> ledger() const;
    // Records in that ledger that `absorbedID` now stands under `primaryID`. A record the ledger
    // cannot write shows in saveError() ("合并记录没有保存：…") until a later record lands: the
    // plan holds the adoption for this run, and without its record the next start would not
    // know the suggestion is in the plan. Why it failed; nothing when it was written.
    std::optional<QString> recordMerge(const QString& absorbedID, const QString& primaryID, const QString& source,
                                       const std::optional<QString>& originalTitle,
                                       const std::optional<QString>& originalDetail, const QDateTime& at);
    // storedItem(), else the item of the id's merge-ledger primary.
    std::optional<TimelineItem> workItem(const QString& id) const;
    // Keyed by id; a later copy in search order wins.
    QHash<QString, TimelineItem> workItems(const QSet<QString>& ids) const;
    QList<TimelineItem> allStoredItems() const;
    // The ids of every stored item. Kept between calls: while the plan did not change, each call
    // hands back the same shared set, so comparing two answers costs nothing.
    QSet<QString> allItemIDs() const;
    // Planned or active items of the days and the archive.
    QList<TimelineItem> openWorkItems() const;
    // Where an item with exactly this id lies (never `inbox`).
    std::optional<TaskHistoryRecord::Location> storedLocation(const QString& id) const;
    // Removes every copy everywhere; true when anything went. No callback.
    bool removeStoredItem(const QString& id);
    // Removes every copy of the item's id, then stores the item as passed: on its day (`scheduled`,
    // the archive when its day is not in the window), at the end of the unscheduled list, or in the
    // archive (`archive`, `inbox`). Always true. No callback.
    bool upsertStoredItem(const TimelineItem& item, TaskHistoryRecord::Location location);
    void setGroupID(const std::optional<QString>& groupID, const QStringList& ids);

    // --- History organizer ---
    // Takes every listed item off the plan in one batch-write scope (one plan write); true when
    // each was found and the write landed (it waits for it). The others still go when one is
    // missing. An empty list opens no scope.
    bool removeHistoryOrganizerItems(const QList<PlacedRecordSnapshot>& snapshots);
    // Puts each listed item back from its bytes at its location, replacing a copy of its id, in
    // one scope; a snapshot whose bytes do not decode is skipped. The number put back; 0 when the
    // write did not land (it waits for it).
    qsizetype restoreHistoryOrganizerItems(const QList<PlacedRecordSnapshot>& snapshots);
    // The item as a record of the task history: its inbox form (priority 1/2/3, none 2; confidence
    // 0.5 when it has none; archivedAt only for the archive), where it lies (an item in no list
    // counts as archived), its placement with its bytes, and the given runs.
    TaskHistoryRecord historyRecord(const TimelineItem& item, const QStringList& executionRunIDs) const;
    // historyRecord() of every stored item in allStoredItems() order, each with `runIDs` of its id
    // (none when unset); where the items lie is found in one pass, not one search per item. With
    // `only`, just the items of those ids (in the same order): a record is costly to build.
    QList<TaskHistoryRecord> historyRecords(const std::function<QStringList(const QString& id)>& runIDs,
                                            const QSet<QString>* only = nullptr) const;
    // Where the item of exactly this id sits, with its bytes (the organizer's task placement);
    // nothing when the plan holds no such item.
    std::optional<TaskHistoryPlacement> historyPlacement(const QString& id) const;
    // The item's own JSON form, compact with sorted keys and ISO-8601 dates: what a placement
    // keeps to put the item back. Nothing when it cannot be encoded.
    static std::optional<QByteArray> encodeHistoryItem(const TimelineItem& item);

    // --- Model-assisted entry and scheduling ---
    // A typed task becomes an item on the selected (or named) day; the outcome shows in days(),
    // inputError() and isParsingInput().
    QCoro::Task<void> addItemFromText(QString text, std::optional<QDateTime> referenceDate);
    // The model arranges the movable items of that day; the outcome shows in days(),
    // scheduleError() and isScheduling().
    QCoro::Task<void> autoSchedule(QDateTime day);
    // "H:mm" pieces (two, whole numbers, 0-23 and 0-59); nothing otherwise.
    static std::optional<std::pair<int, int>> parseHHMM(const QString& text);
    // The day's date at those hour and minute numbers, rolling over (24:30 is 00:30 the next day).
    std::optional<QDateTime> mergeTime(const QString& text, const QDateTime& day) const;

    // --- External calendar ---
    // `unread`: ids of items whose events came but could not be read; their local copies stay.
    void mergeDingTalkCalendarItems(const QList<TimelineItem>& items, const CalendarSyncPolicy::Window& window,
                                    bool isComplete, const QSet<QString>& unread = {});
    void backfillDingTalkHistory(const QList<TimelineItem>& items);
    // The calendar events overlapping the local day of `overlapping`, from the window's days and
    // the archive (read first if it was not).
    QList<TimelineItem> calendarItems(const QDateTime& overlapping) const;
    // The same from the window's days alone: for a view that must not wait for the archive's
    // read; archiveChanged() follows once a read begun by prefetchArchive() lands.
    QList<TimelineItem> windowCalendarItems(const QDateTime& overlapping) const;

    // --- Synthesis and the relationship boundary ---
    void updateFromSynthesis(const std::optional<QString>& narrative, const std::optional<QString>& coreGoal,
                             const QList<PendingAction>& suggestions);
    // Withdraws model-proposed items and pending migration suggestions whose person and project
    // the recipient policy does not clear for a report; returns how many.
    int invalidateUnsafeRelationshipSuggestions(RelationshipBoundary& memory);

signals:
    void daysChanged();
    void currentNarrativeChanged();
    void migrationSuggestionsChanged();
    void draftActionsChanged();
    void archiveChanged();
    void unscheduledItemsChanged();
    void isParsingInputChanged();
    void inputErrorChanged();
    void isSchedulingChanged();
    void scheduleErrorChanged();
    void saveErrorChanged();

private:
    static inline const QString logTag = QStringLiteral("TimelineStore");

    // Where a bucket item sits: a window day (later false) or a day after the window.
    struct BucketPosition {
        qsizetype day = -1;
        qsizetype index = -1;
        bool later = false;
        bool isValid() const { return day >= 0; }
    };
    struct MovableDay;

    QDateTime now() const;
    TaskHistoryRecord historyRecordAt(const TimelineItem& item, TaskHistoryRecord::Location location,
                                      const QStringList& executionRunIDs) const;
    DeletedTimelineItemStore& deletedBin();
    // ActionTextRules::dedupKey() of a title, kept: adoption compares the title of each item of
    // the day, and the items' titles rarely change.
    QString titleDedupKey(const QString& title) const;
    // allItemIDs() built anew.
    QSet<QString> collectItemIDs() const;
    // Calls `visit(const TimelineItem&)` for every stored item, in the order of allStoredItems().
    template <class Visit>
    void forEachStoredItem(Visit visit) const;
    QDate localDate(const QDateTime& time) const;
    bool sameDay(const QDateTime& a, const QDateTime& b) const;
    // A clock time on a day, seconds 0; invalid when the zone cannot form it.
    QDateTime dateAt(const QDate& day, int hour, int minute) const;
    // The window bucket on the same calendar day; -1 when none.
    qsizetype dayIndex(const QDateTime& date) const;
    BucketPosition findBucketItem(const QString& id) const;
    QList<TimelineItem>& bucketItems(const BucketPosition& position);
    const TimelineItem& bucketItem(const BucketPosition& position) const;
    TimelineItem& bucketItem(const BucketPosition& position);
    void removeBucketItem(const BucketPosition& position);
    void bucketsChanged(bool later);
    // 09:00 of the bucket's day, or the later of its start and now when it is today.
    QDateTime defaultStart(const TimelineDay& day) const;

    int normalizeDays();
    void persistNow();
    void saveArchive();
    void setArchive(QList<TimelineItem> archive);
    // The archive, its file read on the first call.
    const QList<TimelineItem>& storedArchive() const;
    QList<TimelineItem>& storedArchive();
    void setUnscheduled(QList<TimelineItem> items);
    void setIsParsingInput(bool value);
    void setInputError(const std::optional<QString>& value);
    void setIsScheduling(bool value);
    void setScheduleError(const std::optional<QString>& value);
    // Sets one file's save failure (nothing: written) and tells when saveError() changed.
    void setSaveError(std::optional<QString>& slot, const std::optional<QString>& value);

    void updateArchivedItem(const TimelineItem& item);
    void removeArchivedItem(const QString& id);

    std::variant<QString, APIFailure> resolveKey() const;
    APIFailure report(const APIFailure& failure) const;
    QUrl modelEndpoint() const;
    QCoro::Task<std::optional<QDateTime>> autoScheduleSingle(TimelineItem item, TimelineDay targetDay);
    void applyScheduledSlots(const QList<AIScheduler::ScheduledSlot>& answer, const QSet<QString>& movableIDs);
    static AIScheduler::SchedulableTask schedulableTask(const TimelineItem& item);
    AIScheduler::OccupiedSlot occupiedSlot(const TimelineItem& item) const;
    static AIScheduler::UserPreference fixedPreference();

    KeyResolver keyResolver_;
    FailureReporter failureReporter_;
    QString folder_;
    Clock& clock_;
    QTimeZone timeZone_;
    std::shared_ptr<TaskMergeLedger> ledger_;
    QUrl modelEndpoint_;

    QList<TimelineDay> days_;
    QList<TimelineDay> laterDays_;
    std::optional<ProcessNarrative> currentNarrative_;
    QList<MigrationSuggestion> migrationSuggestions_;
    QList<DraftAction> draftActions_;
    // Filled from "timeline-archive.json" on first need (see storedArchive()).
    mutable QList<TimelineItem> archiveItems_;
    mutable bool archiveLoaded_ = false;
    mutable QFuture<TimelineArchive::LoadResult> archivePrefetch_;
    QList<TimelineItem> calendarItemsOf(const QDateTime& overlapping, bool withArchive) const;
    // The archive's ids while its items are unread: the inbox asks for every planned id at start.
    mutable std::optional<QSet<QString>> archiveIDs_;
    QList<TimelineItem> unscheduledItems_;
    // Opened (its file read) on first use: nothing shows the recycle bin at start-up.
    std::unique_ptr<DeletedTimelineItemStore> deletedBin_;
    bool isParsingInput_ = false;
    std::optional<QString> inputError_;
    bool isScheduling_ = false;
    std::optional<QString> scheduleError_;
    std::optional<QString> planSaveError_;
    std::optional<QString> archiveSaveError_;
    std::optional<QString> mergeSaveError_;
    int batchWriteDepth_ = 0;
    bool batchWriteDirty_ = false;
    // Counts the changes of the stored items: every signal of a change to the days, the
    // unscheduled list or the archive, every write asked for, and the first read of the archive.
    // An operation changes its lists and then signals or writes before anyone else can look.
    mutable quint64 itemsRevision_ = 0;
    // allItemIDs() as built at itemsRevision_ `first`.
    mutable std::optional<std::pair<quint64, QSet<QString>>> itemIDs_;
    // Title -> its ActionTextRules::dedupKey() (see titleDedupKey()).
    mutable QHash<QString, QString> titleKeys_;
    // What the last writes of the two files encoded, so a write encodes only changed items.
    TimelineItemTextCache planText_{DateEncoding::iso8601};
    TimelineItemTextCache archiveText_{DateEncoding::iso8601};
    // False when an unreadable file could not be moved aside: writing would destroy it.
    bool planWritable_ = true;
    mutable bool archiveWritable_ = true;
    // Last: it goes first, and its writes use the caches above.
    OrderedWriter writer_;
};

} // namespace vesk
