#include "core/engine/conversation_memory.h"

#include "core/base/text_units.h"
#include "core/config/l10n.h"
#include "core/engine/conversation_session_access.h"
#include "core/engine/operation_journal.h"
#include "core/memory/memory_store.h"
#include "core/memory/memory_time_fact_rule.h"
#include "core/oplog/operation_log.h"

#include <algorithm>

namespace vesk {

namespace {

QString newMemorySettingsBatchID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The store's reason, in three cases put in words that tell the user what to do instead; in the
// running language (a reason of the store's own is looked up).
QString settingsRejectionText(const MemoryRejection& rejection, const MemoryApplyResult& result, const MemoryOperation& operation)
{
    switch (rejection.kind) {
    case MemoryRejection::Kind::invalid:
        if (rejection.reason.contains(QStringLiteral("完全重复")))
            return L10n::string(QStringLiteral("和同一块里已有的另一条完全重复；请直接删除其中一条。"));
        return L10n::string(rejection.reason);
    case MemoryRejection::Kind::wouldEmptyBlock:
        return L10n::string(QStringLiteral("这次会一次清空整块记忆，请逐条删除。"));
    case MemoryRejection::Kind::overLimit: {
        MemoryBlock block = MemoryBlock::profile;
        if (operation.block) {
            block = *operation.block;
        } else if (operation.entryID) {
            for (const MemoryBlockState* state : {&result.profile, &result.notes}) {
                const bool holds = std::any_of(state->entries.cbegin(), state->entries.cend(),
                                               [&](const MemoryEntry& entry) { return entry.id == *operation.entryID; });
                if (holds) {
                    block = state->block;
                    break;
                }
            }
        }
        return L10n::format(QStringLiteral("「%@」上限 %lld 字，这次保存会超出。请先精简或删除一些旧条目，再保存。"),
                            L10n::string(displayName(block)), qint64(characterLimit(block)));
    }
    case MemoryRejection::Kind::storage: {
        const QString written = QStringLiteral("记忆写入失败：");
        if (rejection.reason.startsWith(written))
            return L10n::format(written + QStringLiteral("%@"), L10n::string(rejection.reason.mid(written.size())));
        return L10n::string(rejection.reason);
    }
    default:
        return L10n::string(rejection.reason);
    }
}

MemoryEditOutcome refusedEdit(QString message, MemoryRejection::Kind kind, std::optional<QString> retainedText)
{
    MemoryEditOutcome outcome;
    outcome.status = MemoryEditOutcome::Status::rejected;
    outcome.message = std::move(message);
    outcome.rejectionKind = kind;
    outcome.retainedText = std::move(retainedText);
    return outcome;
}

} // namespace

ConversationMemory::ConversationMemory(ConversationSessionAccess& sessions, OperationJournal& journal, std::shared_ptr<MemoryStore> store)
    : sessions_(sessions)
    , journal_(journal)
    , store_(std::move(store))
{
}

std::optional<QString> ConversationMemory::freezeSnapshot(const QUuid& sessionID)
{
    if (!store_)
        return std::nullopt;
    return store_->snapshotText(sessionID);
}

std::optional<MemoryApplyResult> ConversationMemory::write(const MemoryBatch& batch, const QUuid& sessionID, OperationSource source,
                                                          const QSet<MemorySource>& allowedSources)
{
    if (!store_)
        return std::nullopt;
    const MemoryApplyResult result = store_->apply(batch, allowedSources, DerivableFactPolicy::enforced());
    if (result.status == MemoryApplyResult::Status::updated) {
        if (result.effect) {
            journal_.recordBatch(OperationBatch{sessionID, QUuid::createUuid().toString(QUuid::WithoutBraces),
                                                sessions_.currentTurn(sessionID), source, sessions_.now(), {*result.effect}});
        }
        if (const std::optional<QString> line = result.receiptLine())
            sessions_.noteReceipt(*line, sessionID);
    } else if (result.status == MemoryApplyResult::Status::rejected && result.rejection
               && result.rejection->kind == MemoryRejection::Kind::screening) {
        sessions_.noteReceipt(QStringLiteral("记忆未更新：") + result.rejection->reason, sessionID);
    }
    return result;
}

std::optional<MemorySettingsOverview> ConversationMemory::overview() const
{
    if (!store_)
        return std::nullopt;
    const QList<MemoryEntry> entries = store_->entries();
    MemorySettingsOverview overview;
    for (MemorySettingsBlock* card : {&overview.profile, &overview.notes}) {
        QStringList texts;
        for (const MemoryEntry& entry : entries) {
            if (entry.block != card->block)
                continue;
            card->rows.append(MemorySettingsRow{entry.id, entry.block, entry.text, entry.source, settingsLabel(entry.source),
                                                entry.createdAt, entry.updatedAt, entry.blockedReason});
            texts.append(entry.text);
        }
        card->used = MemoryLimits::usage(texts);
        card->limit = MemoryLimits::limit(card->block);
    }
    return overview;
}

MemoryEditOutcome ConversationMemory::edit(const MemoryEdit& edit)
{
    if (!store_) {
        return refusedEdit(L10n::string(QStringLiteral("没有保存：记忆暂不可用（本机数据库打不开）")), MemoryRejection::Kind::storage, std::nullopt);
    }
    const QString typed = edit.text;
    const QString trimmed = text::trimmed(typed);
    MemoryOperation operation;
    switch (edit.value) {
    case MemoryEdit::Case::add:
        if (trimmed.isEmpty())
            return refusedEdit(L10n::string(QStringLiteral("没有保存：内容不能为空")), MemoryRejection::Kind::invalid, typed);
        operation = MemoryOperation::add(edit.block, trimmed, MemorySource::conversation);
        break;
    case MemoryEdit::Case::replace:
        if (trimmed.isEmpty()) {
            return refusedEdit(L10n::string(QStringLiteral("没有保存：内容不能为空；要去掉这条请用删除")), MemoryRejection::Kind::invalid, typed);
        }
        if (const std::optional<MemoryEntry> entry = store_->entry(edit.id); entry && entry->text == trimmed) {
            MemoryEditOutcome outcome;
            outcome.status = MemoryEditOutcome::Status::unchanged;
            outcome.message = L10n::string(QStringLiteral("内容没有变化"));
            outcome.entryID = edit.id;
            return outcome;
        }
        operation = MemoryOperation::replaceID(edit.id, trimmed, MemorySource::conversation);
        break;
    case MemoryEdit::Case::remove:
        operation = MemoryOperation::removeID(edit.id);
        break;
    }

    const MemoryApplyResult result = store_->apply(MemoryBatch{{operation}, MemorySource::conversation},
                                                         {MemorySource::conversation}, DerivableFactPolicy::exempt());
    const std::optional<QUuid> named = edit.value == MemoryEdit::Case::add ? std::nullopt : std::optional<QUuid>(edit.id);
    switch (result.status) {
    case MemoryApplyResult::Status::rejected: {
        const MemoryRejection rejection = result.rejection.value_or(
            MemoryRejection{MemoryRejection::Kind::invalid, std::nullopt, QStringLiteral("未知原因")});
        return refusedEdit(L10n::format(QStringLiteral("没有保存：%@"), settingsRejectionText(rejection, result, operation)), rejection.kind,
                           edit.value == MemoryEdit::Case::remove ? std::nullopt : std::optional<QString>(typed));
    }
    case MemoryApplyResult::Status::unchanged: {
        MemoryEditOutcome outcome;
        outcome.status = MemoryEditOutcome::Status::unchanged;
        outcome.message = result.notices.isEmpty()
            ? L10n::string(QStringLiteral("没有变化"))
            : L10n::format(QStringLiteral("没有变化：%@"), L10n::string(result.notices.first()));
        outcome.entryID = named;
        return outcome;
    }
    case MemoryApplyResult::Status::updated:
        break;
    }

    MemoryEditOutcome outcome;
    outcome.status = MemoryEditOutcome::Status::saved;
    outcome.entryID = named;
    if (!outcome.entryID && result.effect && !result.effect->changes.isEmpty()) {
        if (const QUuid created = QUuid::fromString(result.effect->changes.first().object.id); !created.isNull())
            outcome.entryID = created;
    }
    const QString lines = result.changeLines.join(QStringLiteral("；"));
    if (result.effect) {
        // Journalled where a background review would post now; without a journal nothing can be undone.
        const std::optional<QUuid> logSession = journal_.log() ? sessions_.activeOrLatestSessionID() : std::nullopt;
        if (logSession) {
            const bool active = sessions_.activeSessionID() == logSession;
            const bool shown = active && sessions_.hasSession(*logSession);
            // The receipt links only this edit: a turn running in the session keeps its own
            // operations for its own reply.
            journal_.withIsolatedLinks(*logSession, [&] {
                outcome.operationID = journal_.recordUserEdit(*result.effect, *logSession, active);
                if (shown)
                    sessions_.noteReceipt(QStringLiteral("你在设置页更新了记忆：") + lines, *logSession);
            });
        }
    }
    outcome.message = QStringLiteral("已保存：") + lines;
    if (!outcome.operationID)
        outcome.message += QStringLiteral("（没有对话可以记录这一步，所以无法撤销）");
    return outcome;
}

OperationUndoAvailability ConversationMemory::undoAvailability(const QUuid& operationID) const
{
    const std::shared_ptr<OperationLog> log = journal_.log();
    std::optional<OperationRecord> record = log ? log->record(operationID) : std::nullopt;
    if (!record)
        return OperationUndoAvailability{OperationUndoAvailability::Case::unsupported, L10n::string(QStringLiteral("没有找到这条操作"))};
    return journal_.undoService().availability(*record);
}

MemoryEditUndoOutcome ConversationMemory::undo(const QUuid& operationID)
{
    const std::shared_ptr<OperationLog> log = journal_.log();
    std::optional<OperationRecord> record = log ? log->record(operationID) : std::nullopt;
    if (!record)
        return MemoryEditUndoOutcome{false, L10n::string(QStringLiteral("没有找到这条操作，或操作日志暂不可用"))};
    OperationUndoService service = journal_.undoService();
    const OperationUndoOutcome outcome =
        service.undo(*record, OperationSource::user, newMemorySettingsBatchID(), std::nullopt, std::nullopt);
    journal_.raiseRevision();
    if (outcome.isSuccess() && sessions_.activeSessionID() == record->sessionID && sessions_.hasSession(record->sessionID)) {
        journal_.withIsolatedLinks(record->sessionID, [&] {
            sessions_.noteReceipt(L10n::format(QStringLiteral("你在设置页撤销了一步：%@"), outcome.text()), record->sessionID);
        });
    }
    return MemoryEditUndoOutcome{outcome.isSuccess(), outcome.text()};
}
} // namespace vesk
