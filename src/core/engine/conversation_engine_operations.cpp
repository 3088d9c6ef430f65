#include "core/engine/conversation_engine.h"

#include "core/config/l10n.h"

namespace vesk {

namespace {

// The undo's own lines, as one receipt in the session.
QString undoReceiptText(const QList<OperationUndoOutcome>& outcomes)
{
    QStringList lines;
    for (const OperationUndoOutcome& outcome : outcomes)
        lines.append(outcome.text());
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QList<OperationUndoOutcome> ConversationEngine::undoOperations(const QUuid& messageID, const QUuid& sessionID)
{
    const std::optional<QList<OperationRecord>> records = journal_->openRecords(messageID);
    if (!records)
        return {};
    const QList<OperationUndoOutcome> outcomes =
        journal_->undo(*records, sessionID, OperationSource::user, QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!outcomes.isEmpty())
        journal_->withIsolatedLinks(sessionID, [&] { sessions_->noteReceipt(undoReceiptText(outcomes), sessionID); });
    return outcomes;
}

OperationUndoOutcome ConversationEngine::undoOperation(const QUuid& recordID, const QUuid& sessionID, OperationSource source)
{
    const std::optional<OperationRecord> record = journal_->find(recordID);
    if (!record || record->sessionID != sessionID)
        return OperationUndoOutcome::notFound(L10n::string(QStringLiteral("没有找到这条操作，或它不属于当前会话")));
    const QList<OperationUndoOutcome> outcomes =
        journal_->undo({*record}, sessionID, source, QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (outcomes.isEmpty())
        return OperationUndoOutcome::notFound(L10n::string(QStringLiteral("没有找到这条操作")));
    journal_->withIsolatedLinks(sessionID, [&] { sessions_->noteReceipt(undoReceiptText(outcomes), sessionID); });
    return outcomes.first();
}

} // namespace vesk
