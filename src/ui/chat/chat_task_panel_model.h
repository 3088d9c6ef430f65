#pragma once

#include "core/execution/agent_tool_registry.h"
#include "ui/kit/keyed_row_list.h"
#include "ui/kit/navigation_router.h"

#include <QDateTime>
#include <QObject>
#include <QUuid>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vesk {

class ChatActions;

class ConversationEngine;

// The chat's task panel for the active conversation: its items in the engine's order, which are
// selected, each row's ordinal, draft title and time, status, detail, date and agent, and the two
// actions on the selection ("加入日历", "核对并派发"). Rows are maps {key, isDraft, draftID, title,
// selected, ordinal (0: none), status, detail, date, agentName}, kept under their item's key: a
// tick, an edit or a row added or taken away elsewhere changes a kept row in place, so the control
// of it that has the keyboard focus stays and keeps it. Holds no task state of its own: every
// change goes to the engine and comes back from it. Main thread.
class ChatTaskPanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The chat screen owns its task panel")
    Q_PROPERTY(vesk::KeyedRowList* rowList READ rowList CONSTANT)
    Q_PROPERTY(int itemCount READ itemCount NOTIFY changed)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed)
    Q_PROPERTY(bool canAddToCalendar READ canAddToCalendar NOTIFY changed)
    Q_PROPERTY(bool canDispatch READ canDispatch NOTIFY changed)
    Q_PROPERTY(bool hasAgentTargets READ hasAgentTargets NOTIFY changed)
    // The installed tools' display names, for the rows' pickers.
    Q_PROPERTY(QStringList agentNames READ agentNames NOTIFY changed)

public:
    ChatTaskPanelModel(ConversationEngine& engine, NavigationRouter& router, std::function<QList<AgentTarget>()> targets,
                       std::function<void()> refreshTargets, QObject* parent = nullptr);

    void setSession(std::optional<QUuid> sessionID);
    // The screen's list of installed tools changed.
    void targetsChanged() { refresh(); }

    KeyedRowList* rowList() { return &rowList_; }
    const QVariantList& rows() const { return rowList_.rows(); }
    int itemCount() const { return rowList_.count(); }
    int selectedCount() const { return selectedCount_; }
    bool canAddToCalendar() const;
    bool canDispatch() const;
    bool hasAgentTargets() const { return !targets_().isEmpty(); }
    QStringList agentNames() const;

    Q_INVOKABLE void toggleSelection(const QString& key);
    Q_INVOKABLE void setDraftTitle(const QString& draftID, const QString& title);
    // "明天 09:00" (9), "明天 14:00" (14); -1 clears the time.
    Q_INVOKABLE void setDraftTomorrow(const QString& draftID, int hour);
    Q_INVOKABLE void removeFromPanel(const QString& key);
    Q_INVOKABLE void setAgent(const QString& key, const QString& name);
    Q_INVOKABLE void addSelectedToCalendar();
    Q_INVOKABLE void prepareDispatch();
    Q_INVOKABLE void showTasks();
    Q_INVOKABLE void showCalendar();
    Q_INVOKABLE void connectTools();

    // Tomorrow at `hour`:00 in the engine's calendar: the next time that exists when a
    // daylight-saving gap skips it, the first when it occurs twice; none when there is no such time.
    std::optional<QDateTime> nextDay(int hour) const;

signals:
    void changed();

private:
    void refresh();
    std::optional<WorkItemReference> refOf(const QString& key) const;

    ConversationEngine& engine_;
    ChatActions& actions_;
    NavigationRouter& router_;
    std::function<QList<AgentTarget>()> targets_;
    std::function<void()> refreshTargets_;
    std::optional<QUuid> session_;
    KeyedRowList rowList_;
    int selectedCount_ = 0;
    bool responding_ = false;
};

} // namespace vesk
