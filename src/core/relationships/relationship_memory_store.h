#pragma once

#include "core/base/clock.h"
#include "core/relationships/relationship_records.h"
#include "core/sessions/session_seams.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vesk {

class AgentDatabase;
class AgentSQLSession;

// Thrown by a body run through `transact` to abandon a change: rolled back like any failure, but
// not logged (the caller already tells the user why).
class RelationshipUpdateAbort : public std::exception {
public:
    explicit RelationshipUpdateAbort(QString reason);
    const QString& reason() const { return reason_; }
    const char* what() const noexcept override { return what_.constData(); }

private:
    QString reason_;
    QByteArray what_;
};

// The outcome of one change of the graph: empty on success, else the failure's description (the
// write was rolled back and logged; the tables are as they were).
struct RelationshipWriteResult {
    std::optional<QString> error;
    bool ok() const { return !error; }
};

// The one store of the relationship graph. Over the agent database the tables are the truth: the
// store keeps their graph in memory, kept current by its own writes, and loads the five tables
// again whenever someone else may have written them (another store over the same connection, or
// another connection, seen by SQLite's data_version). Every change runs inside BEGIN IMMEDIATE on
// the tables' current graph, changes a copy and writes only the difference, so other writers of the
// database are never overwritten; when a load fails, reads answer from the last graph read or
// written. Without a database the graph lives in memory for the life of the process.
//
// Every public operation is safe from any thread: it takes the store's mutex once (never
// re-entrantly), then the database's lock. `current()` and `transact()` are for callers that hold
// `lock()` across a read and a change (the relationship tools and undo).
//
// It is also what building suggestion cards and the inbox's boundary check ask of the relationship
// memory (RelationshipBoundary).
class RelationshipMemoryStore : public RelationshipBoundary {
public:
    using Body = std::function<void(RelationshipMemorySnapshot&)>;

    // A standalone store with its own agent.sqlite in `directory` (created when missing), which
    // imports graph.json from there and seeds itself; when the database cannot be opened, the
    // failure is logged and the store works in memory only (on the file's graph, else the seed).
    // Never throws.
    explicit RelationshipMemoryStore(const QString& directory, Clock& clock = systemClock());
    // A store over a database the caller opened, which imports the legacy graph file (by default
    // relationship-memory/graph.json beside the database file); the owner seeds it.
    RelationshipMemoryStore(std::shared_ptr<AgentDatabase> database, std::optional<QString> legacyFile = std::nullopt,
                            Clock& clock = systemClock());

    // Writes the built-in seed graph once per database, never over a graph that holds anything;
    // a failure is ignored (the next call tries again). Nothing without a database.
    void seedDefaultsIfNeeded();
    // The built-in seed graph with every date set to `now`.
    static RelationshipMemorySnapshot seededSnapshot(const QDateTime& now);

    // Where the graph file of earlier versions is looked for; it is imported once (per content)
    // at construction and then moved to graph.json.pre-agent-db.bak[.N].
    const QString& fileURL() const { return fileURL_; }
    bool hasDatabase() const { return database_ != nullptr; }
    // Why the store works in memory only (its database could not be opened): every change of this
    // run is gone at quit, for the owner to show. Nothing with a database.
    const std::optional<QString>& openFailure() const { return openFailure_; }
    // The clock that dates the store's changes and decides what is usable now.
    Clock& clock() const { return clock_; }

    // Whole-graph reads.
    RelationshipMemorySnapshot snapshot() const;
    QList<PersonRecord> people() const;
    QList<ProjectRecord> projects() const;
    QList<PersonProjectRelationship> relationships() const;
    QList<RelationshipCorrection> corrections() const;
    QList<RelationshipInvalidation> invalidations() const;

    // The project the text speaks of most (highest relevance; the earlier project on a tie).
    std::optional<ProjectRecord> projectMatching(const QString& text) const;
    // Exactly this id (case-sensitive); nothing for no id, without touching the store.
    std::optional<ProjectRecord> project(const std::optional<QString>& id) const;
    // The first person whose name or alias equals the name, case and white space ignored.
    std::optional<PersonRecord> person(const QString& name) const;
    // The first person (in the graph's order, not the longest mention) whose trimmed name or alias
    // of at least 2 characters occurs in the text, case ignored.
    std::optional<PersonRecord> personMentionedIn(const QString& text) const;

    // Changes: each is one transaction; an id that names nothing changes nothing and is no error.
    RelationshipWriteResult upsert(const ProjectRecord& project);
    RelationshipWriteResult upsert(const PersonRecord& person);
    // Active relations of the same person and project whose source ranks below the new one's are
    // invalidated first.
    RelationshipWriteResult upsert(const PersonProjectRelationship& relation);
    RelationshipWriteResult add(const RelationshipCorrection& correction);
    // Nothing changes when an invalidation of the same record kind and record id is kept already.
    // Written for the stores that withdraw suggestions in the background: a failure is logged.
    void add(const RelationshipInvalidation& invalidation) override;
    RelationshipWriteResult setRelationshipStatus(const QString& id, RelationshipStatus status);
    RelationshipWriteResult setProjectVisibility(const QString& id, InformationVisibility visibility);
    // Removes the person; their relations stay, invalidated.
    RelationshipWriteResult removePerson(const QString& id);

    // The strongest usable relation (source rank, then confidence, then graph order) of exactly
    // this person and project that allows the action at the moment.
    std::optional<PersonProjectRelationship> relationship(const QString& personID, const QString& projectID,
                                                          RelationshipAction action, const QDateTime& at) const;
    // A candidate relation from at least two distinct evidence texts (trimmed, exact repeats
    // dropped), for a project that exists; the person is found by name or created. A proposed or
    // active relation of the pair is returned unchanged. Nothing on too little evidence, an
    // unknown project, or a write that failed: a record that was never stored is never handed out.
    std::optional<PersonProjectRelationship> proposeRelationship(const QString& personName, const QString& projectID,
                                                                 const QStringList& evidence, const QDateTime& now);
    // The user's confirmation: the given actions (replacing the old set), userConfirmed, full
    // confidence, active.
    RelationshipWriteResult confirmRelationship(const QString& id, const std::set<RelationshipAction>& allowedActions);
    struct CorrectionOutcome {
        RelationshipWriteResult write;
        // The rejected relation the correction added; nothing when the reason does not concern
        // the recipient, a person or project is not named, or a write failed.
        std::optional<PersonProjectRelationship> rejected;
    };
    // Stores the correction; when it names a person and a project and says the recipient was
    // wrong, invalidates their active relations and adds a rejected one (a second transaction).
    CorrectionOutcome recordCorrection(const RelationshipCorrection& correction);
    // The prompt block for the project's boundary and its usable relations; nothing for no or an
    // unknown project.
    std::optional<QString> context(const std::optional<QString>& projectID) const;

    // RelationshipBoundary: the same look-ups reduced to names and ids, and the recipient policy.
    std::optional<QString> projectID(const QString& matching) const override;
    std::optional<QString> personName(const QString& mentionedIn) const override;
    RecipientPolicyDecision evaluateRecipient(const QString& personName, const std::optional<QString>& projectID,
                                              RelationshipAction action) const override;
    std::optional<QString> personNamed(const QString& name) const override;
    std::optional<QString> projectWithID(const QString& id) const override;
    QList<std::optional<QString>> peopleMentionedIn(const QStringList& texts) const override;
    QList<std::optional<QString>> projectsMatching(const QStringList& texts) const override;

    // The graph as the export document; nothing when it cannot be encoded.
    std::optional<QByteArray> exportData() const;

    // For callers that read and change under one hold of the store's mutex.
    std::mutex& lock() const { return lock_; }
    // The graph as stored now (the last one read or written when the load fails). Hold lock().
    RelationshipMemorySnapshot current() const;
    // Runs the body on a copy of the stored graph and writes the difference in one transaction;
    // returns (before, after). The body's exceptions and write failures roll back and are thrown
    // (logged, unless RelationshipUpdateAbort). Hold lock().
    std::pair<RelationshipMemorySnapshot, RelationshipMemorySnapshot> transact(const Body& body);

    // Puts the record in place of the first one with its id, or appends it.
    template <class Record>
    static void replace(const Record& record, QList<Record>& list)
    {
        for (Record& existing : list) {
            if (existing.id == record.id) {
                existing = record;
                return;
            }
        }
        list.append(record);
    }

private:
    void importLegacyFile();
    // Runs one change under the store's mutex; reports success or the (logged) failure.
    RelationshipWriteResult mutate(const Body& body);

    // Whether memory_ is still the tables' graph; runs inside a scope of the database.
    bool isCurrent(AgentSQLSession& session) const;
    // Records that the tables changed outside the store's transactions (import, seed).
    void tablesChangedElsewhere();

    QString fileURL_;
    std::shared_ptr<AgentDatabase> database_;
    std::optional<QString> openFailure_;
    Clock& clock_;
    mutable std::mutex lock_;
    mutable RelationshipMemorySnapshot memory_;
    // The writes of every store over the database's connection, counted; with the connection's
    // data_version it tells whether memory_, loaded or written at these marks, is still current.
    std::shared_ptr<std::atomic<quint64>> writes_;
    mutable bool cached_ = false;
    mutable quint64 cachedWrites_ = 0;
    mutable qint64 cachedDataVersion_ = 0;
};

} // namespace vesk
