#include "core/engine/conversation_save_queue.h"

#include "core/agentdb/agent_database.h"
#include "core/base/log.h"

#include <QMetaObject>

namespace vesk {

QString ConversationSaveQueue::userReason(const std::exception& error)
{
    if (const auto* database = dynamic_cast<const AgentDatabaseError*>(&error); database && !database->message().isEmpty())
        return database->message();
    return QString::fromUtf8(error.what());
}

ConversationSaveQueue::ConversationSaveQueue(AgentConversationStore& store, QObject* context,
                                             std::function<void(const Outcome&)> report)
    : store_(store)
    , context_(context)
    , report_(std::move(report))
    , worker_([this] { run(); })
{
}

ConversationSaveQueue::~ConversationSaveQueue()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // The thread writes what is still waiting before it ends.
    worker_.join();
}

void ConversationSaveQueue::submit(AgentConversationSnapshot snapshot, QSet<QUuid> changed)
{
    {
        const std::lock_guard lock(mutex_);
        if (pending_) {
            pending_->snapshot = std::move(snapshot);
            pending_->changed.unite(changed);
        } else {
            pending_ = Job{std::move(snapshot), std::move(changed)};
        }
    }
    wake_.notify_one();
}

void ConversationSaveQueue::wait()
{
    waitUntilWritten();
    deliver();
}

void ConversationSaveQueue::waitUntilWritten()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !pending_ && !busy_; });
}

void ConversationSaveQueue::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return pending_ || stopping_; });
            if (!pending_)
                return;
            job = std::move(*pending_);
            pending_.reset();
            busy_ = true;
        }
        Outcome outcome = write(job);
        {
            const std::lock_guard lock(mutex_);
            outcomes_.push_back(std::move(outcome));
            busy_ = false;
        }
        idle_.notify_all();
        // Dropped with the owner's posted events if it is taken down first.
        QMetaObject::invokeMethod(context_, [this] { deliver(); }, Qt::QueuedConnection);
    }
}

ConversationSaveQueue::Outcome ConversationSaveQueue::write(Job& job)
{
    job.changed.unite(carried_);
    try {
        store_.save(job.snapshot, job.changed);
    } catch (const std::exception& error) {
        logLine(QStringLiteral("[Conversation]"), QStringLiteral("会话写入 agent.sqlite 失败：") + QString::fromUtf8(error.what()));
        carried_ = job.changed;
        Outcome outcome;
        outcome.failure = QStringLiteral("消息未保存：") + userReason(error);
        // The store's copy is what the database holds: every message outside it is not saved.
        const QSet<QUuid> saved = store_.persistedMessageIDs();
        for (const ConversationSession& session : std::as_const(job.snapshot.sessions)) {
            for (const ConversationMessage& message : session.messages) {
                if (!saved.contains(message.id))
                    outcome.unsavedMessageIDs.insert(message.id);
            }
        }
        return outcome;
    }
    carried_.clear();
    return Outcome{};
}

void ConversationSaveQueue::deliver()
{
    std::vector<Outcome> ready;
    {
        const std::lock_guard lock(mutex_);
        ready.swap(outcomes_);
    }
    for (const Outcome& outcome : ready)
        report_(outcome);
}

} // namespace vesk
