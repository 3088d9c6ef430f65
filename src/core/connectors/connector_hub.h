#pragma once

#include "core/connectors/connector_statuses.h"

#include <QCoro/QCoroTask>
#include <QObject>

namespace vesk {

// What the connector screens ask of the application: the two connector statuses with their change
// signals, one calendar sync, one inbox poll and the restart of the inbox polling. The application
// state implements it; screens hold it without seeing the application. Main thread.
class ConnectorHub : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual DingTalkCalendarSyncStatus dingTalkCalendarStatus() const = 0;
    virtual WeChatInboxStatus weChatInboxStatus() const = 0;

    // One sync of the saved calendar address; the outcome shows in the status. Never throws.
    virtual QCoro::Task<void> syncDingTalkCalendar() = 0;
    // One pull, plan items from new messages, acknowledgement; returns the items created. Never throws.
    virtual QCoro::Task<int> pollWeChatInboxOnce() = 0;
    // Stops the running polling and starts it anew when it is switched on and configured;
    // otherwise the inbox status becomes idle.
    virtual void startWeChatInboxPollingIfNeeded() = 0;

signals:
    // Emitted only when the value changed.
    void dingTalkCalendarStatusChanged();
    void weChatInboxStatusChanged();
};

} // namespace vesk
