#include "core/inbox/inbox_item_check.h"

#include <QHashFunctions>
#include <QRandomGenerator>

#include <algorithm>

namespace vesk {

InboxItemCheck::InboxItemCheck()
    : seeds_{size_t(QRandomGenerator::system()->generate64()) | 1, size_t(QRandomGenerator::system()->generate64()) | 1}
    , bytes_(4096)
{
}

InboxItemCheck::Value InboxItemCheck::operator()(const PendingActionsSnapshotItem& item)
{
    static_assert(sizeof(PendingActionsSnapshotItem) == 568, "a field was added to PendingActionsSnapshotItem: put it in the check too");
    size_ = 0;
    text(item.id);
    text(item.title);
    text(item.actionType);
    number(item.priority);
    text(item.sourceTaskName);
    text(item.relatedApp);
    text(item.detail);
    text(item.deliverable);
    number(item.confidence);
    text(item.projectID);
    text(item.recipientName);
    text(item.recipientReason);
    list(item.acceptanceCriteria);
    list(item.confirmationNotes);
    text(item.status);
    number(qint8(item.userEdited ? 1 + int(*item.userEdited) : 0));
    date(item.createdAt);
    date(item.lastActivityAt);
    date(item.archivedAt);
    text(item.resolvedBy);
    date(item.suspectedCompleteAt);
    text(item.suspectedCompleteEvidence);
    text(item.groupID);
    return {qHashBits(bytes_.data(), size_, seeds_[0]), qHashBits(bytes_.data(), size_, seeds_[1])};
}

void InboxItemCheck::grow(size_t size)
{
    bytes_.resize(std::max(2 * bytes_.size(), size));
}

void InboxItemCheck::text(const QString& value)
{
    number(qint64(value.size()));
    put(value.constData(), size_t(value.size()) * sizeof(QChar));
}

void InboxItemCheck::text(const std::optional<QString>& value)
{
    number(qint8(value.has_value()));
    if (value)
        text(*value);
}

void InboxItemCheck::list(const std::optional<QStringList>& value)
{
    number(qint64(value ? value->size() : -1));
    if (value) {
        for (const QString& element : *value)
            text(element);
    }
}

void InboxItemCheck::date(const std::optional<QDateTime>& value)
{
    number(qint8(value ? 1 + int(value->isValid()) : 0));
    if (value && value->isValid())
        number(value->toMSecsSinceEpoch());
}

} // namespace vesk
