#pragma once

#include <QObject>

namespace vesk {

class HistoryOrganizerArchive;
class PendingInboxPersistence;

// Which automatic changes of the suggestion inbox the task desk may offer to take back: the last
// automatic tidy (a back-fill pass that merged something, suggestions settled from later
// observation or from a new plan item) and the last final synthesis of a recording. An offer
// stands only while its undo would change something. The inbox file keeps one undo snapshot, the
// latest bulk change's: a later change of any kind replaces it and an undo marks it undone, so
// either ends the offer of the change before; a final synthesis also needs its receipt still
// undoable in the archive. Both are read from the files, so they hold after a restart as well.
//
// Main thread; the inbox file and the archive outlive this object.
class InboxUndoOffers : public QObject {
    Q_OBJECT

public:
    InboxUndoOffers(PendingInboxPersistence& inbox, HistoryOrganizerArchive& archive, QObject* parent = nullptr);

    bool canUndoTidy() const { return canUndoTidy_; }
    bool canUndoFinalSynthesis() const { return canUndoFinalSynthesis_; }

    // Reads both offers again; called after every change of the inbox's undo snapshot or of the
    // archive's receipts. A file that cannot be read offers nothing.
    void refresh();

signals:
    void canUndoTidyChanged();
    void canUndoFinalSynthesisChanged();

private:
    PendingInboxPersistence& inbox_;
    HistoryOrganizerArchive& archive_;
    bool canUndoTidy_ = false;
    bool canUndoFinalSynthesis_ = false;
};

} // namespace vesk
