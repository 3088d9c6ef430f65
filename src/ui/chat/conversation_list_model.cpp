#include "ui/chat/conversation_list_model.h"

#include "core/base/day_change_notifier.h"
#include "core/base/preferences.h"
#include "core/config/l10n.h"
#include "core/config/vesk_language.h"
#include "core/engine/conversation_session_store.h"
#include "core/engine/live_turn_progress.h"
#include "ui/chat/chat_text.h"

#include <QTimeZone>

#include <utility>

namespace vesk {


ConversationListModel::ConversationListModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , deps_(std::move(dependencies))
{
    pinnedModel_ = new ChatRowsModel(this);
    recentModel_ = new ChatRowsModel(this);
    shownModel_ = new ChatRowsModel(this);
    for (auto signal : {&ConversationSessionStore::sessionsChanged, &ConversationSessionStore::activeSessionIDChanged})
        connect(deps_.sessions, signal, this, &ConversationListModel::refresh);
    for (auto signal : {&LiveTurnProgress::inFlightBySessionChanged, &LiveTurnProgress::turnStepsBySessionChanged})
        connect(deps_.progress, signal, this, &ConversationListModel::refresh);
    connect(deps_.router, &NavigationRouter::selectedPageChanged, this, &ConversationListModel::refresh);
    if (deps_.dayChange)
        connect(deps_.dayChange, &DayChangeNotifier::dayChanged, this, &ConversationListModel::refresh);
    refresh();
}

ConversationListModel::~ConversationListModel()
{
    delete renameSheet_.data();
}

void ConversationListModel::refresh()
{
    const ConversationSessionStore& store = *deps_.sessions;
    const LiveTurnProgress& progress = *deps_.progress;
    const QDateTime now = deps_.clock->now();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const bool onChats = deps_.router->selectedPage() == NavigationRouter::Page::chats;
    const std::optional<QUuid> active = store.activeSessionID();

    const QDate today = now.toTimeZone(zone).date();
    const QByteArray zoneID = zone.id();
    const int language = int(VeskLanguage::current().value());

    QVariantList pinned;
    QVariantList recent;
    QVariantList pinnedShown;
    QVariantList recentShown;
    QHash<QUuid, Row> rows;
    rows.reserve(rows_.size());
    for (const ConversationSession& session : store.orderedSessions()) {
        const bool running = progress.isResponding(session.id);
        RowInputs inputs{session.title,
                         ChatText::fullTitle(session),
                         session.isPinned(),
                         session.isUnread(),
                         int(session.draftTaskIDs.size()),
                         running,
                         onChats && active == session.id,
                         session.updatedAt,
                         running ? progress.turnSteps(session.id) : QList<TurnActivityStep>(),
                         today,
                         zoneID,
                         language};
        Row row;
        if (const auto kept = rows_.constFind(session.id); kept != rows_.constEnd() && kept->inputs == inputs) {
            row = *kept;
        } else {
            row.row = QVariantMap{
                {QStringLiteral("id"), ChatText::idText(session.id)},
                {QStringLiteral("title"), session.title},
                {QStringLiteral("pinned"), inputs.pinned},
                {QStringLiteral("unread"), inputs.unread},
                {QStringLiteral("drafts"), inputs.drafts},
                {QStringLiteral("running"), running},
                {QStringLiteral("selected"), inputs.selected},
                {QStringLiteral("time"), ChatText::relativeTime(session.updatedAt, now, zone)},
                {QStringLiteral("tooltip"), ChatText::rowTooltip(session, running, inputs.steps, now, zone)},
                {QStringLiteral("accessibilityLabel"), ChatText::rowAccessibilityLabel(session, running)},
                // A title cut from the first message reads whole as the row's description, as its
                // tip shows it: two cut titles alike are told apart by ear too.
                {QStringLiteral("accessibilityDescription"), inputs.fullTitle != session.title ? inputs.fullTitle : QString()},
            };
            const QString section = inputs.pinned ? QStringLiteral("pinned") : QStringLiteral("recent");
            row.shown = row.row;
            row.shown.insert(QStringLiteral("kind"), QStringLiteral("row"));
            row.shown.insert(QStringLiteral("section"), section);
            row.inputs = std::move(inputs);
        }
        (row.inputs.pinned ? pinned : recent).append(row.row);
        (row.inputs.pinned ? pinnedShown : recentShown).append(row.shown);
        rows.insert(session.id, std::move(row));
    }
    rows_ = std::move(rows);
    pinnedShown_ = std::move(pinnedShown);
    recentShown_ = std::move(recentShown);
    QVariantList archived;
    QStringList archivedIDs;
    for (const ConversationSession& session : store.archivedSessions()) {
        archivedIDs.append(ChatText::idText(session.id));
        archived.append(QVariantMap{{QStringLiteral("id"), archivedIDs.constLast()},
                                    {QStringLiteral("title"), session.title},
                                    {QStringLiteral("archivedText"), archivedDateText(session.archivedAt)}});
    }
    const bool newActive = onChats && !active;
    if (pinned == pinned_ && recent == recent_ && archived == archived_ && newActive == newConversationActive_)
        return;
    pinned_ = std::move(pinned);
    recent_ = std::move(recent);
    pinnedModel_->setRows(pinned_);
    recentModel_->setRows(recent_);
    archived_ = std::move(archived);
    archivedList_.setRows(archivedIDs, archived_);
    newConversationActive_ = newActive;
    refreshShown();
    emit rowsChanged();
}

void ConversationListModel::refreshShown()
{
    QVariantList shown;
    const auto section = [&shown](const QString& name, const QVariantList& rows, bool expanded) {
        if (rows.isEmpty())
            return;
        shown.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("header")},
                                 {QStringLiteral("id"), QLatin1Char('#') + name},
                                 {QStringLiteral("section"), name},
                                 {QStringLiteral("expanded"), expanded}});
        if (!expanded)
            return;
        shown.append(rows);
    };
    section(QStringLiteral("pinned"), pinnedShown_, pinnedExpanded());
    section(QStringLiteral("recent"), recentShown_, recentExpanded());
    shownModel_->setRows(shown);
}

QString ConversationListModel::archivedDateText(const std::optional<QDateTime>& date)
{
    if (!date)
        return L10n::string(QStringLiteral("未知时间"));
    return date->toTimeZone(QTimeZone::systemTimeZone()).toString(QStringLiteral("M/d HH:mm"));
}

bool ConversationListModel::pinnedExpanded() const
{
    return deps_.preferences->boolValue(pinnedExpandedKey).value_or(true);
}

bool ConversationListModel::recentExpanded() const
{
    return deps_.preferences->boolValue(recentExpandedKey).value_or(true);
}

void ConversationListModel::setPinnedExpanded(bool expanded)
{
    if (expanded == pinnedExpanded())
        return;
    deps_.preferences->setBool(pinnedExpandedKey, expanded);
    refreshShown();
    emit foldsChanged();
}

void ConversationListModel::setRecentExpanded(bool expanded)
{
    if (expanded == recentExpanded())
        return;
    deps_.preferences->setBool(recentExpandedKey, expanded);
    refreshShown();
    emit foldsChanged();
}

void ConversationListModel::setShowingArchived(bool showing)
{
    if (showing == showingArchived_)
        return;
    showingArchived_ = showing;
    emit showingArchivedChanged();
}

std::optional<QUuid> ConversationListModel::idOf(const QString& text) const
{
    const QUuid id = QUuid::fromString(text);
    if (id.isNull())
        return std::nullopt;
    return id;
}

QVariantMap ConversationListModel::target(const QString& id) const
{
    const std::optional<QUuid> uuid = idOf(id);
    if (!uuid)
        return {};
    const std::optional<ConversationSession> session = deps_.sessions->session(*uuid);
    if (!session)
        return {};
    return {{QStringLiteral("id"), ChatText::idText(session->id)}, {QStringLiteral("title"), session->title}};
}

void ConversationListModel::newConversation()
{
    deps_.sessions->clearActive();
    deps_.router->navigate(NavigationRouter::Page::chats);
    emit newConversationStarted();
}

void ConversationListModel::open(const QString& id)
{
    if (const std::optional<QUuid> uuid = idOf(id)) {
        deps_.sessions->select(*uuid);
        deps_.router->navigate(NavigationRouter::Page::chats);
    }
}

void ConversationListModel::setPinned(const QString& id, bool pinned)
{
    if (const std::optional<QUuid> uuid = idOf(id))
        deps_.sessions->setSessionPinned(*uuid, pinned);
}

void ConversationListModel::markUnread(const QString& id)
{
    if (const std::optional<QUuid> uuid = idOf(id))
        deps_.sessions->markSessionUnread(*uuid);
}

void ConversationListModel::copyIdentifier(const QString& id)
{
    if (const std::optional<QUuid> uuid = idOf(id); uuid && deps_.copyText)
        deps_.copyText(ChatText::idText(*uuid));
}

void ConversationListModel::requestRename(const QString& id)
{
    const std::optional<QUuid> uuid = idOf(id);
    const std::optional<ConversationSession> session = uuid ? deps_.sessions->session(*uuid) : std::nullopt;
    if (!session)
        return;
    closeRename();
    const QPointer<ConversationSessionStore> sessions(deps_.sessions);
    const QUuid sessionID = session->id;
    renameSheet_ = new RenameConversationModel(
        session->title,
        [sessions, sessionID](const QString& text) { return sessions && sessions->renameSession(sessionID, text); },
        [this] { closeRename(); }, this);
    emit renameSheetChanged();
}

void ConversationListModel::closeRename()
{
    if (!renameSheet_)
        return;
    // The sheet's views may still read it while they go.
    renameSheet_->deleteLater();
    renameSheet_.clear();
    emit renameSheetChanged();
}

void ConversationListModel::requestArchive(const QString& id)
{
    pendingArchive_ = target(id);
    pendingDelete_.clear();
    emit pendingChanged();
}

void ConversationListModel::confirmArchive()
{
    const QVariantMap pending = std::exchange(pendingArchive_, {});
    emit pendingChanged();
    if (const std::optional<QUuid> uuid = idOf(pending.value(QStringLiteral("id")).toString()))
        deps_.sessions->archiveSession(*uuid);
}

void ConversationListModel::requestDelete(const QString& id)
{
    pendingDelete_ = target(id);
    pendingArchive_.clear();
    emit pendingChanged();
}

void ConversationListModel::confirmDelete()
{
    const QVariantMap pending = std::exchange(pendingDelete_, {});
    emit pendingChanged();
    if (const std::optional<QUuid> uuid = idOf(pending.value(QStringLiteral("id")).toString()))
        deps_.sessions->deleteSession(*uuid);
}

void ConversationListModel::cancelConfirmation()
{
    if (pendingArchive_.isEmpty() && pendingDelete_.isEmpty())
        return;
    pendingArchive_.clear();
    pendingDelete_.clear();
    emit pendingChanged();
}

void ConversationListModel::restore(const QString& id)
{
    if (const std::optional<QUuid> uuid = idOf(id))
        deps_.sessions->unarchiveSession(*uuid);
}

} // namespace vesk
