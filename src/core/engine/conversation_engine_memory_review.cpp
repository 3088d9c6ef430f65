#include "core/engine/conversation_engine.h"

#include "core/base/background.h"
#include "core/base/log.h"
#include "core/memory/memory_review_prompt.h"
#include "core/memory/memory_review_receipt.h"
#include "core/memory/memory_review_tool_host.h"
#include "core/memory/memory_store.h"
#include "core/memory/memory_tool_host.h"
#include "core/runner/conversation_agent_runner.h"

#include <QPointer>

namespace vesk {

namespace {

const QString reviewLogTag = QStringLiteral("[Conversation]");

} // namespace

bool ConversationEngine::memoryReviewGate() const
{
    return memoryReviewEnabled_() && memoryReview_.provider && memoryStore_ && agentRunnerEnabled_;
}

std::optional<QUuid> ConversationEngine::memoryReviewTargetSession() const
{
    if (activeSessionID_ && indexOfSession(*activeSessionID_) >= 0)
        return activeSessionID_;
    std::optional<QUuid> latest;
    QDateTime latestAt;
    for (const ConversationSession& candidate : sessions_) {
        if (!latest || candidate.updatedAt > latestAt) {
            latest = candidate.id;
            latestAt = candidate.updatedAt;
        }
    }
    return latest;
}

void ConversationEngine::noteTurnFinishedForMemoryReview(const QUuid& sessionID, qint64 turn)
{
    const qsizetype index = indexOfSession(sessionID);
    if (!memoryReviewGate() || index < 0)
        return;
    const std::optional<std::pair<qint64, qint64>> range = memoryReview_.cadence.turnFinished(sessionID, turn);
    if (!range)
        return;
    QList<MemoryReviewLine> own;
    QList<MemoryReviewLine> external;
    for (const MemoryReviewLine& line : MemoryReviewTranscript::lines(sessions_.at(index).messages, *range))
        (line.isExternal ? external : own).append(line);
    QList<MemoryReviewMaterial> materials;
    if (!own.isEmpty())
        materials.append(MemoryReviewMaterial::conversation(*range, own));
    if (!external.isEmpty())
        materials.append(MemoryReviewMaterial::externalReplies(*range, external));
    scheduleMemoryReviews(materials, sessionID);
}

void ConversationEngine::reviewRecognizedSession(const QString& sessionKey, const QList<HistoryRecognitionDocument>& documents)
{
    if (!memoryReviewGate() || documents.isEmpty() || memoryReview_.reviewedRecognition.contains(sessionKey))
        return;
    const std::optional<QUuid> target = memoryReviewTargetSession();
    if (!target)
        return;
    scheduleMemoryReviews({MemoryReviewMaterial::recognition(sessionKey, documents)}, *target);
}

void ConversationEngine::scheduleMemoryReviews(QList<MemoryReviewMaterial> materials, const QUuid& sessionID)
{
    if (materials.isEmpty())
        return;
    std::shared_ptr<TurnLatch> previous = memoryReviewTail_;
    auto done = std::make_shared<TurnLatch>();
    memoryReviewTail_ = done;
    auto batch = [](QPointer<ConversationEngine> weak, std::shared_ptr<TurnLatch> previous, std::shared_ptr<TurnLatch> done,
                    QList<MemoryReviewMaterial> materials, QUuid sessionID) -> QCoro::Task<void> {
        struct OpenOnExit {
            std::shared_ptr<TurnLatch> latch;
            ~OpenOnExit() { latch->open(); }
        } opener{done};
        QCoro::Task<void> waiting = awaitLatch(std::move(previous));
        co_await std::move(waiting);
        if (!weak || !weak->memoryReviewGate() || weak->indexOfSession(sessionID) < 0)
            co_return;
        // A batch that comes too soon after the session's last one is dropped, not postponed.
        const QDateTime startedAt = weak->now();
        const auto last = weak->memoryReview_.lastStarted.constFind(sessionID);
        if (last != weak->memoryReview_.lastStarted.constEnd()
            && last->secsTo(startedAt) < MemoryReviewCadence::minimumIntervalSeconds)
            co_return;
        materials.removeIf([&](const MemoryReviewMaterial& material) {
            return material.kind == MemoryReviewMaterial::Kind::recognition
                   && weak->memoryReview_.reviewedRecognition.contains(material.sessionKey);
        });
        if (materials.isEmpty())
            co_return;
        weak->memoryReview_.lastStarted.insert(sessionID, startedAt);
        for (const MemoryReviewMaterial& material : materials) {
            if (!weak || !weak->memoryReviewGate())
                co_return;
            if (material.kind == MemoryReviewMaterial::Kind::recognition)
                weak->memoryReview_.reviewedRecognition.insert(material.sessionKey);
            QCoro::Task<void> running = weak->runMemoryReview(material, sessionID);
            co_await std::move(running);
            if (!weak)
                co_return;
            ++weak->memoryReview_.finished;
        }
    };
    // The tail is stored before the batch runs, so a later schedule always waits for this one.
    startDetached(batch(QPointer<ConversationEngine>(this), std::move(previous), std::move(done), std::move(materials), sessionID),
                  reviewLogTag);
}

QCoro::Task<void> ConversationEngine::runMemoryReview(MemoryReviewMaterial material, QUuid sessionID)
{
    if (!memoryReview_.provider || !memoryStore_)
        co_return;
    if (indexOfSession(sessionID) < 0) {
        const std::optional<QUuid> target = memoryReviewTargetSession();
        if (material.kind != MemoryReviewMaterial::Kind::recognition || !target)
            co_return;
        sessionID = *target;
    }
    std::shared_ptr<ConversationToolHost> chain = std::make_shared<MemoryReviewEmptyHost>();
    chain = std::make_shared<MemoryToolHost>(chain, memoryStore_, material.allowedSources(), nullptr, std::nullopt);
    if (relationshipReviewLayer_ && relationshipStore_)
        chain = relationshipReviewLayer_(chain, material.forcedSource());
    chain = std::make_shared<MemoryReviewToolHost>(chain, material.forcedSource());
    const QList<ConversationModelMessage> messages =
        MemoryReviewPrompt::messages(material, memoryStore_->state(MemoryBlock::profile), memoryStore_->state(MemoryBlock::notes));

    ConversationAgentRunner::Config config; // the review's own caps, never the chat's
    config.maxMessages = 32;
    config.maxTextBytes = 60000;
    auto runner = std::make_shared<ConversationAgentRunner>(config, clock_);
    QPointer<ConversationEngine> weak(this);
    runner->setNowProvider([weak] { return weak ? weak->now() : QDateTime::currentDateTimeUtc(); });
    auto collected = std::make_shared<QList<std::pair<ConversationToolCall, ConversationToolResult>>>();
    ConversationTurnHooks hooks;
    hooks.onToolResult = [collected](const ConversationToolCall& call, const ConversationToolResult& result) {
        collected->append({call, result});
    };
    hooks.isCancelled = [weak] { return !weak || !weak->memoryReviewGate(); };
    WorkContextSnapshot empty;
    empty.generatedAt = now();
    MemoryReviewState::Provider provider = memoryReview_.provider;
    ConversationStructuredProvider structured = [provider](QList<ConversationModelMessage> sent, QList<ConversationToolDescriptor> tools,
                                                           std::stop_token) { return provider(std::move(sent), std::move(tools)); };
    const QString userText = messages.size() > 1 ? messages.at(1).content : QString();
    QCoro::Task<ConversationAgentRunner::RunResult> running =
        runner->runTurn(userText, sessionID, QStringLiteral("memory-review:") + QUuid::createUuid().toString(QUuid::WithoutBraces),
                        messages, empty, nullptr, *chain, structured, hooks);
    co_await std::move(running);
    if (!weak)
        co_return;
    flushMemoryReview(material, *collected, sessionID);
}

void ConversationEngine::flushMemoryReview(const MemoryReviewMaterial& material,
                                           const QList<std::pair<ConversationToolCall, ConversationToolResult>>& calls,
                                           const QUuid& sessionID)
{
    QList<ConversationToolResult> results;
    for (const auto& [call, result] : calls)
        results.append(result);
    const std::optional<QString> receipt = MemoryReviewReceipt::render(material.receiptLabel(), results);
    // The stores already hold what the review changed: when its conversation is gone, the change
    // is journalled and shown where a review would post now, so that it can still be undone.
    std::optional<QUuid> target = sessionID;
    if (indexOfSession(sessionID) < 0)
        target = memoryReviewTargetSession();
    if (!target) {
        if (receipt)
            logLine(reviewLogTag, QStringLiteral("后台复盘的改动没有可显示的对话：") + *receipt);
        return;
    }
    withIsolatedOperationLinks(*target, [&] {
        const QString prefix = QStringLiteral("memory-review:") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        for (const auto& [call, result] : calls) {
            if (!ConversationAgentRunner::loggedSideEffectTools().contains(call.name))
                continue;
            for (const ConversationToolItemResult& item : result.items) {
                if (item.status != ConversationToolItemResult::Status::ok || !item.effect)
                    continue;
                recordOperationBatch(OperationBatch{*target, prefix + QLatin1Char('/') + call.callID, currentTurn(*target),
                                                    OperationSource::auto_, now(), {*item.effect}});
            }
        }
        if (receipt)
            noteReceipt(*receipt, *target);
    });
}

QCoro::Task<void> ConversationEngine::memoryReviewsSettled()
{
    QPointer<ConversationEngine> weak(this);
    while (weak && memoryReviewTail_ && !memoryReviewTail_->isOpen()) {
        std::shared_ptr<TurnLatch> tail = memoryReviewTail_;
        QCoro::Task<void> waiting = awaitLatch(tail);
        co_await std::move(waiting);
    }
}

} // namespace vesk
