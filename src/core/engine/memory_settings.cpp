#include "core/engine/memory_settings.h"

#include "core/base/enum_names.h"
#include "core/config/l10n.h"
#include "core/engine/conversation_engine.h"
#include "core/engine/memory_settings_model.h"

namespace vesk {

namespace {

const char* const memoryEditStatusNames[] = {"saved", "unchanged", "rejected"};

} // namespace

QString settingsLabel(MemorySource source)
{
    switch (source) {
    case MemorySource::screen:
        return QStringLiteral("屏幕识别");
    case MemorySource::conversation:
        return QStringLiteral("你告诉 Vesk 的");
    case MemorySource::inferred:
        return QStringLiteral("Vesk 推断");
    }
    return {};
}

std::optional<QString> MemorySettingsRow::blockedNote() const
{
    if (!isBlocked())
        return std::nullopt;
    return QStringLiteral("已屏蔽，不会发送给模型");
}

QString MemorySettingsBlock::usageText() const
{
    return QStringLiteral("已用 ") + QString::number(used) + QStringLiteral(" / ") + QString::number(limit) + QStringLiteral(" 字");
}

int MemorySettingsOverview::blockedCount() const
{
    int count = 0;
    for (const MemorySettingsBlock* card : {&profile, &notes}) {
        for (const MemorySettingsRow& row : card->rows)
            count += row.isBlocked() ? 1 : 0;
    }
    return count;
}

QString toRaw(MemoryEditOutcome::Status status)
{
    return enums::rawName(memoryEditStatusNames, status);
}

MemorySettingsModel::MemorySettingsModel(QPointer<ConversationEngine> engine, QObject* parent)
    : QObject(parent)
    , engine_(std::move(engine))
{
    if (engine_)
        connect(&engine_->journal(), &OperationJournal::revisionChanged, this, &MemorySettingsModel::reload);
    reload();
}

void MemorySettingsModel::reload()
{
    std::optional<MemorySettingsOverview> overview = engine_ ? engine_->memory().overview() : std::nullopt;
    if (overview != overview_) {
        overview_ = std::move(overview);
        emit overviewChanged();
    }
    bool undoable = false;
    if (engine_ && lastOutcome_ && lastOutcome_->operationID)
        undoable = engine_->memory().undoAvailability(*lastOutcome_->operationID).isUndoable();
    if (undoable != canUndoLastEdit_) {
        canUndoLastEdit_ = undoable;
        emit lastOutcomeChanged();
    }
}

void MemorySettingsModel::setLastOutcome(std::optional<MemoryEditOutcome> outcome)
{
    if (outcome != lastOutcome_) {
        lastOutcome_ = std::move(outcome);
        canUndoLastEdit_ = false; // reload() says whether the new one can be undone
        emit lastOutcomeChanged();
    }
    reload();
}

MemoryEditOutcome MemorySettingsModel::edit(const MemoryEdit& edit)
{
    MemoryEditOutcome outcome;
    if (engine_) {
        outcome = engine_->memory().edit(edit);
    } else {
        outcome.status = MemoryEditOutcome::Status::rejected;
        outcome.message = L10n::string(QStringLiteral("没有保存：记忆暂不可用（本机数据库打不开）"));
        outcome.rejectionKind = MemoryRejection::Kind::storage;
    }
    setLastOutcome(outcome);
    return outcome;
}

MemoryEditUndoOutcome MemorySettingsModel::undoLastEdit()
{
    if (!engine_ || !lastOutcome_ || !lastOutcome_->operationID)
        return MemoryEditUndoOutcome{false, L10n::string(QStringLiteral("没有找到这条操作，或操作日志暂不可用"))};
    const MemoryEditUndoOutcome undone = engine_->memory().undo(*lastOutcome_->operationID);
    MemoryEditOutcome shown;
    shown.status = undone.isSuccess ? MemoryEditOutcome::Status::saved : MemoryEditOutcome::Status::rejected;
    shown.message = undone.message;
    setLastOutcome(shown);
    return undone;
}

} // namespace vesk
