#include "ui/memory_settings/memory_settings_page_model.h"

#include "core/agentdb/agent_privacy_copy.h"
#include "core/base/preferences.h"
#include "core/base/text_units.h"
#include "core/config/l10n.h"
#include "core/config/vesk_config.h"
#include "core/config/vesk_language.h"
#include "core/engine/conversation_engine.h"
#include "core/engine/memory_settings.h"
#include "core/memory/memory_entry.h"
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
    , pageRows_(new CardRowList(this))
{
    if (engine_)
        connect(&engine_->journal(), &OperationJournal::revisionChanged, this, &MemorySettingsPageModel::reload);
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
    const std::optional<MemorySettingsOverview> overview = engine_ ? engine_->memory().overview() : std::nullopt;
    int blocked = 0;
    blockFaces_.clear();
    entries_[0].clear();
    entries_[1].clear();
    if (overview) {
        for (const MemorySettingsBlock* block : {&overview->profile, &overview->notes}) {
            entries_[block == &overview->profile ? 0 : 1] = block->rows;
            for (const MemorySettingsRow& row : block->rows) {
                if (row.isBlocked()) {
                    ++blocked;
                    blockedTexts_.insert(row.text);
                }
            }
            blockFaces_.append(QVariantMap{
                {QStringLiteral("block"), blockRaw(block->block)},
                {QStringLiteral("title"), L10n::string(displayName(block->block))},
                {QStringLiteral("usage"), L10n::format(QStringLiteral("已用 %lld / %lld 字"), qint64(block->used), qint64(block->limit))},
                {QStringLiteral("nearLimit"), block->isNearLimit()},
                {QStringLiteral("count"), int(block->rows.size())},
            });
        }
    }
    available_ = overview.has_value();
    blockedCount_ = blocked;
    refreshRows();
    emit overviewChanged();
    emit outcomeChanged(); // the undo offer is asked again
}

QVariantMap MemorySettingsPageModel::rowMap(int block, const MemorySettingsRow& row) const
{
    const bool isBlocked = row.isBlocked();
    return {
        {QStringLiteral("id"), row.id.toString(QUuid::WithoutBraces)},
        {QStringLiteral("kind"), QStringLiteral("entry")},
        {QStringLiteral("block"), block},
        {QStringLiteral("text"), isBlocked ? L10n::string(OperationStateDescriber::maskedText()) : row.text},
        {QStringLiteral("sourceLabel"), L10n::string(row.sourceLabel)},
        {QStringLiteral("updated"),
         L10n::format(QStringLiteral("更新于 %@"), VeskLanguage::current().locale().toString(row.updatedAt.toLocalTime(), QLocale::ShortFormat))},
        {QStringLiteral("blocked"), isBlocked},
        {QStringLiteral("blockedLine"),
         isBlocked ? L10n::format(QStringLiteral("%@：%@"), L10n::string(row.blockedNote().value_or(QString())),
                                  L10n::string(*row.blockedReason))
                   : QString()},
        {QStringLiteral("editing"), editingID_ == row.id},
    };
}

QVariantList MemorySettingsPageModel::blocks() const
{
    QVariantList blocks;
    for (int b = 0; b < blockFaces_.size() && b < 2; ++b) {
        QVariantMap face = blockFaces_.at(b).toMap();
        QVariantList rows;
        for (const MemorySettingsRow& row : entries_[b])
            rows.append(rowMap(b, row));
        face.insert(QStringLiteral("rows"), rows);
        blocks.append(face);
    }
    return blocks;
}

void MemorySettingsPageModel::refreshRows()
{
    // The builders read the entries through the page, which outlives its lists; an entry list
    // replaced by a reload is handed to the lists again at once.
    QStringList ids[2];
    for (int b = 0; b < 2; ++b) {
        for (const MemorySettingsRow& row : entries_[b])
            ids[b].append(row.id.toString(QUuid::WithoutBraces));
    }
    profileRows_->setRows(ids[0], [this](qsizetype i) { return rowMap(0, entries_[0].at(i)); });
    notesRows_->setRows(ids[1], [this](qsizetype i) { return rowMap(1, entries_[1].at(i)); });

    struct Slot {
        int block;
        qsizetype entry; // -1: the head, -2: the add row
    };
    auto places = std::make_shared<QList<Slot>>();
    QStringList pageIDs;
    if (available_) {
        for (int b = 0; b < 2; ++b) {
            const QString raw = b == 0 ? QStringLiteral("profile") : QStringLiteral("notes");
            pageIDs.append(QStringLiteral("head:") + raw);
            places->append({b, -1});
            for (qsizetype i = 0; i < entries_[b].size(); ++i) {
                pageIDs.append(ids[b].at(i));
                places->append({b, i});
            }
            pageIDs.append(QStringLiteral("add:") + raw);
            places->append({b, -2});
        }
    }
    pageRows_->setRows(pageIDs, [this, places](qsizetype i) {
        const Slot slot = places->at(i);
        if (slot.entry >= 0)
            return rowMap(slot.block, entries_[slot.block].at(slot.entry));
        return QVariantMap{{QStringLiteral("id"), QString()},
                           {QStringLiteral("kind"), slot.entry == -1 ? QStringLiteral("head") : QStringLiteral("add")},
                           {QStringLiteral("block"), slot.block}};
    });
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
    for (const QList<MemorySettingsRow>& entries : entries_) {
        for (const MemorySettingsRow& row : entries) {
            if (row.id == uuid) {
                text = row.text;
                blocked = row.isBlocked();
            }
        }
    }
    editingID_ = uuid;
    // A blocked entry is rewritten from an empty field: its text is not shown, not even here.
    editText_ = blocked ? QString() : text;
    editError_.reset();
    emit editChanged();
    // Only the rows' editing marks change: the entries read last stay.
    refreshRows();
    emit overviewChanged();
}

void MemorySettingsPageModel::cancelEdit()
{
    editingID_.reset();
    editError_.reset();
    emit editChanged();
    refreshRows();
    emit overviewChanged();
}

void MemorySettingsPageModel::saveEdit()
{
    if (!engine_ || !editingID_)
        return;
    const MemoryEditOutcome outcome = engine_->memory().edit(MemoryEdit::replace(*editingID_, editText_));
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
    const MemoryEditOutcome outcome = engine_->memory().edit(MemoryEdit::remove(QUuid::fromString(id)));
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
    const MemoryEditOutcome outcome = engine_->memory().edit(MemoryEdit::add(*block, newText_.value(blockName).toString()));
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
        && engine_->memory().undoAvailability(*outcomeOperation_).value == OperationUndoAvailability::Case::undoable;
}

void MemorySettingsPageModel::undo()
{
    if (!engine_ || !outcomeOperation_)
        return;
    const MemoryEditUndoOutcome outcome = engine_->memory().undo(*outcomeOperation_);
    setOutcome(outcome.isSuccess ? QStringLiteral("saved") : QStringLiteral("rejected"), outcome.message, std::nullopt);
    reload();
}

void MemorySettingsPageModel::setOutcome(const QString& status, const QString& message, std::optional<QUuid> operationID)
{
    outcomeStatus_ = status;
    outcomeMessage_ = masked(shownMemoryChangeText(message));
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
