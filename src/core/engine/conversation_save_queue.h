#pragma once

#include "core/agentdb/agent_conversation_store.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vesk {

// Writes conversation snapshots to the agent database on a thread of its own, so that a change in
// the chat costs the main thread only the snapshot's copy. Saves are written one at a time in the
// order given: a save still waiting when a newer one comes is replaced by it (the newer snapshot
// holds everything the older one did, and the conversations both name), so a later save is never
// overtaken by an earlier one. A failed save keeps its conversations named for the next one.
//
// Each written save reports its outcome on the owner's thread, in order, through `report`; the
// outcomes of saves written while the owner waits in wait() are reported inside wait(). The queue
// is taken down only after every save given to it is written: nothing given is lost at quit.
//
// submit() and wait() from the owner's thread only; the store is used on the queue's thread while
// a save runs (it has a lock of its own, as has the database).
class ConversationSaveQueue final {
public:
    struct Outcome {
        // What the user is told when the save failed; nothing when it was written.
        std::optional<QString> failure;
        // The messages of the snapshot that the database does not hold after a failed save.
        QSet<QUuid> unsavedMessageIDs;
    };

    // `context` is the owner, which outlives the queue: outcomes are reported on its thread.
    ConversationSaveQueue(AgentConversationStore& store, QObject* context, std::function<void(const Outcome&)> report);
    ~ConversationSaveQueue();
    ConversationSaveQueue(const ConversationSaveQueue&) = delete;
    ConversationSaveQueue& operator=(const ConversationSaveQueue&) = delete;

    // `changed` names the conversations of `snapshot` that differ from the last save given.
    void submit(AgentConversationSnapshot snapshot, QSet<QUuid> changed);
    // What the user is told of a database failure: the database's own reason ("database or disk
    // is full"), not the statement that met it; the log keeps the whole text.
    static QString userReason(const std::exception& error);

    // Blocks until every save given so far is written, then reports their outcomes.
    void wait();
    // Blocks until every save given so far is written; their outcomes follow on the owner's thread.
    void waitUntilWritten();

private:
    struct Job {
        AgentConversationSnapshot snapshot;
        QSet<QUuid> changed;
    };

    void run();
    Outcome write(Job& job);
    void deliver();

    AgentConversationStore& store_;
    QObject* context_;
    std::function<void(const Outcome&)> report_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::optional<Job> pending_;
    bool busy_ = false;
    bool stopping_ = false;
    std::vector<Outcome> outcomes_;
    // The queue's thread only: the conversations of the last failed save, named again in the next.
    QSet<QUuid> carried_;
    std::thread worker_;
};

} // namespace vesk
