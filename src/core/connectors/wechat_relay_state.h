#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

class Preferences;

// What the WeChat inbox relay remembers between launches: the relayed messages that already became
// tasks, oldest first, at most the latest 300, kept in the preferences store under
// "vesk_wechat_handled_msg_ids" as a list of texts. A stored value that is not a list of texts
// reads as empty. The relay's address, token and switch are settings (SettingsStore).
//
// Main thread only; the preferences store must outlive it.
class WeChatRelayState final : public QObject {
    Q_OBJECT

public:
    // The most relayed WeChat messages remembered as handled.
    static constexpr int weChatHandledMessageLimit = 300;

    // Reads the stored list; null takes VeskConfig::preferences().
    explicit WeChatRelayState(Preferences* preferences = nullptr, QObject* parent = nullptr);

    QStringList weChatHandledMessageIds() const { return weChatHandledMessageIds_; }
    // Assigning never saves.
    void setWeChatHandledMessageIds(const QStringList& value);
    // Remembers that a relayed message became a task (dropping the oldest beyond the limit) and
    // saves; an id already remembered changes nothing. When the list cannot be saved (a full disk:
    // the message would become a task again at the next start) nothing is remembered and the
    // reason is returned.
    std::optional<QString> markWeChatMessageHandled(const QString& id);

signals:
    void weChatHandledMessageIdsChanged();

private:
    Preferences& preferences_;
    QStringList weChatHandledMessageIds_;
};

} // namespace vesk
