#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace vesk {

class CloudSyncStore;

// The privacy page's sign-in sync card: the account's upload switch and, below it, the account in
// one of three forms (no account service, signed in with the sync row, signed out with the sign-in
// buttons). It follows the cloud account store; its only state of its own is the line that tells
// the user a sync was switched off while it ran. Main thread; the store must outlive it.
class SyncCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings create the sync card")
    Q_PROPERTY(bool isConfigured READ isConfigured CONSTANT)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(bool syncEnabled READ syncEnabled NOTIFY changed)
    Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY changed)
    // The account row: the account's label, a failure's message (both as written), or the state's
    // fixed text (a string-table key, looked up by the view): see accountTextIsKey.
    Q_PROPERTY(QString accountText READ accountText NOTIFY changed)
    Q_PROPERTY(bool accountTextIsKey READ accountTextIsKey NOTIFY changed)
    // Why the last sync failed (as written); empty when it did not.
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY changed)
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY changed)
    // The last sync's time in the running language; empty before the first.
    Q_PROPERTY(QString lastSyncText READ lastSyncText NOTIFY changed)
    // Set when the user switched sync off: what happens to a run in progress (a string-table key).
    Q_PROPERTY(QString stopNotice READ stopNotice NOTIFY changed)

public:
    struct Actions {
        std::function<void()> signOut;  // the application's sign-out
        std::function<void()> signIn;   // the website sign-in
    };

    SyncCardModel(CloudSyncStore& cloud, Actions actions, QObject* parent = nullptr);

    bool isConfigured() const;
    bool signedIn() const;
    bool syncEnabled() const;
    bool isSyncing() const;
    QString accountText() const;
    bool accountTextIsKey() const;
    QString failureMessage() const;
    int pendingCount() const;
    QString lastSyncText() const;
    QString stopNotice() const { return stopNotice_; }

    // The switch: stores the opt-in for the account, then asks for a sync (which starts one when on;
    // when off, a run in progress ends after the batch it is sending, and the card says so).
    Q_INVOKABLE void setSyncEnabled(bool enabled);
    // "立即同步": runs one sync; its outcome shows in the account row.
    Q_INVOKABLE void syncNow();
    Q_INVOKABLE void signOut();
    Q_INVOKABLE void signIn();

signals:
    void changed();

private:
    QPointer<CloudSyncStore> cloud_;
    Actions actions_;
    QString stopNotice_;
};

} // namespace vesk
