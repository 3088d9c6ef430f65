// The plan home's older suggestions: the sunk and archived rows with their age, and restoring,
// archiving or ignoring one.
#include "ui/plan/plan_home_model.h"

#include "core/sessions/session_store.h"
#include "core/timeline/timeline_store.h"

namespace vesk {

void PlanHomeModel::setShowStaleSuggestions(bool show)
{
    if (show == showStaleSuggestions_)
        return;
    showStaleSuggestions_ = show;
    sunkRows_.reset();
    archivedRows_.reset();
    emit sheetsChanged();
    if (show)
        emit staleChanged();
}

void PlanHomeModel::setShowHistoryOrganizer(bool show)
{
    if (show == showHistoryOrganizer_)
        return;
    showHistoryOrganizer_ = show;
    emit sheetsChanged();
}

void PlanHomeModel::openHistoryOrganizer()
{
    historyOrganizer_->scan();
    setShowHistoryOrganizer(true);
}

QString PlanHomeModel::pendingAgeText(const PendingAction& action) const
{
    const std::optional<QDateTime> since = action.createdAt ? action.createdAt : action.lastActivityAt;
    if (!since)
        return L10n::string(QStringLiteral("时间未知"));
    const QTimeZone& zone = deps_.timeline->timeZone();
    const QDateTime from = since->toTimeZone(zone);
    const QDateTime to = now().toTimeZone(zone);
    qint64 days = from.date().daysTo(to.date());
    if (days > 0 && from.time() > to.time())
        --days;
    if (days >= 1)
        return L10n::format(QStringLiteral("%lld 天前"), days);
    // "今天" is also written as it is elsewhere (the report's day labels), so it has no entry of
    // its own in the string table.
    return P(QStringLiteral("今天"), QStringLiteral("Today"));
}

QVariantMap PlanHomeModel::staleRow(const PendingAction& action, bool canRestore) const
{
    const QString age = pendingAgeText(action);
    QString subtitle;
    if (!canRestore)
        subtitle = L10n::format(QStringLiteral("%@ · 已沉底"), age);
    else if (action.archivedAt)
        subtitle = L10n::format(QStringLiteral("%@ · 手动归档"), age);
    else
        subtitle = L10n::format(QStringLiteral("%@ · 按时间归档"), age);
    return {{QStringLiteral("id"), action.id}, {QStringLiteral("title"), action.title},
            {QStringLiteral("subtitle"), subtitle}, {QStringLiteral("canRestore"), canRestore}};
}

QVariantList PlanHomeModel::sunkSuggestions() const
{
    if (!showStaleSuggestions_)
        return {};
    if (!sunkRows_) {
        QVariantList rows;
        for (const PendingAction& action : deps_.sessions->sunkPendingSuggestions())
            rows.append(staleRow(action, false));
        sunkRows_ = std::move(rows);
    }
    return *sunkRows_;
}

QVariantList PlanHomeModel::archivedSuggestions() const
{
    if (!showStaleSuggestions_)
        return {};
    if (!archivedRows_) {
        QVariantList rows;
        for (const PendingAction& action : deps_.sessions->archivedPendingSuggestions())
            rows.append(staleRow(action, true));
        archivedRows_ = std::move(rows);
    }
    return *archivedRows_;
}

std::optional<PendingAction> PlanHomeModel::staleAction(const QString& id) const
{
    for (const auto& list : {deps_.sessions->sunkPendingSuggestions(), deps_.sessions->archivedPendingSuggestions()}) {
        for (const PendingAction& action : list) {
            if (action.id == id)
                return action;
        }
    }
    return std::nullopt;
}

void PlanHomeModel::restoreArchived(const QString& id)
{
    deps_.sessions->restoreArchivedSuggestion(id);
    refreshInbox();
}

void PlanHomeModel::archiveSuggestion(const QString& id)
{
    deps_.sessions->archiveSuggestion(id);
    refreshInbox();
}

void PlanHomeModel::ignoreStale(const QString& id)
{
    if (const std::optional<PendingAction> action = staleAction(id))
        skip(*action);
}

} // namespace vesk
