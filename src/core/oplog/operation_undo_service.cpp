#include "core/oplog/operation_undo_service.h"

#include "core/base/log.h"
#include "core/base/uuid.h"
#include "core/config/l10n.h"

#include <algorithm>

namespace vesk {

namespace {

bool isOwnLabelledKind(const QString& kind)
{
    static const QSet<QString> kinds = {QStringLiteral("memoryEntry"), QStringLiteral("relationshipPerson"),
                                        QStringLiteral("relationshipProject"), QStringLiteral("relationshipLink"),
                                        QStringLiteral("skill")};
    return kinds.contains(kind);
}

} // namespace

QString OperationUndoService::describe(const OperationChange& change, const OperationState& state) const
{
    return OperationStateDescriber::describe(state, change.object, registry_->textMask(change.object.kind));
}

QString OperationUndoService::conflictReason(const OperationRecord& record, const OperationChange& change,
                                             const OperationState& current) const
{
    const QString label = record.effect.changes.size() < 2 && !isOwnLabelledKind(change.object.kind)
        ? P(QStringLiteral("任务"), QStringLiteral("task"))
        : OperationStateDescriber::objectLabel(change.object.kind);
    return L10n::format(QStringLiteral("%@在这一步之后又被改过（这一步之后是：%@；现在是：%@），为了不覆盖后来的修改，没有撤销"), label,
                        describe(change, change.after), describe(change, current));
}

QString OperationUndoService::shownTitle(const OperationRecord& record) const
{
    // A title was cut from the first change's text when the operation ran; when that text is
    // judged hostile now, the title is not quoted either.
    const QList<OperationChange>& changes = record.effect.changes;
    if (changes.isEmpty())
        return record.effect.title;
    const OperationChange& first = changes.first();
    const OperationTextMask mask = registry_->textMask(first.object.kind);
    const bool masked = mask && ((first.after.exists && mask(first.object, first.after))
                                 || (first.before.exists && mask(first.object, first.before)));
    if (!masked)
        return record.effect.title;
    return changes.size() == 1 ? L10n::string(QStringLiteral("已屏蔽的可疑条目"))
                               : L10n::format(QStringLiteral("已屏蔽的可疑条目等 %lld 处"), qint64(changes.size()));
}

QString OperationUndoService::beforeText(const OperationChange& change) const
{
    return change.before.exists ? describe(change, change.before) : L10n::string(QStringLiteral("操作前它还不存在，已移除"));
}

void OperationUndoRegistry::registerHandler(const QString& kind, std::shared_ptr<OperationUndoHandler> handler)
{
    handlers_.insert(kind, std::move(handler));
}

std::shared_ptr<OperationUndoHandler> OperationUndoRegistry::handler(const QString& kind) const
{
    return handlers_.value(kind);
}

void OperationUndoRegistry::installTextMask(const QString& kind, OperationTextMask mask)
{
    masks_.insert(kind, std::move(mask));
}

OperationTextMask OperationUndoRegistry::textMask(const QString& kind) const
{
    return masks_.value(kind);
}

QStringList OperationUndoRegistry::kinds() const
{
    return handlers_.keys();
}

QString OperationUndoOutcome::text() const
{
    switch (value) {
    case Case::undone:
    case Case::notFound:
        return detail;
    case Case::conflict:
        return L10n::format(QStringLiteral("「%@」未撤销：%@"), title, detail);
    case Case::alreadyUndone:
        return L10n::format(QStringLiteral("「%@」这一步已经撤销过了"), title);
    case Case::unsupported:
        return L10n::format(QStringLiteral("「%@」无法撤销：%@"), title, detail);
    case Case::failed:
        return L10n::format(QStringLiteral("「%@」撤销失败：%@"), title, detail);
    }
    return detail;
}

const QStringList& OperationUndoOutcome::composedKeys()
{
    static const QStringList keys{
        QStringLiteral("已撤销%@「%@」，已恢复到操作前：%@"),
        QStringLiteral("「%@」未撤销：%@"),
        QStringLiteral("「%@」这一步已经撤销过了"),
        QStringLiteral("「%@」无法撤销：%@"),
        QStringLiteral("「%@」撤销失败：%@"),
        QStringLiteral("%@在这一步之后又被改过（这一步之后是：%@；现在是：%@），为了不覆盖后来的修改，没有撤销"),
        QStringLiteral("这类对象（%@）暂不支持撤销"),
        // Why the restored objects were not written, inside "「%@」撤销失败：%@".
        QStringLiteral("日程保存失败：%@"),
        QStringLiteral("建议保存失败：%@"),
    };
    return keys;
}

OperationUndoService::OperationUndoService(std::shared_ptr<OperationLog> log,
                                           std::shared_ptr<OperationUndoRegistry> registry,
                                           std::function<QDateTime()> now)
    : log_(std::move(log))
    , registry_(std::move(registry))
    , now_(std::move(now))
{
}

OperationUndoAvailability OperationUndoService::availability(const OperationRecord& record) const
{
    using Case = OperationUndoAvailability::Case;
    if (record.isUndoRecord())
        return {Case::unsupported, L10n::string(QStringLiteral("撤销记录本身不能再撤销，需要的话请重新做一次这个操作"))};
    if (record.undoneAt)
        return {Case::undone, {}};
    // Change by change: an earlier conflict wins over a later kind without a handler.
    for (const OperationChange& change : record.effect.changes) {
        const std::shared_ptr<OperationUndoHandler> handler = registry_->handler(change.object.kind);
        if (!handler)
            return {Case::unsupported, L10n::format(QStringLiteral("这类对象（%@）暂不支持撤销"), change.object.kind)};
        const OperationState current = handler->currentState(change.object, change.after.fieldNames());
        if (!matches(current, change.after))
            return {Case::conflict, conflictReason(record, change, current)};
    }
    return {Case::undoable, {}};
}

OperationUndoOutcome OperationUndoService::undo(const OperationRecord& record, OperationSource source,
                                                const QString& batchID, std::optional<qint64> turn,
                                                const std::optional<QUuid>& messageID)
{
    using Outcome = OperationUndoOutcome::Case;
    const QString title = shownTitle(record);
    const OperationUndoAvailability available = availability(record);
    switch (available.value) {
    case OperationUndoAvailability::Case::conflict:
        return {Outcome::conflict, record.id, title, available.reason};
    case OperationUndoAvailability::Case::unsupported:
        return {Outcome::unsupported, record.id, title, available.reason};
    case OperationUndoAvailability::Case::undone:
        return {Outcome::alreadyUndone, record.id, title, {}};
    case OperationUndoAvailability::Case::undoable:
        break;
    }

    const QList<OperationChange>& changes = record.effect.changes;
    QList<const OperationChange*> restored;
    // Puts back what was already restored, newest first, and waits for it as the undo would have.
    // Objects that cannot be put back are named, so the user knows the undo stopped half way
    // instead of reading only the failure.
    const auto putBack = [&](QString reason) -> OperationUndoOutcome {
        QStringList stranded;
        QList<std::shared_ptr<OperationUndoHandler>> touched;
        for (auto back = restored.crbegin(); back != restored.crend(); ++back) {
            const OperationChange& done = **back;
            const std::shared_ptr<OperationUndoHandler> backHandler = registry_->handler(done.object.kind);
            if (backHandler && !touched.contains(backHandler))
                touched.append(backHandler);
            if (backHandler && backHandler->restore(done.object, done.after).isRestored())
                continue;
            stranded.append(OperationStateDescriber::objectLabel(done.object.kind) + QLatin1Char(' ') + done.object.id);
        }
        for (const std::shared_ptr<OperationUndoHandler>& handler : touched)
            (void)handler->persistRestored(); // a failure here shows where the store shows its failed writes
        if (!stranded.isEmpty()) {
            reason = L10n::format(QStringLiteral("%@；以下对象已被撤销但没能改回，撤销只完成了一部分：%@"), reason,
                                  stranded.join(P(QStringLiteral("、"), QStringLiteral(", "))));
            logLine(QStringLiteral("OperationUndo"), QStringLiteral("roll-back incomplete for ") + uuidString(record.id));
        }
        return {Outcome::failed, record.id, title, reason};
    };
    QList<std::shared_ptr<OperationUndoHandler>> handlers; // each once, in the order first used
    for (auto change = changes.crbegin(); change != changes.crend(); ++change) {
        const std::shared_ptr<OperationUndoHandler> handler = registry_->handler(change->object.kind);
        const OperationRestoreOutcome outcome =
            handler ? handler->restore(change->object, change->before)
                    : OperationRestoreOutcome::failed(
                          L10n::format(QStringLiteral("这类对象（%@）暂不支持撤销"), change->object.kind));
        if (!outcome.isRestored())
            return putBack(*outcome.failureReason);
        restored.append(&*change);
        if (!handlers.contains(handler))
            handlers.append(handler);
    }
    // The stores write in the background: the record may say undone only once what it claims is on disk.
    for (const std::shared_ptr<OperationUndoHandler>& handler : handlers) {
        const OperationRestoreOutcome written = handler->persistRestored();
        if (!written.isRestored()) {
            logLine(QStringLiteral("OperationUndo"), QStringLiteral("restored objects not written; ") + uuidString(record.id)
                                                         + QStringLiteral(" stays undoable"));
            return putBack(*written.failureReason);
        }
    }

    const QDateTime at = now_();
    log_->markUndone(record.id, at);
    OperationEffect undoEffect{QStringLiteral("undo"), title, {}};
    for (auto change = changes.crbegin(); change != changes.crend(); ++change)
        undoEffect.changes.append(OperationChange{change->object, change->after, change->before});
    try {
        log_->record(undoEffect, record.sessionID, batchID, turn, source, at, record.id, messageID);
    } catch (const std::exception& error) {
        // The objects are restored and the record marked; a missing undo record costs only history.
        logLine(QStringLiteral("OperationUndo"),
                QStringLiteral("undo record not journalled: ") + QString::fromUtf8(error.what()));
    }
    return {Outcome::undone, record.id, title, summary(record)};
}

bool OperationUndoService::matches(const OperationState& current, const OperationState& expected)
{
    if (!current.exists || !expected.exists)
        return current.exists == expected.exists;
    for (auto it = expected.fields.constBegin(); it != expected.fields.constEnd(); ++it) {
        if (!(current.fields.value(it.key()) == it.value()))
            return false;
    }
    return true;
}

QString OperationUndoService::summary(const OperationRecord& record) const
{
    const QList<OperationChange>& changes = record.effect.changes;
    QString detail;
    if (changes.size() == 1) {
        detail = beforeText(changes.first());
    } else if (changes.size() > 1) {
        QStringList parts;
        for (auto change = changes.crbegin(); change != changes.crend(); ++change)
            parts.append(L10n::format(QStringLiteral("%@：%@"), OperationStateDescriber::objectLabel(change->object.kind),
                                      beforeText(*change)));
        detail = parts.join(L10n::listSeparator());
    }
    return L10n::format(QStringLiteral("已撤销%@「%@」，已恢复到操作前：%@"), OperationKind(record.effect.kind).displayName(),
                        shownTitle(record), detail);
}

} // namespace vesk
