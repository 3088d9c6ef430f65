#pragma once

#include "core/memory/memory_entry.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace vesk {

// "屏幕识别", "你告诉 Vesk 的", "Vesk 推断": where an entry came from, as the settings page says it.
QString settingsLabel(MemorySource source);

// One memory entry as the settings page shows it.
struct MemorySettingsRow {
    QUuid id;
    MemoryBlock block = MemoryBlock::profile;
    QString text;
    MemorySource source = MemorySource::inferred;
    QString sourceLabel;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QString> blockedReason; // the safety screen's reason, when it blocks the text

    bool isBlocked() const { return blockedReason.has_value(); }
    // "已屏蔽，不会发送给模型" for a blocked row.
    std::optional<QString> blockedNote() const;
    bool operator==(const MemorySettingsRow&) const = default;
};

// One block card: its entries in creation order and what they occupy of the block's limit.
struct MemorySettingsBlock {
    MemoryBlock block = MemoryBlock::profile;
    QList<MemorySettingsRow> rows;
    int used = 0;  // characters, as the store counts them against the limit
    int limit = 0; // 1500 for the profile, 2500 for notes

    // "已用 120 / 1500 字".
    QString usageText() const;
    // At 90 % of the limit or more.
    bool isNearLimit() const { return qint64(used) * 10 >= qint64(limit) * 9; }
    bool operator==(const MemorySettingsBlock&) const = default;
};

// The whole memory settings page.
struct MemorySettingsOverview {
    MemorySettingsBlock profile{MemoryBlock::profile, {}, 0, MemoryLimits::profile};
    MemorySettingsBlock notes{MemoryBlock::notes, {}, 0, MemoryLimits::notes};

    // Rows of both blocks that the safety screen blocks.
    int blockedCount() const;
    const MemorySettingsBlock& block(MemoryBlock which) const { return which == MemoryBlock::profile ? profile : notes; }
    bool operator==(const MemorySettingsOverview&) const = default;
};

// What the user asked the settings page to do.
struct MemoryEdit {
    enum class Case { add, replace, remove };
    Case value = Case::add;
    MemoryBlock block = MemoryBlock::profile; // add
    QString text;                             // add, replace: as typed
    QUuid id;                                 // replace, remove

    static MemoryEdit add(MemoryBlock block, QString text) { return {Case::add, block, std::move(text), {}}; }
    static MemoryEdit replace(QUuid id, QString text) { return {Case::replace, MemoryBlock::profile, std::move(text), id}; }
    static MemoryEdit remove(QUuid id) { return {Case::remove, MemoryBlock::profile, {}, id}; }
    bool operator==(const MemoryEdit&) const = default;
};

// What an edit came to, with the text the page shows.
struct MemoryEditOutcome {
    enum class Status { saved, unchanged, rejected };
    Status status = Status::unchanged;
    QString message;
    std::optional<QUuid> operationID; // the journal record of a saved edit, when it was journalled
    std::optional<QUuid> entryID;
    std::optional<MemoryRejection::Kind> rejectionKind;
    std::optional<QString> retainedText; // a refused add or replace: the text as typed

    bool isSaved() const { return status == Status::saved; }
    bool operator==(const MemoryEditOutcome&) const = default;
};

QString toRaw(MemoryEditOutcome::Status status); // "saved", "unchanged", "rejected"

struct MemoryEditUndoOutcome {
    bool isSuccess = false;
    QString message;
    bool operator==(const MemoryEditUndoOutcome&) const = default;
};

} // namespace vesk
