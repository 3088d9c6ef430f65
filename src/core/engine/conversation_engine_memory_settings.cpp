#include "core/engine/conversation_engine.h"

#include "core/base/text_units.h"
#include "core/config/l10n.h"
#include "core/memory/memory_store.h"
#include "core/memory/memory_time_fact_rule.h"
#include "core/oplog/operation_log.h"

#include <algorithm>

namespace vesk {

namespace {

QString newSettingsBatchID()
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

std::optional<MemorySettingsOverview> ConversationEngine::memorySettingsOverview() const
{
    if (!memoryStore_)
        return std::nullopt;
    const QList<MemoryEntry> entries = memoryStore_->entries();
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

MemoryEditOutcome ConversationEngine::editMemory(const MemoryEdit& edit)
{
    if (!memoryStore_) {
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
        if (const std::optional<MemoryEntry> entry = memoryStore_->entry(edit.id); entry && entry->text == trimmed) {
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

    const MemoryApplyResult result = memoryStore_->apply(MemoryBatch{{operation}, MemorySource::conversation},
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
        if (const std::optional<QUuid> logSession = memoryEditLogSession()) {
            const bool shown = activeSessionID_ == logSession && indexOfSession(*logSession) >= 0;
            // The receipt links only this edit: a turn running in the session keeps its own
            // operations for its own reply.
            withIsolatedOperationLinks(*logSession, [&] {
                outcome.operationID = recordMemoryEdit(*result.effect, *logSession);
                if (shown)
                    noteReceipt(QStringLiteral("你在设置页更新了记忆：") + lines, *logSession);
            });
        }
    }
    outcome.message = QStringLiteral("已保存：") + lines;
    if (!outcome.operationID)
        outcome.message += QStringLiteral("（没有对话可以记录这一步，所以无法撤销）");
    return outcome;
}

std::optional<QUuid> ConversationEngine::memoryEditLogSession() const
{
    if (!operationLog_)
        return std::nullopt;
    return memoryReviewTargetSession();
}

std::optional<QUuid> ConversationEngine::recordMemoryEdit(const OperationEffect& effect, const QUuid& sessionID)
{
    if (!operationLog_ || effect.changes.isEmpty())
        return std::nullopt;
    std::optional<OperationRecord> record;
    try {
        record = operationLog_->record(effect, sessionID, newSettingsBatchID(), std::nullopt, OperationSource::user, now());
    } catch (const std::exception&) {
        // Memory stays changed; only the journal entry is missing, which the outcome says.
        return std::nullopt;
    }
    if (!record)
        return std::nullopt;
    if (activeSessionID_ == sessionID)
        pendingOperationLinks_[sessionID].append(record->id);
    raiseOperationRevision();
    return record->id;
}

OperationUndoAvailability ConversationEngine::memoryEditUndoAvailability(const QUuid& operationID) const
{
    std::optional<OperationRecord> record = operationLog_ ? operationLog_->record(operationID) : std::nullopt;
    if (!record)
        return OperationUndoAvailability{OperationUndoAvailability::Case::unsupported, L10n::string(QStringLiteral("没有找到这条操作"))};
    return undoService().availability(*record);
}

MemoryEditUndoOutcome ConversationEngine::undoMemoryEdit(const QUuid& operationID)
{
    std::optional<OperationRecord> record = operationLog_ ? operationLog_->record(operationID) : std::nullopt;
    if (!record)
        return MemoryEditUndoOutcome{false, L10n::string(QStringLiteral("没有找到这条操作，或操作日志暂不可用"))};
    OperationUndoService service = undoService();
    const OperationUndoOutcome outcome = service.undo(*record, OperationSource::user, newSettingsBatchID(), std::nullopt, std::nullopt);
    raiseOperationRevision();
    if (outcome.isSuccess() && activeSessionID_ == record->sessionID && indexOfSession(record->sessionID) >= 0) {
        withIsolatedOperationLinks(record->sessionID, [&] {
            noteReceipt(L10n::format(QStringLiteral("你在设置页撤销了一步：%@"), outcome.text()), record->sessionID);
        });
    }
    return MemoryEditUndoOutcome{outcome.isSuccess(), outcome.text()};
}

} // namespace vesk
