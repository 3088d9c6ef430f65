#pragma once

#include "core/memory/memory_review_cadence.h"
#include "core/memory/memory_review_material.h"
#include "core/tools/conversation_tool_call.h"
#include "core/tools/conversation_tool_result.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vesk {

class Clock;
class ConversationSessionAccess;
class ConversationToolHost;
class MemoryStore;
class OperationJournal;
class RelationshipMemoryStore;
class TurnLatch;

// The background review of long-term memory: every fifth finished turn of a session and each
// finalised recording's recognition are read by the model with the memory (and relationship)
// tools, one batch after the other; what a review changed is journalled in a conversation and
// shown there as one receipt, so that it can be undone.
//
// Main thread only. Shares the memory and relationship stores; refers to the conversations and the
// journal, which must outlive it. Nothing of it is stored. A failed review changes nothing else:
// its model failure ends the review's turn and is not shown.
class BackgroundMemoryReview final : public QObject {
    Q_OBJECT
public:
    // The relationship tools' layer of a review, with the review's forced memory source.
    using RelationshipLayer = std::function<std::shared_ptr<ConversationToolHost>(std::shared_ptr<ConversationToolHost> base,
                                                                                  std::optional<MemorySource> forcedSource)>;

    // `agentPathOn` says whether the chat runs agent turns at all; reviews run only while it does.
    BackgroundMemoryReview(ConversationSessionAccess& sessions, OperationJournal& journal, std::shared_ptr<MemoryStore> memory,
                           std::shared_ptr<RelationshipMemoryStore> relationships, Clock& clock,
                           std::function<bool()> agentPathOn, QObject* parent = nullptr);
    ~BackgroundMemoryReview() override;

    // The structured model call of reviews; none: no reviews.
    void setProvider(MemoryReviewState::Provider provider) { state_.provider = std::move(provider); }
    // The user's preference, read at every decision.
    void setEnabled(std::function<bool()> enabled) { enabled_ = std::move(enabled); }
    // Absent: reviews offer memory only.
    void setRelationshipLayer(RelationshipLayer layer) { relationshipLayer_ = std::move(layer); }
    const MemoryReviewState& state() const { return state_; }

    // Whether a review may start or go on now.
    bool isOpen() const;
    // Reviews the session's last five turns when `turn` completes them.
    void turnFinished(const QUuid& sessionID, qint64 turn);
    // A finalised recording's recognition, reviewed once per key in the target session.
    void reviewRecognizedSession(const QString& sessionKey, const QList<HistoryRecognitionDocument>& documents);
    // Completes once every review scheduled so far has run.
    QCoro::Task<void> settled();

private:
    using ToolCalls = QList<std::pair<ConversationToolCall, ConversationToolResult>>;
    void schedule(QList<MemoryReviewMaterial> materials, const QUuid& sessionID);
    QCoro::Task<void> run(MemoryReviewMaterial material, QUuid sessionID);
    void flush(const MemoryReviewMaterial& material, const ToolCalls& calls, const QUuid& sessionID);

    ConversationSessionAccess& sessions_;
    OperationJournal& journal_;
    std::shared_ptr<MemoryStore> memory_;
    std::shared_ptr<RelationshipMemoryStore> relationships_;
    Clock& clock_;
    std::function<bool()> agentPathOn_;
    std::function<bool()> enabled_ = [] { return true; };
    RelationshipLayer relationshipLayer_;
    MemoryReviewState state_;
    std::shared_ptr<TurnLatch> tail_;
};

} // namespace vesk
