#include "core/engine/background_memory_review.h"

#include "core/base/background.h"
#include "core/base/clock.h"
#include "core/base/log.h"
#include "core/engine/conversation_session_access.h"
#include "core/engine/operation_journal.h"
#include "core/engine/turn_latch.h"
#include "core/memory/memory_review_prompt.h"
#include "core/memory/memory_review_receipt.h"
#include "core/memory/memory_review_tool_host.h"
#include "core/memory/memory_store.h"
#include "core/memory/memory_tool_host.h"
#include "core/planning/work_context_snapshot.h"
#include "core/runner/conversation_agent_runner.h"

#include <QPointer>

namespace vesk {

namespace {

const QString memoryReviewLogTag = QStringLiteral("[Conversation]");

} // namespace

BackgroundMemoryReview::BackgroundMemoryReview(ConversationSessionAccess& sessions, OperationJournal& journal,
                                               std::shared_ptr<MemoryStore> memory,
                                               std::shared_ptr<RelationshipMemoryStore> relationships, Clock& clock,
                                               std::function<bool()> agentPathOn, QObject* parent)
    : QObject(parent)
    , sessions_(sessions)
    , journal_(journal)
    , memory_(std::move(memory))
    , relationships_(std::move(relationships))
    , clock_(clock)
    , agentPathOn_(std::move(agentPathOn))
{
}

BackgroundMemoryReview::~BackgroundMemoryReview() = default;

bool BackgroundMemoryReview::isOpen() const
{
    return enabled_() && state_.provider && memory_ && agentPathOn_();
}

void BackgroundMemoryReview::turnFinished(const QUuid& sessionID, qint64 turn)
{
    if (!isOpen() || !sessions_.hasSession(sessionID))
        return;
    const std::optional<std::pair<qint64, qint64>> range = state_.cadence.turnFinished(sessionID, turn);
    if (!range)
        return;
    const std::optional<ConversationSession> session = sessions_.session(sessionID);
    if (!session)
        return;
    QList<MemoryReviewLine> own;
    QList<MemoryReviewLine> external;
    for (const MemoryReviewLine& line : MemoryReviewTranscript::lines(session->messages, *range))
        (line.isExternal ? external : own).append(line);
    QList<MemoryReviewMaterial> materials;
    if (!own.isEmpty())
        materials.append(MemoryReviewMaterial::conversation(*range, own));
    if (!external.isEmpty())
        materials.append(MemoryReviewMaterial::externalReplies(*range, external));
    schedule(materials, sessionID);
}

void BackgroundMemoryReview::reviewRecognizedSession(const QString& sessionKey, const QList<HistoryRecognitionDocument>& documents)
{
    if (!isOpen() || documents.isEmpty() || state_.reviewedRecognition.contains(sessionKey))
        return;
    const std::optional<QUuid> target = sessions_.activeOrLatestSessionID();
    if (!target)
        return;
    schedule({MemoryReviewMaterial::recognition(sessionKey, documents)}, *target);
}

void BackgroundMemoryReview::schedule(QList<MemoryReviewMaterial> materials, const QUuid& sessionID)
{
    if (materials.isEmpty())
        return;
    std::shared_ptr<TurnLatch> previous = tail_;
    auto done = std::make_shared<TurnLatch>();
    tail_ = done;
    auto batch = [](QPointer<BackgroundMemoryReview> weak, std::shared_ptr<TurnLatch> previous, std::shared_ptr<TurnLatch> done,
                    QList<MemoryReviewMaterial> materials, QUuid sessionID) -> QCoro::Task<void> {
        const LatchOpener opener{done};
        QCoro::Task<void> waiting = awaitLatch(std::move(previous));
        co_await std::move(waiting);
        if (!weak || !weak->isOpen() || !weak->sessions_.hasSession(sessionID))
            co_return;
        // A batch that comes too soon after the session's last one is dropped, not postponed.
        const QDateTime startedAt = weak->sessions_.now();
        const auto last = weak->state_.lastStarted.constFind(sessionID);
        if (last != weak->state_.lastStarted.constEnd() && last->secsTo(startedAt) < MemoryReviewCadence::minimumIntervalSeconds)
            co_return;
        materials.removeIf([&](const MemoryReviewMaterial& material) {
            return material.kind == MemoryReviewMaterial::Kind::recognition
                   && weak->state_.reviewedRecognition.contains(material.sessionKey);
        });
        if (materials.isEmpty())
            co_return;
        weak->state_.lastStarted.insert(sessionID, startedAt);
        for (const MemoryReviewMaterial& material : materials) {
            if (!weak || !weak->isOpen())
                co_return;
            if (material.kind == MemoryReviewMaterial::Kind::recognition)
                weak->state_.reviewedRecognition.insert(material.sessionKey);
            QCoro::Task<void> running = weak->run(material, sessionID);
            co_await std::move(running);
            if (!weak)
                co_return;
            ++weak->state_.finished;
        }
    };
    // The tail is stored before the batch runs, so a later schedule always waits for this one.
    startDetached(batch(QPointer<BackgroundMemoryReview>(this), std::move(previous), std::move(done), std::move(materials),
                        sessionID),
                  memoryReviewLogTag);
}

QCoro::Task<void> BackgroundMemoryReview::run(MemoryReviewMaterial material, QUuid sessionID)
{
    if (!state_.provider || !memory_)
        co_return;
    if (!sessions_.hasSession(sessionID)) {
        const std::optional<QUuid> target = sessions_.activeOrLatestSessionID();
        if (material.kind != MemoryReviewMaterial::Kind::recognition || !target)
            co_return;
        sessionID = *target;
    }
    std::shared_ptr<ConversationToolHost> chain = std::make_shared<MemoryReviewEmptyHost>();
    chain = std::make_shared<MemoryToolHost>(chain, memory_, material.allowedSources(), nullptr, std::nullopt);
    if (relationshipLayer_ && relationships_)
        chain = relationshipLayer_(chain, material.forcedSource());
    chain = std::make_shared<MemoryReviewToolHost>(chain, material.forcedSource());
    const QList<ConversationModelMessage> messages =
        MemoryReviewPrompt::messages(material, memory_->state(MemoryBlock::profile), memory_->state(MemoryBlock::notes));

    ConversationAgentRunner::Config config; // the review's own caps, never the chat's
    config.maxMessages = 32;
    config.maxTextBytes = 60000;
    auto runner = std::make_shared<ConversationAgentRunner>(config, clock_);
    QPointer<BackgroundMemoryReview> weak(this);
    runner->setNowProvider([weak] { return weak ? weak->sessions_.now() : QDateTime::currentDateTimeUtc(); });
    auto collected = std::make_shared<ToolCalls>();
    ConversationTurnHooks hooks;
    hooks.onToolResult = [collected](const ConversationToolCall& call, const ConversationToolResult& result) {
        collected->append({call, result});
    };
    hooks.isCancelled = [weak] { return !weak || !weak->isOpen(); };
    WorkContextSnapshot empty;
    empty.generatedAt = sessions_.now();
    MemoryReviewState::Provider provider = state_.provider;
    ConversationStructuredProvider structured = [provider](QList<ConversationModelMessage> sent, QList<ConversationToolDescriptor> tools,
                                                           std::stop_token) { return provider(std::move(sent), std::move(tools)); };
    const QString userText = messages.size() > 1 ? messages.at(1).content : QString();
    QCoro::Task<ConversationAgentRunner::RunResult> running =
        runner->runTurn(userText, sessionID, QStringLiteral("memory-review:") + QUuid::createUuid().toString(QUuid::WithoutBraces),
                        messages, empty, nullptr, *chain, structured, hooks);
    co_await std::move(running);
    if (!weak)
        co_return;
    flush(material, *collected, sessionID);
}

void BackgroundMemoryReview::flush(const MemoryReviewMaterial& material, const ToolCalls& calls, const QUuid& sessionID)
{
    QList<ConversationToolResult> results;
    for (const auto& [call, result] : calls)
        results.append(result);
    const std::optional<QString> receipt = MemoryReviewReceipt::render(material.receiptLabel(), results);
    // The stores already hold what the review changed: when its conversation is gone, the change
    // is journalled and shown where a review would post now, so that it can still be undone.
    std::optional<QUuid> target = sessionID;
    if (!sessions_.hasSession(sessionID))
        target = sessions_.activeOrLatestSessionID();
    if (!target) {
        if (receipt)
            logLine(memoryReviewLogTag, QStringLiteral("后台复盘的改动没有可显示的对话：") + *receipt);
        return;
    }
    journal_.withIsolatedLinks(*target, [&] {
        const QString prefix = QStringLiteral("memory-review:") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        for (const auto& [call, result] : calls) {
            if (!ConversationAgentRunner::loggedSideEffectTools().contains(call.name))
                continue;
            for (const ConversationToolItemResult& item : result.items) {
                if (item.status != ConversationToolItemResult::Status::ok || !item.effect)
                    continue;
                journal_.recordBatch(OperationBatch{*target, prefix + QLatin1Char('/') + call.callID, sessions_.currentTurn(*target),
                                                    OperationSource::auto_, sessions_.now(), {*item.effect}});
            }
        }
        if (receipt)
            sessions_.noteReceipt(*receipt, *target);
    });
}

QCoro::Task<void> BackgroundMemoryReview::settled()
{
    QPointer<BackgroundMemoryReview> weak(this);
    while (weak && tail_ && !tail_->isOpen()) {
        std::shared_ptr<TurnLatch> tail = tail_;
        QCoro::Task<void> waiting = awaitLatch(tail);
        co_await std::move(waiting);
    }
}

} // namespace vesk
