#pragma once

#include "core/engine/conversation_agent_turns.h"
#include "core/engine/conversation_engine.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"

#include <QFile>

#include <map>
#include <memory>
#include <vector>

namespace vesk::test {

// A local reply path whose turns wait at a gate the test opens, and which records what ran.
struct GatedLocalPath {
    struct Run {
        QUuid sessionID;
        qint64 turn = 0;
        QString text;
        bool stopRequested = false;
    };
    std::vector<Run> started;
    std::vector<Run> finished;
    std::map<qint64, std::shared_ptr<TurnLatch>> gates; // by turn number

    std::shared_ptr<TurnLatch> gate(qint64 turn)
    {
        auto& latch = gates[turn];
        if (!latch)
            latch = std::make_shared<TurnLatch>();
        return latch;
    }

    ConversationEngine::LocalTurnPath path()
    {
        return [this](ConversationEngine&, ConversationEngine::TurnRequest request) -> QCoro::Task<void> {
            started.push_back({request.sessionID, request.turnIndex, request.userText, false});
            co_await awaitLatch(gate(request.turnIndex));
            finished.push_back({request.sessionID, request.turnIndex, request.userText, request.stop.stop_requested()});
        };
    }
};

// The model of an agent turn: it answers from its script in order; past its end it waits for its
// stop token, like a reply that never comes.
struct ScriptedAgentModel {
    ManualClock* clock = nullptr;
    QList<ConversationModelReply> replies;
    int requests = 0;

    ConversationEngine::StructuredReplyProvider provider();
};

inline QCoro::Task<ConversationModelReply> scriptedAgentReply(ScriptedAgentModel* model, std::stop_token stop)
{
    const int index = model->requests++;
    if (index >= model->replies.size()) {
        QCoro::Task<void> waiting = model->clock->sleep(std::chrono::hours(1), stop);
        co_await std::move(waiting);
    }
    co_return model->replies.value(index);
}

inline ConversationEngine::StructuredReplyProvider ScriptedAgentModel::provider()
{
    return [this](QList<ConversationModelMessage>, QList<ConversationToolDescriptor>, std::stop_token stop) {
        return scriptedAgentReply(this, std::move(stop));
    };
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

inline QByteArray readFixture(const QString& name)
{
    QFile file(QStringLiteral(VESK_TEST_DATA "/") + name);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace vesk::test
