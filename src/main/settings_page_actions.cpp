#include "main/settings_page_actions.h"

#include "app/app_state.h"
#include "app/login_item_manager.h"
#include "app/notification_manager.h"
#include "app/release_notes_store.h"
#include "app/update_manager.h"
#include "core/cloud/cloud_sync_store.h"
#include "core/config/settings_store.h"
#include "core/config/vesk_config.h"
#include "main/work_profile_sources.h"
#include "core/startup/single_instance_policy.h"
#include "platform/clipboard.h"
#include "platform/notifications.h"
#include "platform/workspace.h"
#include "ui/memory_settings/memory_settings_page_model.h"
#include "ui/skill_versions/skill_versions_page_model.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QProcess>
#include <QTimer>

namespace vesk {

namespace {

NotificationAuthStatus authStatus(LocalNotifications::Authorization authorization)
{
    switch (authorization) {
    case LocalNotifications::Authorization::authorized: return NotificationAuthStatus::authorized;
    case LocalNotifications::Authorization::denied: return NotificationAuthStatus::denied;
    case LocalNotifications::Authorization::notDetermined: break;
    }
    return NotificationAuthStatus::notDetermined;
}

} // namespace

std::optional<QString> relaunchApplication(const QString& program, const QStringList& extraArguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(QStringList{SingleInstancePolicy::relaunchPredecessorArgument,
                                     QString::number(QCoreApplication::applicationPid())}
                         + extraArguments);
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        return process.errorString();
    // The new instance runs: this one shuts down the ordinary way.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    return std::nullopt;
}

SettingsViewModel::Dependencies settingsDependencies(AppState& state, NavigationRouter& router,
                                                     ObservationScopeSource& scope, UpdateManager& updater)
{
    SettingsViewModel::Dependencies d;
    d.settings = &state.settings();
    d.keys = &state.keys();
    d.router = &router;
    d.scope = &scope;
    d.permissions = &state.permissions();
    d.analysis = &state.analysis();
    d.sessions = &state.sessions();
    d.clock = &state.clock();
    d.accountServiceConfigured = AppState::hasAccountService();
    d.cloud = &state.cloudSync();
    d.syncCardActions.signOut = [&state] { state.signOut(); };
    d.syncCardActions.signIn = [cloud = &state.cloudSync()] { cloud->startWebsiteSignIn(); };
    d.version = updater.currentVersion();
    d.updateSourceNote = updater.updateSourceNote();
    d.dataFolder = VeskConfig::appDataDirectory();
    d.makePageModel = [app = &state](SettingsViewModel::Page page) -> QObject* {
        switch (page) {
        case SettingsViewModel::Page::memory:
            return new MemorySettingsPageModel(&app->conversations(), app->preferences());
        case SettingsViewModel::Page::skills:
            return new SkillVersionsPageModel(&app->conversations());
        case SettingsViewModel::Page::context:
            return new WorkProfilePageModel(workProfilePageDependencies(*app));
        default:
            return nullptr;
        }
    };
    d.relationships = relationshipMemoryDependencies(state);

    AppState* app = &state;
    SettingsViewModel::Actions& a = d.actions;
    a.deletionBlockReason = [app](const RecordingSession& session) { return app->sessionDeletionBlockReason(session); };
    a.deleteSession = [app](const RecordingSession& session) { return app->deleteSession(session); };
    a.relaunch = [] { return relaunchApplication(QCoreApplication::applicationFilePath()); };
    a.syncLoginItem = [app]() -> std::optional<QString> {
        LoginItem* item = app->platform().loginItem.get();
        if (!item)
            return std::nullopt;
        return LoginItemManager::syncStatus(app->settings(), *item);
    };
    a.applyLaunchLanguage = [app](VeskLanguageSetting setting, VeskLanguage language) {
        VeskLanguage::applyAppleLanguagesForLaunch(setting, language, app->settings().preferences());
    };
    a.copyText = [app](const QString& text) {
        if (Clipboard* clipboard = app->platform().clipboard.get())
            clipboard->setText(text);
    };
    a.openNotificationSettings = [app] {
        Workspace* workspace = app->platform().workspace.get();
        return workspace
            && workspace->openUrl(QUrl(QStringLiteral("x-apple.systempreferences:com.apple.preference.notifications")));
    };
    a.revealFolder = [app](const QString& path) {
        Workspace* workspace = app->platform().workspace.get();
        return workspace && workspace->reveal(path);
    };
    a.notificationStatus = [app] {
        LocalNotifications* center = app->platform().notifications.get();
        return center ? authStatus(center->authorization()) : NotificationAuthStatus::denied;
    };
    a.requestNotificationAuth = [app]() -> std::variant<bool, NotificationAuthError> {
        LocalNotifications* center = app->platform().notifications.get();
        return center && center->requestAuthorization() == LocalNotifications::Authorization::authorized;
    };
    a.adoptNotificationDefaults = [app](bool authorized) { app->notifications().adoptNotificationDefaultsIfNeeded(authorized); };
    a.pendingSuggestionsEnabled = [app] { return app->notifications().isPendingSuggestionsNotificationEnabled(); };
    a.setPendingSuggestionsEnabled = [app](bool on) { app->notifications().setPendingSuggestionsNotificationEnabled(on); };
    a.executionResultEnabled = [app] { return app->notifications().isExecutionResultNotificationEnabled(); };
    a.setExecutionResultEnabled = [app](bool on) { app->notifications().setExecutionResultNotificationEnabled(on); };
    a.requestNotificationPermissionIfNeeded = [app] {
        LocalNotifications* center = app->platform().notifications.get();
        if (center && center->authorization() == LocalNotifications::Authorization::notDetermined)
            center->requestAuthorization();
    };
    a.releaseAnnouncementEnabled = [app] { return !app->releaseNotes() || app->releaseNotes()->isEnabled(); };
    a.setReleaseAnnouncementEnabled = [app](bool on) {
        app->settings().preferences().setBool(ReleaseNotesStore::enabledKey, on);
    };
    return d;
}

} // namespace vesk
