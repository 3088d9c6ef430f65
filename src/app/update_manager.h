#pragma once

#include <QObject>
#include <QString>

namespace vesk {

// What the settings page and the popover show about updates. On Linux the system's package
// manager installs and updates Vesk, so there is no updater of our own: an immediate check only
// says where updates come from, and the automatic-check switch changes nothing outside this
// object. Main thread.
class UpdateManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool automaticallyChecksForUpdates READ automaticallyChecksForUpdates WRITE
                   setAutomaticallyChecksForUpdates NOTIFY automaticallyChecksForUpdatesChanged)
    Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates CONSTANT)
    Q_PROPERTY(QString updateSourceNote READ updateSourceNote CONSTANT)
public:
    // `shortVersion` and `buildNumber` as the build carries them; an empty one shows as "?".
    UpdateManager(QString shortVersion, QString buildNumber, QObject* parent = nullptr);

    bool automaticallyChecksForUpdates() const { return automaticallyChecks_; }
    void setAutomaticallyChecksForUpdates(bool enabled);
    // "1.4.2 (57)".
    QString currentVersion() const;
    bool canCheckForUpdates() const { return false; }
    QString updateSourceNote() const;
    // Logs where updates come from; returns the same text for the page to show.
    Q_INVOKABLE QString checkForUpdates();

signals:
    void automaticallyChecksForUpdatesChanged();

private:
    QString shortVersion_;
    QString buildNumber_;
    bool automaticallyChecks_ = false;
};

} // namespace vesk
