#pragma once

#include "ui/settings/settings_view_model.h"

#include <QStringList>

namespace vesk {

class AppState;
class NavigationRouter;
class ObservationScopeSource;
class UpdateManager;

// What the settings need of the running application: its managers and stores, and the desktop's
// answers (notifications, login item, trash, file manager, clipboard, relaunch). Everything passed
// must outlive the settings made from it.
SettingsViewModel::Dependencies settingsDependencies(AppState& state, NavigationRouter& router,
                                                     ObservationScopeSource& scope, UpdateManager& updater);

// Starts `program` with the relaunch switch naming this process, and quits this one on the next
// pass of the event loop once the new one runs. Gives why the new one did not start.
std::optional<QString> relaunchApplication(const QString& program, const QStringList& extraArguments = {});

} // namespace vesk
