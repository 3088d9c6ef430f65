#pragma once

#include "ui/kit/keyed_row_list.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vesk {

class Clock;
class SessionStore;

// The history organizer sheet: what the session store's last scan found (the short lists, the
// full lists of the batch section, their counts), the organisations applied and not undone, and
// the two batch selections, which are the only state of its own. Every list and count is read
// from the store's organizer state; the actions go to the store, whose notice line tells each
// outcome. Main thread; the store and the clock must outlive it.
class HistoryOrganizerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The plan screen creates the history organizer")
    // Short lists, each entry a map (see the .cpp for the keys), in the scan's order.
    Q_PROPERTY(QVariantList candidates READ candidates NOTIFY changed)
    Q_PROPERTY(QVariantList workstreams READ workstreams NOTIFY changed)
    Q_PROPERTY(QVariantList reports READ reports NOTIFY changed)
    Q_PROPERTY(int candidateOverflow READ candidateOverflow NOTIFY changed)
    Q_PROPERTY(int candidateTotal READ candidateTotal NOTIFY changed)
    Q_PROPERTY(int workstreamOverflow READ workstreamOverflow NOTIFY changed)
    Q_PROPERTY(int workstreamTotal READ workstreamTotal NOTIFY changed)
    // Batch section: every entry of the last scan with its tick.
    Q_PROPERTY(QVariantList allCandidates READ allCandidates NOTIFY changed)
    Q_PROPERTY(QVariantList allWorkstreams READ allWorkstreams NOTIFY changed)
    // The same entries as rows under their identifiers, for the check boxes: a tick changes its
    // row in place, so the box pressed stays (and keeps the keys) instead of being made again.
    Q_PROPERTY(vesk::KeyedRowList* allCandidateRows READ allCandidateRows CONSTANT)
    Q_PROPERTY(vesk::KeyedRowList* allWorkstreamRows READ allWorkstreamRows CONSTANT)
    Q_PROPERTY(int selectionCount READ selectionCount NOTIFY changed)
    // The three parts after "上次批量：" (summary, held part, not-applied part); empty without a batch.
    Q_PROPERTY(QStringList batchReportParts READ batchReportParts NOTIFY changed)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY changed)
    Q_PROPERTY(bool isOrganizing READ isOrganizing NOTIFY changed)

public:
    HistoryOrganizerModel(SessionStore* sessions, Clock* clock, QObject* parent = nullptr);

    QVariantList candidates() const;
    QVariantList workstreams() const;
    QVariantList reports() const;
    int candidateOverflow() const;
    int candidateTotal() const;
    int workstreamOverflow() const;
    int workstreamTotal() const;
    QVariantList allCandidates() const;
    QVariantList allWorkstreams() const;
    KeyedRowList* allCandidateRows() { return &allCandidateRows_; }
    KeyedRowList* allWorkstreamRows() { return &allWorkstreamRows_; }
    int selectionCount() const { return int(tickedCandidates_.size() + tickedWorkstreams_.size()); }
    QStringList batchReportParts() const;
    bool canUndo() const;
    bool isOrganizing() const;

    // The identifiers a batch hands the store: the ticked entries in the order of the full lists
    // (the order the user sees), then ticked identifiers no longer listed, sorted. The same ticks
    // give the same order on every run.
    QStringList batchCandidateIDs() const;
    QStringList batchWorkstreamIDs() const;

    // The task desk's "整理历史": scans and empties both selections.
    void scan();

    Q_INVOKABLE void setCandidateTicked(const QString& id, bool ticked);
    Q_INVOKABLE void setWorkstreamTicked(const QString& id, bool ticked);
    Q_INVOKABLE void clearSelection();
    // "整理选中的 n 簇": the ticked entries in one batch; the selections are emptied whatever the outcome.
    Q_INVOKABLE void organizeSelected();
    Q_INVOKABLE void confirmCandidate(const QString& id);
    Q_INVOKABLE void confirmWorkstream(const QString& id);
    // "撤销最近一次历史整理".
    Q_INVOKABLE void undoLatest();

signals:
    void changed();

private:
    // Hands the full lists as they are now to the row lists.
    void refreshRows();

    SessionStore* sessions_;
    Clock* clock_;
    QSet<QString> tickedCandidates_;
    QSet<QString> tickedWorkstreams_;
    KeyedRowList allCandidateRows_;
    KeyedRowList allWorkstreamRows_;
};

} // namespace vesk
