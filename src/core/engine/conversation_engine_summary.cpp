#include "core/engine/conversation_engine.h"

#include "core/agentdb/agent_compaction_store.h"
#include "core/base/background.h"
#include "core/base/log.h"
#include "core/base/text_units.h"

#include <QPointer>

namespace vesk {

namespace {

const QString summaryLogTag = QStringLiteral("[Conversation]");

} // namespace

void ConversationEngine::scheduleSummaryCheck(const QUuid& sessionID)
{
    if (!summaryProvider_ || indexOfSession(sessionID) < 0 || agentPathAvailable())
        return;
    auto done = std::make_shared<TurnLatch>();
    std::shared_ptr<TurnLatch> previous = turnQueue_->chainSummaryCheck(sessionID, done);
    QPointer<ConversationEngine> weak(this);
    auto check = [](QPointer<ConversationEngine> weak, std::shared_ptr<TurnLatch> previous, std::shared_ptr<TurnLatch> done,
                    QUuid sessionID) -> QCoro::Task<void> {
        struct OpenOnExit {
            std::shared_ptr<TurnLatch> latch;
            ~OpenOnExit() { latch->open(); }
        } opener{done};
        QCoro::Task<void> waiting = awaitLatch(std::move(previous));
        co_await std::move(waiting);
        if (!weak)
            co_return;
        QCoro::Task<void> updating = weak->updateSummaryIfDue(sessionID);
        co_await std::move(updating);
    };
    startDetached(check(weak, std::move(previous), std::move(done), sessionID), summaryLogTag);
}

QCoro::Task<void> ConversationEngine::updateSummaryIfDue(QUuid sessionID)
{
    const std::optional<ConversationSession> found = session(sessionID);
    if (!summaryProvider_ || !found)
        co_return;
    const qint64 current = ConversationSessionSummary::currentTurn(found->messages);
    const std::optional<SessionSummaryState> stored =
        summaries_.contains(sessionID) ? std::optional<SessionSummaryState>(summaries_.value(sessionID)) : std::nullopt;
    const QList<ConversationSessionSummary::TurnBundle> pending = ConversationSessionSummary::pendingTurns(
        found->messages, stored ? stored->coveredThroughTurn : 0, current, recentTurnWindow);
    if (pending.isEmpty())
        co_return;
    QPointer<ConversationEngine> weak(this);
    ReplyProvider provider = summaryProvider_;
    QList<ConversationModelMessage> input =
        ConversationSessionSummary::mergeInput(stored ? std::optional<QString>(stored->text) : std::nullopt, pending);
    QString answer;
    try {
        QCoro::Task<QString> asking = provider(std::move(input));
        answer = co_await std::move(asking);
    } catch (const std::exception&) {
        co_return;
    }
    if (!weak)
        co_return;
    const QString trimmed = text::trimmed(answer);
    if (trimmed.isEmpty())
        co_return;
    const qint64 coveredNow = summaries_.contains(sessionID) ? summaries_.value(sessionID).coveredThroughTurn : 0;
    noteChanged(sessionID);
    assign(summaries_[sessionID],
           SessionSummaryState{text::graphemePrefix(trimmed, ConversationSessionSummary::maxSummaryCharacters),
                               std::max(pending.last().turn, coveredNow)},
           &ConversationEngine::summariesChanged);
    save();
}

QCoro::Task<void> ConversationEngine::compactHistoryIfNeeded(QUuid sessionID, qint64 turn, TurnRequest request,
                                                             WorkContextSnapshot snapshot, QList<WorkItemReference> selected,
                                                             std::shared_ptr<ConversationToolHost> host)
{
    const qsizetype index = indexOfSession(sessionID);
    if (!summaryProvider_ || index < 0)
        co_return;
    if (turn < compactionRetryAfterTurn_.value(sessionID, 0))
        co_return;
    const QList<ConversationMessage> messages = sessions_->sessions().at(index).messages;
    const QList<ConversationMessage> history = agentHistory(sessionID, turn);
    QList<ConversationModelMessage> fixed =
        agentPromptPrefix(sessionID, request.userText, snapshot, request.quotedMessageID, selected, *host, false);
    if (std::optional<ConversationModelMessage> quoted = ConversationHistoryWindow::quotedSnippetMessage(request.quotedSnippet))
        fixed.append(*quoted);
    ConversationCompaction::Cost cost{fixed.size(), 0};
    for (const ConversationModelMessage& message : fixed)
        cost.bytes += message.wireByteCount();
    const auto record = compactions_.constFind(sessionID);
    const bool compacted = record != compactions_.constEnd() && ConversationHistoryWindow::historyStart(*record, messages);
    const QList<ConversationMessage> live = compacted ? history : ConversationHistoryWindow::upToTurn(messages, turn);
    const auto bytesOf = [snapshot](const ConversationMessage& message) {
        return text::utf8Size(ConversationHistoryWindow::historyContent(message, snapshot));
    };
    const std::optional<ConversationCompaction::Plan> plan = ConversationCompaction::plan(live, turn, cost, bytesOf);
    if (!plan)
        co_return;
    const ConversationCompaction::ChunkResult chunked =
        ConversationCompaction::chunks(plan->span, [snapshot](const ConversationMessage& message) {
            return ConversationHistoryWindow::historyAnnotation(message, snapshot);
        });
    if (chunked.consumedMessages == 0)
        co_return;
    const QUuid firstKept = chunked.consumedMessages < plan->span.size() ? plan->span.at(chunked.consumedMessages).id
                                                                          : plan->firstKept.id;
    std::optional<QString> previous;
    if (compacted)
        previous = record->summary;
    else if (summaries_.contains(sessionID))
        previous = summaries_.value(sessionID).text;
    QPointer<ConversationEngine> weak(this);
    QString summary;
    try {
        QCoro::Task<QString> folding = ConversationCompaction::summarize(chunked.chunks, previous, summaryProvider_);
        summary = co_await std::move(folding);
    } catch (const std::exception& error) {
        if (!weak)
            co_return;
        compactionRetryAfterTurn_.insert(sessionID, turn + ConversationCompaction::retryCooldownTurns);
        const QString description = dynamic_cast<const ConversationCompactionError*>(&error)
                                        ? ConversationCompactionError().description()
                                        : QString::fromUtf8(error.what());
        logLine(summaryLogTag, QStringLiteral("摘要压缩失败，退回淘汰最旧历史：") + description);
        co_return;
    }
    if (!weak)
        co_return;
    const qsizetype now = indexOfSession(sessionID);
    if (now < 0)
        co_return;
    const QList<ConversationMessage>& current = sessions_->sessions().at(now).messages;
    qsizetype position = -1;
    for (qsizetype i = 0; i < current.size(); ++i) {
        if (current.at(i).id == firstKept) {
            position = i;
            break;
        }
    }
    if (position < 0)
        co_return;
    ConversationCompactionRecord stored;
    stored.id = QUuid::createUuid();
    stored.sessionID = sessionID;
    stored.summary = summary;
    stored.firstKeptMessageID = firstKept;
    stored.coveredMessageCount = position;
    stored.createdAt = this->now();
    compactions_.insert(sessionID, stored);
    emit compactionsChanged();
    compactionRetryAfterTurn_.remove(sessionID);
    save();
    if (compactionStore_) {
        try {
            compactionStore_->append(stored);
        } catch (const std::exception& error) {
            logLine(summaryLogTag, QStringLiteral("压缩记录写入 agent.sqlite 失败：") + QString::fromUtf8(error.what()));
        }
    }
}

} // namespace vesk
