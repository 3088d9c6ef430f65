#include "core/engine/conversation_summaries.h"

#include "core/agentdb/agent_compaction_store.h"
#include "core/base/background.h"
#include "core/base/log.h"
#include "core/base/text_units.h"
#include "core/engine/agent_prompt_builder.h"
#include "core/engine/conversation_history_window.h"
#include "core/engine/conversation_session_store.h"
#include "core/engine/conversation_turn_queue.h"
#include "core/engine/turn_latch.h"
#include "core/toolhost/conversation_tool_host.h"

#include <QPointer>

namespace vesk {

namespace {

const QString conversationSummaryLogTag = QStringLiteral("[Conversation]");

} // namespace

ConversationSummaries::ConversationSummaries(ConversationSessionStore& sessions, ConversationTurnQueue& queue,
                                             std::unique_ptr<AgentCompactionStore> store, std::function<Provider()> provider,
                                             std::function<bool()> agentPathOn, std::function<QDateTime()> now, QObject* parent)
    : QObject(parent)
    , sessions_(sessions)
    , queue_(queue)
    , store_(std::move(store))
    , provider_(std::move(provider))
    , agentPathOn_(std::move(agentPathOn))
    , now_(std::move(now))
{
}

ConversationSummaries::~ConversationSummaries() = default;

std::optional<ConversationCompactionRecord> ConversationSummaries::compactionRecord(const QUuid& sessionID) const
{
    const auto it = compactions_.constFind(sessionID);
    if (it == compactions_.constEnd())
        return std::nullopt;
    return *it;
}

void ConversationSummaries::adopt(QHash<QUuid, SessionSummaryState> summaries, const QSet<QUuid>& known)
{
    summaries_ = std::move(summaries);
    if (!store_)
        return;
    try {
        QHash<QUuid, ConversationCompactionRecord> latest = store_->loadLatest();
        for (auto it = latest.begin(); it != latest.end(); ++it) {
            if (known.contains(it.key()))
                compactions_.insert(it.key(), it.value());
        }
    } catch (const std::exception&) {
        compactions_.clear();
    }
}

void ConversationSummaries::forgetSession(const QUuid& sessionID)
{
    if (summaries_.remove(sessionID) > 0)
        emit summariesChanged();
    if (compactions_.remove(sessionID) > 0)
        emit compactionsChanged();
    compactionRetryAfterTurn_.remove(sessionID);
}

void ConversationSummaries::scheduleSummaryCheck(const QUuid& sessionID)
{
    if (!provider_() || sessions_.indexOf(sessionID) < 0 || agentPathOn_())
        return;
    auto done = std::make_shared<TurnLatch>();
    std::shared_ptr<TurnLatch> previous = queue_.chainSummaryCheck(sessionID, done);
    QPointer<ConversationSummaries> weak(this);
    auto check = [](QPointer<ConversationSummaries> weak, std::shared_ptr<TurnLatch> previous, std::shared_ptr<TurnLatch> done,
                    QUuid sessionID) -> QCoro::Task<void> {
        const LatchOpener opener{done};
        QCoro::Task<void> waiting = awaitLatch(std::move(previous));
        co_await std::move(waiting);
        if (!weak)
            co_return;
        QCoro::Task<void> updating = weak->updateSummaryIfDue(sessionID);
        co_await std::move(updating);
    };
    startDetached(check(weak, std::move(previous), std::move(done), sessionID), conversationSummaryLogTag);
}

QCoro::Task<void> ConversationSummaries::updateSummaryIfDue(QUuid sessionID)
{
    const std::optional<ConversationSession> found = sessions_.session(sessionID);
    Provider provider = provider_();
    if (!provider || !found)
        co_return;
    const qint64 current = ConversationSessionSummary::currentTurn(found->messages);
    const std::optional<SessionSummaryState> stored =
        summaries_.contains(sessionID) ? std::optional<SessionSummaryState>(summaries_.value(sessionID)) : std::nullopt;
    const QList<ConversationSessionSummary::TurnBundle> pending =
        ConversationSessionSummary::pendingTurns(found->messages, stored ? stored->coveredThroughTurn : 0, current,
                                                 ConversationHistoryWindow::recentTurnWindow);
    if (pending.isEmpty())
        co_return;
    QPointer<ConversationSummaries> weak(this);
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
    sessions_.noteChanged(sessionID);
    SessionSummaryState updated{text::graphemePrefix(trimmed, ConversationSessionSummary::maxSummaryCharacters),
                                std::max(pending.last().turn, coveredNow)};
    SessionSummaryState& field = summaries_[sessionID];
    if (!(field == updated)) {
        field = std::move(updated);
        emit summariesChanged();
    }
    sessions_.save();
}

QCoro::Task<void> ConversationSummaries::compactHistoryIfNeeded(QUuid sessionID, qint64 turn, ConversationEngine::TurnRequest request,
                                                                WorkContextSnapshot snapshot, QList<WorkItemReference> selected,
                                                                std::shared_ptr<ConversationToolHost> host,
                                                                AgentPromptBuilder& prompt)
{
    const qsizetype index = sessions_.indexOf(sessionID);
    Provider provider = provider_();
    if (!provider || index < 0)
        co_return;
    if (turn < compactionRetryAfterTurn_.value(sessionID, 0))
        co_return;
    const QList<ConversationMessage> messages = sessions_.sessions().at(index).messages;
    const QList<ConversationMessage> history = prompt.agentHistory(sessionID, turn);
    QList<ConversationModelMessage> fixed =
        prompt.agentPromptPrefix(sessionID, request.userText, snapshot, request.quotedMessageID, selected, *host, false);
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
    QPointer<ConversationSummaries> weak(this);
    QString summary;
    try {
        QCoro::Task<QString> folding = ConversationCompaction::summarize(chunked.chunks, previous, provider);
        summary = co_await std::move(folding);
    } catch (const std::exception& error) {
        if (!weak)
            co_return;
        compactionRetryAfterTurn_.insert(sessionID, turn + ConversationCompaction::retryCooldownTurns);
        const QString description = dynamic_cast<const ConversationCompactionError*>(&error)
                                        ? ConversationCompactionError().description()
                                        : QString::fromUtf8(error.what());
        logLine(conversationSummaryLogTag, QStringLiteral("摘要压缩失败，退回淘汰最旧历史：") + description);
        co_return;
    }
    if (!weak)
        co_return;
    const qsizetype now = sessions_.indexOf(sessionID);
    if (now < 0)
        co_return;
    const QList<ConversationMessage>& current = sessions_.sessions().at(now).messages;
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
    stored.createdAt = now_();
    compactions_.insert(sessionID, stored);
    emit compactionsChanged();
    compactionRetryAfterTurn_.remove(sessionID);
    sessions_.save();
    if (store_) {
        try {
            store_->append(stored);
        } catch (const std::exception& error) {
            logLine(conversationSummaryLogTag, QStringLiteral("压缩记录写入 agent.sqlite 失败：") + QString::fromUtf8(error.what()));
        }
    }
}

} // namespace vesk
