#pragma once

#include "platform/login_item.h"

namespace vesk {

// Starts the launcher at login through an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/com.vesk.app.launcher.desktop, whose Exec= is the launcher program.
// An entry that is hidden or switched off (Hidden=true, X-GNOME-Autostart-enabled=false) counts as
// disabled; without the launcher program the status is notFound and enable() fails.
class LinuxLoginItem final : public LoginItem {
public:
    static constexpr const char* kLauncherIdentifier = "com.vesk.app.launcher";

    // `launcherPath` empty means "vesk-launcher" beside the running program; `autostartDir` empty
    // means $XDG_CONFIG_HOME/autostart.
    explicit LinuxLoginItem(QString launcherPath = {}, QString autostartDir = {});

    // Where the launcher of the program at `programPath` is: "vesk-launcher" in the same folder,
    // where the build and the installation put it.
    static QString launcherBeside(const QString& programPath);

    Status status() override;
    bool enable(QString* error = nullptr) override;
    bool disable(QString* error = nullptr) override;

    QString entryPath() const;

private:
    QString launcherPath_;
    QString autostartDir_;
};

} // namespace vesk
