#include "core/engine/operation_journal.h"

#include "core/config/l10n.h"
#include "core/oplog/operation_log.h"
#include "core/runner/conversation_agent_runner.h"

namespace vesk {

OperationJournal::OperationJournal(std::shared_ptr<OperationLog> log, std::shared_ptr<OperationUndoRegistry> handlers,
                                   std::function<QDateTime()> now, CurrentTurn currentTurn, QObject* parent)
    : QObject(parent)
    , log_(std::move(log))
    , handlers_(std::move(handlers))
    , now_(std::move(now))
    , currentTurn_(std::move(currentTurn))
{
}

void OperationJournal::raiseRevision()
{
    ++revision_;
    emit revisionChanged();
}

QString OperationJournal::batchID(const ConversationToolCall& call) const
{
    return call.sessionID.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('#')
           + QString::number(currentTurn_(call.sessionID).value_or(0)) + QLatin1Char('/') + call.callID;
}

QList<OperationRecord> OperationJournal::recordBatch(const OperationBatch& batch)
{
    if (!log_ || batch.effects.isEmpty())
        return {};
    QList<OperationRecord> records;
    try {
        records = log_->record(batch);
    } catch (const std::exception&) {
        return {};
    }
    if (!records.isEmpty()) {
        QList<QUuid>& pending = pendingLinks_[batch.sessionID];
        for (const OperationRecord& record : records)
            pending.append(record.id);
        raiseRevision();
    }
    return records;
}

std::optional<OperationRecord> OperationJournal::record(const OperationEffect& effect, const QUuid& sessionID,
                                                        OperationSource source, const QString& batchID)
{
    const QList<OperationRecord> records =
        recordBatch(OperationBatch{sessionID, batchID, currentTurn_(sessionID), source, now_(), {effect}});
    if (records.isEmpty())
        return std::nullopt;
    return records.first();
}

void OperationJournal::recordToolCall(const ConversationToolCall& call, const ConversationToolResult& result)
{
    if (!log_ || call.name == QStringLiteral("undo_operation"))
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
    recordBatch(OperationBatch{call.sessionID, batchID(call), currentTurn_(call.sessionID), source, now_(), effects});
}

std::optional<QUuid> OperationJournal::recordUserEdit(const OperationEffect& effect, const QUuid& sessionID, bool linksToNextReply)
{
    if (!log_ || effect.changes.isEmpty())
        return std::nullopt;
    std::optional<OperationRecord> record;
    try {
        record = log_->record(effect, sessionID, QUuid::createUuid().toString(QUuid::WithoutBraces), std::nullopt,
                              OperationSource::user, now_());
    } catch (const std::exception&) {
        // The edit stays applied; only the journal entry is missing, which the caller says.
        return std::nullopt;
    }
    if (!record)
        return std::nullopt;
    if (linksToNextReply)
        pendingLinks_[sessionID].append(record->id);
    raiseRevision();
    return record->id;
}

void OperationJournal::linkPending(const QUuid& messageID, const QUuid& sessionID)
{
    const QList<QUuid> pending = pendingLinks_.take(sessionID);
    if (pending.isEmpty())
        return;
    if (log_) {
        try {
            log_->link(pending, messageID);
        } catch (const std::exception&) {
            // The records stay in the log; they can still be undone by identifier.
        }
    }
    raiseRevision();
}

OperationUndoService OperationJournal::undoService() const
{
    return OperationUndoService(log_, handlers_, now_);
}

std::optional<MessageUndoState> OperationJournal::undoState(const QUuid& messageID) const
{
    if (!log_)
        return std::nullopt;
    QList<OperationRecord> records;
    try {
        records = log_->recordsMessageID(messageID);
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

std::optional<QList<OperationRecord>> OperationJournal::openRecords(const QUuid& messageID) const
{
    if (!log_)
        return std::nullopt;
    QList<OperationRecord> records;
    try {
        records = log_->recordsMessageID(messageID);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    records.removeIf([](const OperationRecord& record) { return record.undoOf.has_value() || record.undoneAt.has_value(); });
    return records;
}

std::optional<OperationRecord> OperationJournal::find(const QUuid& recordID) const
{
    if (!log_)
        return std::nullopt;
    try {
        return log_->record(recordID);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QList<OperationUndoOutcome> OperationJournal::undo(const QList<OperationRecord>& records, const QUuid& sessionID,
                                                   OperationSource source, const QString& batchID)
{
    if (!log_)
        return {};
    OperationUndoService service = undoService();
    const std::optional<qint64> turn = currentTurn_(sessionID);
    QList<OperationUndoOutcome> outcomes;
    for (const OperationRecord& record : records)
        outcomes.append(service.undo(record, source, batchID, turn, std::nullopt));
    raiseRevision();
    return outcomes;
}

ConversationToolResult OperationJournal::undoFromTool(const ConversationToolCall& call)
{
    if (!log_)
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
            std::optional<OperationRecord> record = id.isNull() ? std::nullopt : log_->record(id);
            if (!record || record->sessionID != call.sessionID) {
                return undoResult(call.callID, {OperationUndoOutcome::notFound(
                                                   L10n::format(QStringLiteral("没有找到操作 %@，或它不属于本会话"), *requested))});
            }
            records = {*record};
        } else {
            records = log_->latestOpenBatch(call.sessionID);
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
    const OperationSource source = call.origin == ConversationToolOrigin::model ? OperationSource::model : OperationSource::user;
    return undoResult(call.callID, undo(records, call.sessionID, source, batchID(call)));
}

ConversationToolResult OperationJournal::undoResult(const QString& callID, const QList<OperationUndoOutcome>& outcomes)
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
