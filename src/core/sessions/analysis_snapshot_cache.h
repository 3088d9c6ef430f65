#pragma once

#include "core/segmentation/session_analysis.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace vesk {

// The analyses the session store keeps decoded for the screens of the selected recording (the
// detail sheet reads its recording's snapshot on every change; its frames are decoded once), so
// that going back to the recording just left shows it at once. It holds the selected recording's
// and the one most recently kept besides, never more: opening recording after recording does not
// pile up their frames. release() lets go of all of it when the sheet that read them closes; what
// is not kept is read from its file again when asked for. Main thread.
class AnalysisSnapshotCache {
public:
    static constexpr qsizetype capacity = 2;

    // The selected recording's snapshot is the last to go when room is needed.
    void setSelected(const std::optional<QString>& sessionId) { selected_ = sessionId; }

    bool contains(const QString& sessionId) const { return entries_.contains(sessionId); }
    qsizetype size() const { return entries_.size(); }

    // The kept snapshot, which becomes the most recent; null when there is none. The pointer holds
    // until the next change of the cache.
    SessionAnalysisSnapshot* find(const QString& sessionId)
    {
        const auto found = entries_.find(sessionId);
        if (found == entries_.end())
            return nullptr;
        touch(sessionId);
        return &found.value();
    }

    // Keeps the snapshot as the most recent, then lets go of the least recent others past the bound.
    void insert(const QString& sessionId, SessionAnalysisSnapshot snapshot)
    {
        entries_.insert(sessionId, std::move(snapshot));
        touch(sessionId);
        for (qsizetype i = 0; entries_.size() > capacity && i < recency_.size();) {
            if (recency_.at(i) == sessionId || recency_.at(i) == selected_) {
                ++i;
                continue;
            }
            entries_.remove(recency_.takeAt(i));
        }
    }

    void remove(const QString& sessionId)
    {
        entries_.remove(sessionId);
        recency_.removeOne(sessionId);
    }

    // `predicate` is given each entry (its key() the recording's id).
    template <class Predicate>
    void removeIf(Predicate predicate)
    {
        entries_.removeIf(predicate);
        recency_.removeIf([this](const QString& id) { return !entries_.contains(id); });
    }

    // Everything goes (the selection stays as it was).
    void release()
    {
        entries_ = {};
        recency_ = {};
    }

private:
    void touch(const QString& sessionId)
    {
        recency_.removeOne(sessionId);
        recency_.append(sessionId);
    }

    QHash<QString, SessionAnalysisSnapshot> entries_;
    QStringList recency_; // least recent first
    std::optional<QString> selected_;
};

} // namespace vesk
