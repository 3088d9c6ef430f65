#include "core/engine/conversation_engine.h"

#include "core/config/l10n.h"
#include "core/oplog/operation_log.h"
#include "core/runner/conversation_agent_runner.h"

namespace vesk {

void ConversationEngine::raiseOperationRevision()
{
    ++operationRevision_;
    emit operationRevisionChanged();
}

std::optional<qint64> ConversationEngine::currentTurn(const QUuid& sessionID) const
{
    if (const auto running = processingTurn_.constFind(sessionID); running != processingTurn_.constEnd())
        return *running;
    const qsizetype index = indexOfSession(sessionID);
    if (index < 0)
        return std::nullopt;
    const QList<ConversationMessage>& messages = sessions_.at(index).messages;
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (it->role == ConversationMessage::Role::user)
            return it->turn;
    }
    return std::nullopt;
}

QString ConversationEngine::batchID(const ConversationToolCall& call) const
{
    return call.sessionID.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('#')
           + QString::number(currentTurn(call.sessionID).value_or(0)) + QLatin1Char('/') + call.callID;
}

QList<OperationRecord> ConversationEngine::recordOperationBatch(const OperationBatch& batch)
{
    if (!operationLog_ || batch.effects.isEmpty())
        return {};
    QList<OperationRecord> records;
    try {
        records = operationLog_->record(batch);
    } catch (const std::exception&) {
        return {};
    }
    if (!records.isEmpty()) {
        QList<QUuid>& pending = pendingOperationLinks_[batch.sessionID];
        for (const OperationRecord& record : records)
            pending.append(record.id);
        raiseOperationRevision();
    }
    return records;
}

std::optional<OperationRecord> ConversationEngine::recordOperation(const OperationEffect& effect, const QUuid& sessionID,
                                                                   OperationSource source, const QString& batchID)
{
    const QList<OperationRecord> records =
        recordOperationBatch(OperationBatch{sessionID, batchID, currentTurn(sessionID), source, now(), {effect}});
    if (records.isEmpty())
        return std::nullopt;
    return records.first();
}

void ConversationEngine::recordOperations(const ConversationToolCall& call, const ConversationToolResult& result)
{
    if (!operationLog_ || call.name == QStringLiteral("undo_operation"))
        return;
    if (!ConversationAgentRunner::writeTools().contains(call.name)
        && !ConversationAgentRunner::loggedSideEffectTools().contains(call.name))
        return;
    QList<OperationEffect> effects;
    for (const ConversationToolItemResult& item : result.items) {
        if (item.status == ConversationToolItemResult::Status::ok && item.effect && !item.effect->changes.isEmpty())
            effects.append(*item.effect);
    }
    if (effects.isEmpty())
        return;
    const OperationSource source = call.origin == ConversationToolOrigin::model ? OperationSource::model : OperationSource::user;
    recordOperationBatch(OperationBatch{call.sessionID, batchID(call), currentTurn(call.sessionID), source, now(), effects});
}

void ConversationEngine::linkPendingOperations(const ConversationMessage& message, const QUuid& sessionID)
{
    if (message.role != ConversationMessage::Role::vesk)
        return;
    const QList<QUuid> pending = pendingOperationLinks_.take(sessionID);
    if (pending.isEmpty())
        return;
    if (operationLog_) {
        try {
            operationLog_->link(pending, message.id);
        } catch (const std::exception&) {
            // The records stay in the log; they can still be undone by identifier.
        }
    }
    raiseOperationRevision();
}

OperationUndoService ConversationEngine::undoService() const
{
    return OperationUndoService(operationLog_, undoHandlers_, nowProvider_);
}

std::optional<MessageUndoState> ConversationEngine::undoState(const QUuid& messageID) const
{
    if (!operationLog_)
        return std::nullopt;
    QList<OperationRecord> records;
    try {
        records = operationLog_->recordsMessageID(messageID);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    records.removeIf([](const OperationRecord& record) { return record.undoOf.has_value(); });
    if (records.isEmpty())
        return std::nullopt;
    const OperationUndoService service = undoService();
    int undoable = 0;
    bool allUndone = true;
    std::optional<QString> conflict;
    for (const OperationRecord& record : records) {
        const OperationUndoAvailability availability = service.availability(record);
        if (availability.value == OperationUndoAvailability::Case::undoable)
            ++undoable;
        if (availability.value != OperationUndoAvailability::Case::undone)
            allUndone = false;
        if (availability.value == OperationUndoAvailability::Case::conflict && !conflict)
            conflict = availability.reason;
    }
    if (undoable > 0)
        return MessageUndoState{MessageUndoState::Case::undoable, undoable, {}};
    if (allUndone)
        return MessageUndoState{MessageUndoState::Case::undone, 0, {}};
    if (conflict)
        return MessageUndoState{MessageUndoState::Case::conflict, 0, *conflict};
    return std::nullopt;
}

QList<OperationUndoOutcome> ConversationEngine::performUndo(const QList<OperationRecord>& records, const QUuid& sessionID,
                                                            OperationSource source, const QString& batchID, bool writesReceipt)
{
    if (!operationLog_)
        return {};
    OperationUndoService service = undoService();
    const std::optional<qint64> turn = currentTurn(sessionID);
    QList<OperationUndoOutcome> outcomes;
    for (const OperationRecord& record : records)
        outcomes.append(service.undo(record, source, batchID, turn, std::nullopt));
    raiseOperationRevision();
    if (writesReceipt && !outcomes.isEmpty()) {
        QStringList lines;
        for (const OperationUndoOutcome& outcome : outcomes)
            lines.append(outcome.text());
        withIsolatedOperationLinks(sessionID, [&] { noteReceipt(lines.join(QLatin1Char('\n')), sessionID); });
    }
    return outcomes;
}

QList<OperationUndoOutcome> ConversationEngine::undoOperations(const QUuid& messageID, const QUuid& sessionID)
{
    if (!operationLog_)
        return {};
    QList<OperationRecord> records;
    try {
        records = operationLog_->recordsMessageID(messageID);
    } catch (const std::exception&) {
        return {};
    }
    records.removeIf([](const OperationRecord& record) { return record.undoOf.has_value() || record.undoneAt.has_value(); });
    return performUndo(records, sessionID, OperationSource::user, QUuid::createUuid().toString(QUuid::WithoutBraces), true);
}

OperationUndoOutcome ConversationEngine::undoOperation(const QUuid& recordID, const QUuid& sessionID, OperationSource source)
{
    std::optional<OperationRecord> record;
    if (operationLog_) {
        try {
            record = operationLog_->record(recordID);
        } catch (const std::exception&) {
            record.reset();
        }
    }
    if (!record || record->sessionID != sessionID)
        return OperationUndoOutcome::notFound(L10n::string(QStringLiteral("没有找到这条操作，或它不属于当前会话")));
    const QList<OperationUndoOutcome> outcomes =
        performUndo({*record}, sessionID, source, QUuid::createUuid().toString(QUuid::WithoutBraces), true);
    return outcomes.isEmpty() ? OperationUndoOutcome::notFound(L10n::string(QStringLiteral("没有找到这条操作"))) : outcomes.first();
}

ConversationToolResult ConversationEngine::undoFromTool(const ConversationToolCall& call)
{
    if (!operationLog_)
        return ConversationToolResult::failed(call.callID, L10n::string(QStringLiteral("操作日志暂不可用，无法撤销")));
    QList<OperationRecord> records;
    std::optional<QString> requested;
    if (const std::optional<ConversationJSON::Object> arguments = call.arguments.objectValue()) {
        if (const auto id = arguments->constFind(QStringLiteral("operationID")); id != arguments->constEnd())
            requested = id->stringValue();
    }
    try {
        if (requested) {
            const QUuid id = QUuid::fromString(*requested);
            std::optional<OperationRecord> record = id.isNull() ? std::nullopt : operationLog_->record(id);
            if (!record || record->sessionID != call.sessionID) {
                return undoResult(call.callID, {OperationUndoOutcome::notFound(
                                                   L10n::format(QStringLiteral("没有找到操作 %@，或它不属于本会话"), *requested))});
            }
            records = {*record};
        } else {
            records = operationLog_->latestOpenBatch(call.sessionID);
        }
    } catch (const std::exception& error) {
        return ConversationToolResult::failed(call.callID, QString::fromUtf8(error.what()));
    }
    if (records.isEmpty()) {
        ConversationToolItemResult item;
        item.code = QStringLiteral("nothing_to_undo");
        item.reason = L10n::string(QStringLiteral("本会话没有可以撤销的操作"));
        ConversationToolResult result;
        result.callID = call.callID;
        result.items = {item};
        return result;
    }
    OperationUndoService service = undoService();
    const OperationSource source = call.origin == ConversationToolOrigin::model ? OperationSource::model : OperationSource::user;
    const std::optional<qint64> turn = currentTurn(call.sessionID);
    const QString batch = batchID(call);
    QList<OperationUndoOutcome> outcomes;
    for (const OperationRecord& record : records)
        outcomes.append(service.undo(record, source, batch, turn, std::nullopt));
    raiseOperationRevision();
    return undoResult(call.callID, outcomes);
}

ConversationToolResult ConversationEngine::undoResult(const QString& callID, const QList<OperationUndoOutcome>& outcomes)
{
    ConversationToolResult result;
    result.callID = callID;
    for (const OperationUndoOutcome& outcome : outcomes) {
        ConversationToolItemResult item;
        if (outcome.recordID)
            item.entityID = outcome.recordID->toString(QUuid::WithoutBraces);
        switch (outcome.value) {
        case OperationUndoOutcome::Case::undone:
            item.status = ConversationToolItemResult::Status::ok;
            item.code = QStringLiteral("undone");
            item.summary = outcome.detail;
            break;
        case OperationUndoOutcome::Case::conflict:
            item.status = ConversationToolItemResult::Status::failed;
            item.code = QStringLiteral("undo_conflict");
            item.reason = outcome.text();
            item.latestFact = outcome.text();
            break;
        default:
            item.status = ConversationToolItemResult::Status::failed;
            item.code = QStringLiteral("undo_failed");
            item.reason = outcome.text();
            break;
        }
        result.items.append(item);
    }
    result.status = ConversationToolResult::derivedStatus(result.items);
    return result;
}

} // namespace vesk
