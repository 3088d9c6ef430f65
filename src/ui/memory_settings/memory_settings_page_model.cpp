#include "ui/memory_settings/memory_settings_page_model.h"

#include "core/agentdb/agent_privacy_copy.h"
#include "core/base/preferences.h"
#include "core/base/text_units.h"
#include "core/config/l10n.h"
#include "core/config/vesk_config.h"
#include "core/engine/conversation_engine.h"
#include "core/engine/memory_settings.h"
#include "core/oplog/operation_state_describer.h"

#include <QLocale>

#include <algorithm>

namespace vesk {

namespace {

QString blockRaw(MemoryBlock block)
{
    return block == MemoryBlock::profile ? QStringLiteral("profile") : QStringLiteral("notes");
}

std::optional<MemoryBlock> blockFromRaw(const QString& raw)
{
    if (raw == QLatin1String("profile"))
        return MemoryBlock::profile;
    if (raw == QLatin1String("notes"))
        return MemoryBlock::notes;
    return std::nullopt;
}

} // namespace

MemorySettingsPageModel::MemorySettingsPageModel(ConversationEngine* engine, Preferences& preferences, QObject* parent)
    : QObject(parent)
    , engine_(engine)
    , preferences_(preferences)
    , profileRows_(new CardRowList(this))
    , notesRows_(new CardRowList(this))
{
    if (engine_)
        connect(engine_, &ConversationEngine::operationRevisionChanged, this, &MemorySettingsPageModel::reload);
    reload();
}

bool MemorySettingsPageModel::backgroundReviewEnabled() const
{
    return preferences_.boolValue(VeskConfig::memoryReviewEnabledKey).value_or(true);
}

void MemorySettingsPageModel::setBackgroundReviewEnabled(bool enabled)
{
    if (preferences_.boolValue(VeskConfig::memoryReviewEnabledKey) == enabled)
        return;
    preferences_.setBool(VeskConfig::memoryReviewEnabledKey, enabled);
    emit backgroundReviewChanged();
}

void MemorySettingsPageModel::reload()
{
    const std::optional<MemorySettingsOverview> overview = engine_ ? engine_->memorySettingsOverview() : std::nullopt;
    QVariantList blocks;
    int blocked = 0;
    if (overview) {
        for (const MemorySettingsBlock* block : {&overview->profile, &overview->notes}) {
            QVariantList rows;
            QList<QVariantMap>& all = allRows_[block == &overview->profile ? 0 : 1];
            all.clear();
            for (const MemorySettingsRow& row : block->rows) {
                const bool isBlocked = row.isBlocked();
                if (isBlocked) {
                    ++blocked;
                    blockedTexts_.insert(row.text);
                }
                const QString id = row.id.toString(QUuid::WithoutBraces);
                all.append(QVariantMap{
                    {QStringLiteral("id"), id},
                    {QStringLiteral("text"), isBlocked ? L10n::string(OperationStateDescriber::maskedText()) : row.text},
                    {QStringLiteral("sourceLabel"), L10n::string(row.sourceLabel)},
                    {QStringLiteral("updated"),
                     L10n::format(QStringLiteral("更新于 %@"), QLocale().toString(row.updatedAt.toLocalTime(), QLocale::ShortFormat))},
                    {QStringLiteral("blocked"), isBlocked},
                    {QStringLiteral("blockedLine"),
                     isBlocked ? L10n::format(QStringLiteral("%@：%@"), L10n::string(row.blockedNote().value_or(QString())),
                                              L10n::string(*row.blockedReason))
                               : QString()},
                    {QStringLiteral("editing"), editingID_ == row.id},
                });
                rows.append(all.constLast());
            }
            const QString title = L10n::string(displayName(block->block));
            blocks.append(QVariantMap{
                {QStringLiteral("block"), blockRaw(block->block)},
                {QStringLiteral("title"), title},
                {QStringLiteral("usage"), L10n::format(QStringLiteral("已用 %lld / %lld 字"), qint64(block->used), qint64(block->limit))},
                {QStringLiteral("nearLimit"), block->isNearLimit()},
                {QStringLiteral("rows"), rows},
                {QStringLiteral("count"), int(rows.size())},
            });
        }
    }
    available_ = overview.has_value();
    blockedCount_ = blocked;
    if (!overview) {
        allRows_[0].clear();
        allRows_[1].clear();
    }
    blocks_ = blocks;
    blockFaces_.clear();
    for (const QVariant& block : std::as_const(blocks)) {
        QVariantMap face = block.toMap();
        face.remove(QStringLiteral("rows"));
        blockFaces_.append(face);
    }
    refreshRows();
    emit overviewChanged();
    emit outcomeChanged(); // the undo offer is asked again
}

void MemorySettingsPageModel::refreshRows()
{
    const qsizetype profile = std::min(shownRows_, allRows_[0].size());
    const qsizetype notes = std::min(std::max<qsizetype>(0, shownRows_ - profile), allRows_[1].size());
    profileRows_->setRows(allRows_[0].mid(0, profile));
    notesRows_->setRows(allRows_[1].mid(0, notes));
    emit rowsChanged();
}

bool MemorySettingsPageModel::hasMoreRows() const
{
    return shownRows_ < allRows_[0].size() + allRows_[1].size();
}

void MemorySettingsPageModel::showMoreRows()
{
    if (!hasMoreRows())
        return;
    shownRows_ += moreRows;
    refreshRows();
}

void MemorySettingsPageModel::setEditText(const QString& text)
{
    if (text == editText_)
        return;
    editText_ = text;
    emit editChanged();
}

void MemorySettingsPageModel::startEdit(const QString& id)
{
    const QUuid uuid = QUuid::fromString(id);
    QString text;
    bool blocked = false;
    for (const QVariant& block : std::as_const(blocks_)) {
        for (const QVariant& row : block.toMap().value(QStringLiteral("rows")).toList()) {
            const QVariantMap map = row.toMap();
            if (map.value(QStringLiteral("id")).toString() == id) {
                text = map.value(QStringLiteral("text")).toString();
                blocked = map.value(QStringLiteral("blocked")).toBool();
            }
        }
    }
    editingID_ = uuid;
    // A blocked entry is rewritten from an empty field: its text is not shown, not even here.
    editText_ = blocked ? QString() : text;
    editError_.reset();
    emit editChanged();
    reload();
}

void MemorySettingsPageModel::cancelEdit()
{
    editingID_.reset();
    editError_.reset();
    emit editChanged();
    reload();
}

void MemorySettingsPageModel::saveEdit()
{
    if (!engine_ || !editingID_)
        return;
    const MemoryEditOutcome outcome = engine_->editMemory(MemoryEdit::replace(*editingID_, editText_));
    if (outcome.status == MemoryEditOutcome::Status::rejected) {
        editError_ = masked(outcome.message);
    } else {
        editError_.reset();
        editingID_.reset();
        setOutcome(toRaw(outcome.status), outcome.message, outcome.operationID);
    }
    emit editChanged();
    reload();
}

void MemorySettingsPageModel::remove(const QString& id)
{
    if (!engine_)
        return;
    const MemoryEditOutcome outcome = engine_->editMemory(MemoryEdit::remove(QUuid::fromString(id)));
    setOutcome(toRaw(outcome.status), outcome.message, outcome.operationID);
    reload();
}

void MemorySettingsPageModel::setNewText(const QString& block, const QString& text)
{
    if (newText_.value(block).toString() == text)
        return;
    newText_.insert(block, text);
    emit addChanged();
}

void MemorySettingsPageModel::add(const QString& blockName)
{
    const std::optional<MemoryBlock> block = blockFromRaw(blockName);
    if (!engine_ || !block)
        return;
    const MemoryEditOutcome outcome = engine_->editMemory(MemoryEdit::add(*block, newText_.value(blockName).toString()));
    if (outcome.status == MemoryEditOutcome::Status::rejected) {
        addError_.insert(blockName, masked(outcome.message));
    } else {
        addError_.remove(blockName);
        newText_.insert(blockName, QString());
        setOutcome(toRaw(outcome.status), outcome.message, outcome.operationID);
    }
    emit addChanged();
    reload();
}

QString MemorySettingsPageModel::privacyNote() const
{
    return L10n::string(AgentPrivacyCopy::memoryPageNote());
}

bool MemorySettingsPageModel::canUndo() const
{
    return engine_ && outcomeOperation_
        && engine_->memoryEditUndoAvailability(*outcomeOperation_).value == OperationUndoAvailability::Case::undoable;
}

void MemorySettingsPageModel::undo()
{
    if (!engine_ || !outcomeOperation_)
        return;
    const MemoryEditUndoOutcome outcome = engine_->undoMemoryEdit(*outcomeOperation_);
    setOutcome(outcome.isSuccess ? QStringLiteral("saved") : QStringLiteral("rejected"), outcome.message, std::nullopt);
    reload();
}

void MemorySettingsPageModel::setOutcome(const QString& status, const QString& message, std::optional<QUuid> operationID)
{
    outcomeStatus_ = status;
    outcomeMessage_ = masked(L10n::string(message));
    outcomeOperation_ = operationID;
    emit outcomeChanged();
}

QString MemorySettingsPageModel::masked(QString message) const
{
    // Longest first, so a text that contains another blocked text is masked whole.
    QStringList texts(blockedTexts_.cbegin(), blockedTexts_.cend());
    std::sort(texts.begin(), texts.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& text : std::as_const(texts)) {
        if (!text::isBlank(text))
            message.replace(text, L10n::string(OperationStateDescriber::maskedText()));
    }
    return message;
}

} // namespace vesk
