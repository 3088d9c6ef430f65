#pragma once

#include "ui/kit/navigation_router.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace vesk {

class RecordingManager;
class SettingsStore;

// The strip at the bottom of the sidebar: who uses Vesk (an initial with the recording dot), the
// button that starts and stops observing, and the menu with the work profile, the preferences and,
// with an account session, the sign-out.
// Owns no state: it follows the recording manager and the settings; its actions go to the
// application state through `Actions`. Main thread; what it follows must outlive it.
class SidebarAccountPanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The dashboard creates its account panel")
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY changed)
    // Whether observing can start as far as the account and the disk are concerned (the idle
    // symbol's colour).
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY changed)
    // The record button's tooltip and accessible name (string-table keys).
    Q_PROPERTY(QString recordHelp READ recordHelp NOTIFY changed)
    Q_PROPERTY(QString recordAccessibleName READ recordAccessibleName NOTIFY changed)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    // The name shown (the work profile's, else "Vesk 用户"), and its first character.
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString initial READ initial NOTIFY changed)
    // An account session exists, so the menu offers to sign out.
    Q_PROPERTY(bool canSignOut READ canSignOut NOTIFY changed)
    // The account centre the menu opens ("登录 / 注册" signed out, "绑定登录方式" with a session);
    // null without an account service, and then the menu has neither row.
    Q_PROPERTY(QObject* accountCenter READ accountCenter NOTIFY accountCenterChanged)

public:
    struct Actions {
        // The manual start; `started` runs once the recording has begun (not for a refused start).
        std::function<void(std::function<void()> started)> startRecording;
        std::function<void()> stopRecording;   // the stop with analysis
        // No account session while one is needed (never in the test modes).
        std::function<bool()> needsSignIn;
        // Product events; ProductTelemetry::track when empty.
        std::function<void(const QString& event, const QMap<QString, QString>& properties)> track;
        // Whether an account session exists, and the sign-out of it.
        std::function<bool()> hasSession;
        std::function<void()> signOut;
        // The signed-in account's name (shown instead of the work profile's while a session exists).
        std::function<QString()> accountName = {};
    };

    SidebarAccountPanelModel(RecordingManager& recording, SettingsStore& settings, NavigationRouter& router,
                             Actions actions, QObject* parent = nullptr);

    bool isRecording() const { return state_.isRecording; }
    bool isEnabled() const { return state_.signedIn && !state_.diskFull; }
    QString recordHelp() const;
    QString recordAccessibleName() const;
    bool signedIn() const { return state_.signedIn; }
    QString name() const { return state_.name; }
    QString initial() const;
    bool canSignOut() const { return state_.hasSession; }
    QObject* accountCenter() const { return accountCenter_; }
    void setAccountCenter(QObject* center);

    // The record button: without an account the menu opens (it offers sign-in); otherwise starts
    // (recording "observation_started" once the recording has begun, so a refused start counts
    // nothing) or stops with analysis.
    Q_INVOKABLE void toggleObservation();
    Q_INVOKABLE void openWorkspace();
    Q_INVOKABLE void openSettings();
    // The confirmed sign-out: the application state signs out (the panel follows the account).
    Q_INVOKABLE void signOut();
    // Reads everything again (the account may have changed); notifies only on a change.
    Q_INVOKABLE void refresh();

signals:
    void changed();
    // The account menu is to open.
    void menuRequested();
    void accountCenterChanged();

private:
    struct State {
        bool isRecording = false;
        bool signedIn = true;
        bool diskFull = false;
        bool hasSession = false;
        QString name;
        bool operator==(const State&) const = default;
    };
    State read() const;

    QPointer<RecordingManager> recording_;
    QPointer<SettingsStore> settings_;
    QPointer<NavigationRouter> router_;
    Actions actions_;
    State state_;
    QPointer<QObject> accountCenter_;
};

} // namespace vesk
