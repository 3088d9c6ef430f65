#pragma once

#include "core/connectors/connector_statuses.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vesk {

class ConnectorHub;
class SettingsStore;

// The DingTalk sheet: the calendar address as typed, saved exactly as typed, and one sync at once;
// the sheet asks to close when that sync succeeds. It follows the hub's calendar status live, the
// sync of the start-up included. Main thread; settings and hub must outlive it.
class DingTalkSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The connectors page creates its sheets")
    Q_PROPERTY(QString urlText READ urlText WRITE setUrlText NOTIFY urlTextChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY stateChanged)
    Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY stateChanged)
    // "synced", "error" or "" (no status row).
    Q_PROPERTY(QString statusKind READ statusKind NOTIFY stateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)

public:
    DingTalkSheetModel(SettingsStore& settings, ConnectorHub& hub, QObject* parent = nullptr);

    QString urlText() const { return urlText_; }
    void setUrlText(const QString& text);
    bool canSave() const;
    bool isSyncing() const;
    QString statusKind() const;
    QString statusText() const;

    // When the sheet is shown: the saved address, unchanged.
    Q_INVOKABLE void load();
    // "保存并同步": stores the address as typed and runs one sync; closes on success.
    Q_INVOKABLE void saveAndSync();

signals:
    void urlTextChanged();
    void stateChanged();
    void closeRequested();

private:
    SettingsStore& settings_;
    ConnectorHub& hub_;
    QString urlText_;
};

// The WeChat sheet: relay address, pull token and the automatic-fetch switch as typed; "保存并测试"
// saves them (address trimmed without trailing slashes, token trimmed), runs one poll and then
// restarts the polling. Main thread; settings and hub must outlive it.
class WeChatSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The connectors page creates its sheets")
    Q_PROPERTY(QString endpointText READ endpointText WRITE setEndpointText NOTIFY fieldsChanged)
    Q_PROPERTY(QString tokenText READ tokenText WRITE setTokenText NOTIFY fieldsChanged)
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setIsEnabled NOTIFY fieldsChanged)
    Q_PROPERTY(bool isTesting READ isTesting NOTIFY stateChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY stateChanged)
    // "checked", "error" or "" (no status row).
    Q_PROPERTY(QString statusKind READ statusKind NOTIFY stateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)

public:
    WeChatSheetModel(SettingsStore& settings, ConnectorHub& hub, QObject* parent = nullptr);

    QString endpointText() const { return endpointText_; }
    void setEndpointText(const QString& text);
    QString tokenText() const { return tokenText_; }
    void setTokenText(const QString& text);
    bool isEnabled() const { return isEnabled_; }
    void setIsEnabled(bool enabled);
    bool isTesting() const { return isTesting_; }
    bool canSave() const;
    QString statusKind() const;
    QString statusText() const;

    Q_INVOKABLE void load();
    Q_INVOKABLE void saveAndTest();

signals:
    void fieldsChanged();
    void stateChanged();

private:
    void setTesting(bool testing);

    SettingsStore& settings_;
    ConnectorHub& hub_;
    QString endpointText_;
    QString tokenText_;
    bool isEnabled_ = false;
    bool isTesting_ = false;
};

} // namespace vesk
