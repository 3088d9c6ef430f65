#pragma once

#include <QDateTime>
#include <QString>

namespace vesk {

// How the last DingTalk calendar sync of this process went. Equal when case and payload are equal.
struct DingTalkCalendarSyncStatus {
    enum class Kind { idle, syncing, lastSynced, error };

    Kind kind = Kind::idle;
    QDateTime date;  // lastSynced
    int count = 0;   // lastSynced: plan items merged
    QString message; // error: shown as it is

    static DingTalkCalendarSyncStatus idle() { return {}; }
    static DingTalkCalendarSyncStatus syncing() { return {Kind::syncing, {}, 0, {}}; }
    static DingTalkCalendarSyncStatus lastSynced(const QDateTime& date, int count) { return {Kind::lastSynced, date, count, {}}; }
    static DingTalkCalendarSyncStatus error(const QString& message) { return {Kind::error, {}, 0, message}; }

    bool operator==(const DingTalkCalendarSyncStatus&) const = default;
};

// How the last WeChat inbox poll went. Equal when case and payload are equal.
struct WeChatInboxStatus {
    enum class Kind { idle, lastChecked, error };

    Kind kind = Kind::idle;
    QDateTime date;  // lastChecked
    int added = 0;   // lastChecked: tasks created from new messages
    QString message; // error: shown as it is

    static WeChatInboxStatus idle() { return {}; }
    static WeChatInboxStatus lastChecked(const QDateTime& date, int added) { return {Kind::lastChecked, date, added, {}}; }
    static WeChatInboxStatus error(const QString& message) { return {Kind::error, {}, 0, message}; }

    bool operator==(const WeChatInboxStatus&) const = default;
};

} // namespace vesk
