#pragma once

#include "core/agentdb/agent_database.h"
#include "core/memory/memory_entry.h"
#include "core/memory/memory_time_fact_rule.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vesk {

// The user's long-term memory in the agent database (memory_entries), and one frozen copy of the
// memory-context text per conversation session (memory_session_snapshots). Keeps no copy of the
// entries: every query reads the table.
//
// Any thread; never throws: failures become empty results or returned messages. Every statement
// runs in a scope of the shared database, under its lock. The store's own lock guards only the
// screener, the clock and the snapshot cache and is held just to copy or replace them; it may be
// taken while the database lock is held, never the other way round.
class MemoryStore {
public:
    struct FrozenEntry {
        QUuid id;
        MemoryBlock block = MemoryBlock::profile;
        QString text;
        bool blocked = false;
        std::optional<MemorySource> source;

        bool operator==(const FrozenEntry&) const = default;
    };

    // A session's memory as frozen on its first use: the text and the entries it showed (absent for
    // rows written before the list was kept, or whose list is unreadable).
    struct FrozenSnapshot {
        QString body;
        std::optional<QList<FrozenEntry>> entries;
    };

    explicit MemoryStore(std::shared_ptr<AgentDatabase> database);

    std::shared_ptr<const MemoryContentScreening> screening() const;
    void setScreening(std::shared_ptr<const MemoryContentScreening> screening);
    std::function<QDateTime()> now() const;
    void setNow(std::function<QDateTime()> now);

    // Reading order (oldest first, equal times by insertion), tagged with the current screening;
    // both blocks when `block` is absent. Empty when the database cannot be read.
    QList<MemoryEntry> entries(std::optional<MemoryBlock> block = std::nullopt) const;
    std::optional<MemoryEntry> entry(const QUuid& id) const;
    MemoryBlockState state(MemoryBlock block) const;
    // A rejected result that carries the current blocks: how a write refused before it reached the
    // store is answered.
    MemoryApplyResult currentState(const MemoryRejection& rejection) const;

    // Validates the batch against the stored entries and writes its net difference in one
    // transaction, or writes nothing. Every failure is a rejected result.
    MemoryApplyResult apply(const MemoryBatch& batch, const QSet<MemorySource>& allowedSources,
                            const DerivableFactPolicy& derivableFacts);

    // Undo support: sets an entry's fields from a journalled field map (re-creating it when it is
    // gone), within the block limits; none on success, else the message for the user.
    std::optional<QString> restoreEntry(const QUuid& id, const QMap<QString, ConversationJSON>& fields);
    // Deletes the entry (also when it is already gone); none on success.
    std::optional<QString> removeEntry(const QUuid& id);

    // The session's memory-context text, frozen on first use; entries deleted since the freeze
    // drop out of it.
    QString snapshotText(const QUuid& sessionID);
    bool hasFrozenSnapshot(const QUuid& sessionID);

    // Whether a journalled state of a memory entry holds a text the current screening rejects, so
    // that texts about it must not quote it. `fallbackSource` judges a state that names no source.
    bool isHostileState(const QMap<QString, ConversationJSON>& fields, MemorySource fallbackSource) const;

    // Shared steps, public for the tests and the batch apply.
    static QList<MemoryEntry> loadEntries(AgentSQLSession& session);
    static QList<MemoryEntry> tagged(QList<MemoryEntry> entries, const MemoryContentScreening& screening);
    // Writes the difference between two entry lists: deletions, then inserts and updates.
    static void persist(const QList<MemoryEntry>& entries, const QList<MemoryEntry>& before, AgentSQLSession& session);
    static QByteArray encodeFrozen(const QList<FrozenEntry>& entries);
    static std::optional<QList<FrozenEntry>> decodeFrozen(const QByteArray& json);

private:
    struct Clocked {
        std::shared_ptr<const MemoryContentScreening> screening;
        QDateTime now;
    };

    FrozenSnapshot frozenSnapshot(const QUuid& sessionID);
    std::optional<QSet<QUuid>> liveEntryIDs();
    QList<MemoryEntry> readEntries() const;
    // `tagged` with the current screening, through the verdicts already known.
    QList<MemoryEntry> taggedByCurrentScreening(QList<MemoryEntry> entries) const;
    QDateTime clockNow() const;
    void dropUnfilterableSnapshots();

    std::shared_ptr<AgentDatabase> database_;
    mutable std::mutex lock_;
    std::shared_ptr<const MemoryContentScreening> screening_;
    std::function<QDateTime()> now_;
    QHash<QUuid, FrozenSnapshot> snapshotCache_;
    // The current screening's verdict on each (block, source, text) read so far: a screening is a
    // pure function of these, and reads far outnumber the texts that change. Emptied with the
    // screening it belongs to, and when it grows past `verdictCapacity` or twice the entries of
    // the read that fills it, whichever is more.
    mutable QHash<QString, std::optional<QString>> verdicts_;
    static constexpr qsizetype verdictCapacity = 4096;
};

// "记忆写入失败：<why>", as the user is told it: a full disk as "磁盘已满", else the database's own
// reason. The statement that met it goes to the log only.
QString memoryWriteFailure(const std::exception& error);

} // namespace vesk
