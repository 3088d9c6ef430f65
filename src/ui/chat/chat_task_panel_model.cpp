#include "ui/chat/chat_task_panel_model.h"

#include "core/chat_actions/local_reply_path.h"
#include "core/chat_actions/chat_actions.h"
#include "core/chat_actions/chat_dispatch_review.h"
#include "core/chat_actions/chat_scheduling.h"
#include "core/config/l10n.h"
#include "core/engine/conversation_engine.h"

#include <QTimeZone>

#include <utility>

namespace vesk {

ChatTaskPanelModel::ChatTaskPanelModel(ConversationEngine& engine, NavigationRouter& router,
                                       std::function<QList<AgentTarget>()> targets, std::function<void()> refreshTargets,
                                       QObject* parent)
    : QObject(parent)
    , engine_(engine)
    , actions_(ChatActions::attach(engine))
    , router_(router)
    , targets_(std::move(targets))
    , refreshTargets_(std::move(refreshTargets))
{
    for (auto signal : {&ConversationTaskBoard::panelStatesChanged, &ConversationTaskBoard::draftsChanged})
        connect(&engine_.taskBoard(), signal, this, &ChatTaskPanelModel::refresh);
    connect(&engine_.sessionStore(), &ConversationSessionStore::sessionsChanged, this, &ChatTaskPanelModel::refresh);
    for (auto signal : {&LiveTurnProgress::inFlightBySessionChanged, &LiveTurnProgress::optimisticIdleSessionsChanged})
        connect(&engine_.progress(), signal, this, &ChatTaskPanelModel::refresh);
}

void ChatTaskPanelModel::setSession(std::optional<QUuid> sessionID)
{
    session_ = sessionID;
    refresh();
}

void ChatTaskPanelModel::refresh()
{
    QStringList keys;
    QVariantList rows;
    int selected = 0;
    bool responding = false;
    if (session_) {
        const QUuid sessionID = *session_;
        const ConversationPanelState panel = engine_.taskBoard().panelStates().value(sessionID);
        const bool hasPanel = engine_.taskBoard().panelStates().contains(sessionID);
        const QList<WorkItemReference> ordinals = panel.ordinalRefs.value_or(panel.refs);
        const QList<AgentTarget> targets = targets_();
        const QString firstTool = targets.isEmpty() ? QString() : AgentToolRegistry::adapter(targets.first()).descriptor().displayName;
        for (const WorkContextItem& item : engine_.taskBoard().panelItems(sessionID)) {
            const QString key = ConversationPanelState::key(item.ref);
            std::optional<QUuid> draftID;
            if (item.ref.source == WorkItemReference::Source::sessionDraft) {
                const QUuid id = QUuid::fromString(item.ref.id);
                if (!id.isNull())
                    draftID = id;
            }
            const auto draft = draftID ? engine_.taskBoard().drafts().constFind(*draftID) : engine_.taskBoard().drafts().constEnd();
            const bool hasDraft = draftID && draft != engine_.taskBoard().drafts().constEnd();
            QString agent = panel.agentNames.value(key);
            if (agent.isEmpty() && hasDraft)
                agent = draft->agentName.value_or(QString());
            if (agent.isEmpty())
                agent = firstTool;
            const qsizetype ordinal = hasPanel ? ordinals.indexOf(item.ref) : -1;
            keys.append(key);
            rows.append(QVariantMap{
                {QStringLiteral("key"), key},
                {QStringLiteral("isDraft"), draftID.has_value()},
                {QStringLiteral("draftID"), draftID ? draftID->toString(QUuid::WithoutBraces).toUpper() : QString()},
                {QStringLiteral("title"), hasDraft ? draft->title : item.title},
                {QStringLiteral("selected"), hasPanel && panel.selectedKeys.contains(key)},
                {QStringLiteral("ordinal"), int(ordinal + 1)},
                {QStringLiteral("status"), item.isScheduled ? L10n::string(QStringLiteral("已有日程 · 可以继续派发"))
                                                             : L10n::string(item.statusText)},
                {QStringLiteral("detail"), item.detail.value_or(QString())},
                {QStringLiteral("date"), item.date ? item.date->toTimeZone(QTimeZone::systemTimeZone()).toString(QStringLiteral("M/d HH:mm"))
                                                   : QString()},
                {QStringLiteral("agentName"), agent},
            });
        }
        selected = int(engine_.taskBoard().selectedPanelRefs(sessionID).size());
        responding = engine_.progress().isResponding(sessionID);
    }
    rowList_.setRows(keys, rows);
    selectedCount_ = selected;
    responding_ = responding;
    emit changed();
}

bool ChatTaskPanelModel::canAddToCalendar() const
{
    return selectedCount_ > 0 && !responding_;
}

bool ChatTaskPanelModel::canDispatch() const
{
    return canAddToCalendar() && hasAgentTargets();
}

QStringList ChatTaskPanelModel::agentNames() const
{
    QStringList names;
    for (const AgentTarget target : targets_())
        names.append(AgentToolRegistry::adapter(target).descriptor().displayName);
    return names;
}

std::optional<WorkItemReference> ChatTaskPanelModel::refOf(const QString& key) const
{
    if (!session_)
        return std::nullopt;
    for (const WorkItemReference& ref : engine_.taskBoard().panelStates().value(*session_).refs) {
        if (ConversationPanelState::key(ref) == key)
            return ref;
    }
    return std::nullopt;
}

void ChatTaskPanelModel::toggleSelection(const QString& key)
{
    if (session_)
        engine_.taskBoard().togglePanelSelection(key, *session_);
}

void ChatTaskPanelModel::setDraftTitle(const QString& draftID, const QString& title)
{
    const QUuid id = QUuid::fromString(draftID);
    if (!id.isNull())
        engine_.taskBoard().setDraftTitle(id, title);
}

std::optional<QDateTime> ChatTaskPanelModel::nextDay(int hour) const
{
    const LocalReplyPath& local = LocalReplyPath::attach(engine_);
    const QDateTime tomorrow = engine_.now().toTimeZone(local.timeZone()).addDays(1);
    if (!tomorrow.isValid())
        return std::nullopt;
    return local.timeOfDayOn(tomorrow.date(), hour, 0);
}

void ChatTaskPanelModel::setDraftTomorrow(const QString& draftID, int hour)
{
    const QUuid id = QUuid::fromString(draftID);
    if (id.isNull())
        return;
    // Without such a time the draft's time is cleared, as "清除草案时间" does.
    engine_.taskBoard().setDraftTime(id, hour < 0 ? std::nullopt : nextDay(hour));
}

void ChatTaskPanelModel::removeFromPanel(const QString& key)
{
    if (const std::optional<WorkItemReference> ref = refOf(key))
        engine_.taskBoard().completePanelItems(*session_, {*ref}, {});
}

void ChatTaskPanelModel::setAgent(const QString& key, const QString& name)
{
    if (const std::optional<WorkItemReference> ref = refOf(key))
        engine_.taskBoard().setPanelAgent(*ref, name, *session_);
}

void ChatTaskPanelModel::addSelectedToCalendar()
{
    if (session_ && canAddToCalendar())
        actions_.scheduling().addSelectedToSchedule(*session_, QStringLiteral("加入日历"));
}

void ChatTaskPanelModel::prepareDispatch()
{
    if (!session_)
        return;
    // The tools are read again first, so the footer's hint and the rows' pickers follow at once.
    if (refreshTargets_)
        refreshTargets_();
    refresh();
    actions_.dispatchReview().prepareDispatch(*session_, std::nullopt, std::nullopt);
}

void ChatTaskPanelModel::showTasks()
{
    router_.navigate(NavigationRouter::Page::tasks);
}

void ChatTaskPanelModel::showCalendar()
{
    router_.navigate(NavigationRouter::Page::calendar);
}

void ChatTaskPanelModel::connectTools()
{
    router_.navigate(NavigationRouter::Page::connectors);
}

} // namespace vesk
