#pragma once

#include "core/capture/recording_session.h"
#include "core/config/vesk_language.h"
#include "core/sessions/observation_scope.h"
#include "ui/kit/navigation_router.h"
#include "ui/relationships/relationship_memory_model.h"
#include "ui/settings/api_status_panel_model.h"
#include "ui/settings/sync_card_model.h"

#include <QObject>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

namespace vesk {

class AnalysisManager;
class APIKeyResolver;
class Clock;
class CloudSyncStore;
class ObservationScopeSource;
class PermissionManager;
class SessionStore;
class SettingsStore;

// What the desktop says about posting notifications. `provisional` and `ephemeral` are kept for
// desktops that grant a quiet or a short-lived permission.
enum class NotificationAuthStatus { notDetermined, denied, authorized, provisional, ephemeral };

// Why the desktop could not ask the user about notifications.
struct NotificationAuthError {
    QString domain;
    long long code = 0;
    QString description;
};

// The settings window: the page sidebar in three groups, the page shown (following the router's
// settings tab, never writing it), and the state the pages share: the edited model key, the
// observed-application list, the notification permission, the confirmations (re-analysis, wipe,
// relaunch after a language change) and what the last action that can fail reported. The same
// model serves the settings window and the dashboard's settings page; each showing makes a new
// one and calls appear(). Main thread; everything in `Dependencies` must outlive it.
class SettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application creates the settings")

    // --- Shell ---
    Q_PROPERTY(QString page READ page NOTIFY pageChanged)
    // {id, title, pages: [{id, title, symbol}]}, titles in the running language.
    Q_PROPERTY(QVariantList sidebarGroups READ sidebarGroups CONSTANT)
    Q_PROPERTY(QObject* settings READ settingsObject CONSTANT)
    Q_PROPERTY(QObject* permissions READ permissionsObject CONSTANT)
    Q_PROPERTY(vesk::APIStatusPanelModel* statusPanel READ statusPanel CONSTANT)
    // The relationships page; null when no relationship memory was handed in.
    Q_PROPERTY(vesk::RelationshipMemoryModel* relationshipsPage READ relationshipsPage CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)
    // Where updates come from, in the running language: Vesk does not update itself, so the bar
    // says so instead of offering a check that cannot do anything.
    Q_PROPERTY(QString updateNote READ updateNote CONSTANT)

    // --- Capture page ---
    // [{bundleID, name, selected}], in the order of the application list.
    Q_PROPERTY(QVariantList captureApps READ captureApps NOTIFY captureAppsChanged)
    Q_PROPERTY(QString appCountLabel READ appCountLabel NOTIFY captureAppsChanged)
    Q_PROPERTY(bool screenRecordingGranted READ screenRecordingGranted NOTIFY captureModeChanged)
    // "只采文本" or "含截屏": the stored mode, or text only without the screen-capture permission.
    Q_PROPERTY(QString effectiveCaptureMode READ effectiveCaptureMode NOTIFY captureModeChanged)
    Q_PROPERTY(QString captureModeConsequence READ captureModeConsequence NOTIFY captureModeChanged)
    Q_PROPERTY(QStringList captureModes READ captureModes CONSTANT)
    Q_PROPERTY(QVariantList intervalPresets READ intervalPresets CONSTANT)
    // Why the login item could not be changed; empty when it could.
    Q_PROPERTY(QString loginItemError READ loginItemError NOTIFY loginItemErrorChanged)
    // "设置未保存：<why>" while the settings file could not be written; empty otherwise.
    Q_PROPERTY(QString settingsSaveError READ settingsSaveError NOTIFY settingsSaveErrorChanged)

    // --- Privacy page ---
    // What to do about a desktop permission whose settings could not be opened; empty until then.
    Q_PROPERTY(QString permissionGuidance READ permissionGuidance NOTIFY permissionGuidanceChanged)
    // Why a key left in plain text by an earlier version had to be deleted this run; empty if none.
    Q_PROPERTY(QString discardedKeyNotice READ discardedKeyNotice CONSTANT)
    Q_PROPERTY(QString editingAPIKey READ editingAPIKey WRITE setEditingAPIKey NOTIFY editingAPIKeyChanged)
    Q_PROPERTY(bool showAPIKey READ showAPIKey WRITE setShowAPIKey NOTIFY showAPIKeyChanged)
    Q_PROPERTY(bool isSaveDisabled READ isSaveDisabled NOTIFY editingAPIKeyChanged)
    Q_PROPERTY(bool canReanalyze READ canReanalyze NOTIFY sessionStateChanged)
    Q_PROPERTY(bool canWipe READ canWipe NOTIFY sessionStateChanged)
    Q_PROPERTY(bool confirmReanalysis READ confirmReanalysis WRITE setConfirmReanalysis NOTIFY confirmationsChanged)
    Q_PROPERTY(bool confirmWipeCapture READ confirmWipeCapture WRITE setConfirmWipeCapture NOTIFY confirmationsChanged)
    // What the last wipe did: one line each for the trashed, the skipped and every problem.
    Q_PROPERTY(QStringList wipeReport READ wipeReport NOTIFY wipeReportChanged)
    Q_PROPERTY(QString dataFolderPath READ dataFolderPath CONSTANT)
    Q_PROPERTY(bool accountServiceConfigured READ accountServiceConfigured CONSTANT)
    // The sign-in sync card; null without an account store (the card then shows it is not connected).
    Q_PROPERTY(vesk::SyncCardModel* syncCard READ syncCard CONSTANT)
    Q_PROPERTY(QString privacyPageSubtitle READ privacyPageSubtitle CONSTANT)
    Q_PROPERTY(QString conversationCardDetail READ conversationCardDetail CONSTANT)

    // --- Notifications page ---
    // "", "notDetermined", "denied", "authorized", "provisional" or "ephemeral".
    Q_PROPERTY(QString notificationAuth READ notificationAuthRaw NOTIFY notificationAuthChanged)
    Q_PROPERTY(QString notificationAuthLabel READ notificationAuthLabel NOTIFY notificationAuthChanged)
    Q_PROPERTY(bool notificationsAuthorized READ notificationsAuthorized NOTIFY notificationAuthChanged)
    Q_PROPERTY(QString notificationAuthError READ notificationAuthError NOTIFY notificationAuthChanged)
    // Where to find the desktop's notification settings, once opening them failed; empty otherwise.
    Q_PROPERTY(QString notificationSettingsHint READ notificationSettingsHint NOTIFY notificationAuthChanged)
    Q_PROPERTY(bool pendingSuggestionsNotificationEnabled READ pendingSuggestionsNotificationEnabled WRITE
                   setPendingSuggestionsNotificationEnabled NOTIFY notificationSwitchesChanged)
    Q_PROPERTY(bool executionResultNotificationEnabled READ executionResultNotificationEnabled WRITE
                   setExecutionResultNotificationEnabled NOTIFY notificationSwitchesChanged)
    Q_PROPERTY(bool releaseAnnouncementEnabled READ releaseAnnouncementEnabled WRITE setReleaseAnnouncementEnabled
                   NOTIFY notificationSwitchesChanged)

    // --- System page ---
    Q_PROPERTY(QVariantList languageOptions READ languageOptions CONSTANT)
    Q_PROPERTY(bool showLanguageRestart READ showLanguageRestart WRITE setShowLanguageRestart NOTIFY languageRestartChanged)
    // Why the relaunch did not happen; empty when it did (or before one).
    Q_PROPERTY(QString relaunchError READ relaunchError NOTIFY languageRestartChanged)

public:
    enum class Page { capture, privacy, notifications, memory, relationships, skills, context, system };

    // What the settings ask of the application; every member may be empty (then it does nothing).
    struct Actions {
        // The block reason of a session that may not be deleted now ("录制中，暂不可删除", ...).
        std::function<std::optional<QString>(const RecordingSession&)> deletionBlockReason;
        // Trashes a session; gives what the user is to be told (files that could not be trashed).
        std::function<QStringList(const RecordingSession&)> deleteSession;
        // Starts a new instance that replaces this one; gives why it did not start. On success the
        // application quits once the new one runs.
        std::function<std::optional<QString>()> relaunch;
        // Brings the login item in step with the switch; gives the desktop's refusal.
        std::function<std::optional<QString>()> syncLoginItem;
        // The launch languages for the next start after a language change: the setting and the
        // language it stands for (the running one for `system`).
        std::function<void(VeskLanguageSetting, VeskLanguage)> applyLaunchLanguage;
        std::function<void(const QString&)> copyText;
        // Opens the desktop's notification settings; false when there is none.
        std::function<bool()> openNotificationSettings;
        std::function<bool(const QString& path)> revealFolder;

        std::function<NotificationAuthStatus()> notificationStatus;
        // Asks the user; the answer (granted or not) or why the desktop could not ask.
        std::function<std::variant<bool, NotificationAuthError>()> requestNotificationAuth;
        std::function<void(bool authorized)> adoptNotificationDefaults;
        std::function<bool()> pendingSuggestionsEnabled;
        std::function<void(bool)> setPendingSuggestionsEnabled;
        std::function<bool()> executionResultEnabled;
        std::function<void(bool)> setExecutionResultEnabled;
        // Asks for alert and sound permission when the user was never asked.
        std::function<void()> requestNotificationPermissionIfNeeded;
        std::function<bool()> releaseAnnouncementEnabled;
        std::function<void(bool)> setReleaseAnnouncementEnabled;
    };

    struct Dependencies {
        SettingsStore* settings = nullptr;          // required
        APIKeyResolver* keys = nullptr;             // required
        NavigationRouter* router = nullptr;         // required
        ObservationScopeSource* scope = nullptr;    // required
        PermissionManager* permissions = nullptr;   // required
        AnalysisManager* analysis = nullptr;        // required
        SessionStore* sessions = nullptr;           // required
        Clock* clock = nullptr;                     // systemClock()
        bool accountServiceConfigured = false;
        // The account store the sync card follows; none: the card is inert.
        CloudSyncStore* cloud = nullptr;
        SyncCardModel::Actions syncCardActions;
        QString version;
        // Where this build's updates come from (in Chinese).
        QString updateSourceNote;
        QString dataFolder;
        APIStatusPanelModel::Probe probe;           // ConnectivityProbe::run
        // The relationships page's store, clock and export; no store: the page is a placeholder.
        RelationshipMemoryModel::Dependencies relationships;
        Actions actions;
        // Makes the model of a page that is a screen of its own (memory, skills, context); empty,
        // or null from it: the page shows a placeholder.
        std::function<QObject*(Page)> makePageModel;
    };

    explicit SettingsViewModel(Dependencies dependencies, QObject* parent = nullptr);
    ~SettingsViewModel() override;

    static QString toRaw(Page page);
    static std::optional<Page> pageFromRaw(const QString& raw);
    // The page a router tab opens.
    static Page pageFor(NavigationRouter::SettingsTab tab);

    QString page() const { return toRaw(page_); }
    Page currentPage() const { return page_; }
    QVariantList sidebarGroups() const;
    QObject* settingsObject() const;
    QObject* permissionsObject() const;
    APIStatusPanelModel* statusPanel() const { return statusPanel_; }
    RelationshipMemoryModel* relationshipsPage() const { return relationshipsPage_; }
    QString version() const { return deps_.version; }
    QString updateNote() const;

    QVariantList captureApps() const;
    const QList<ObservedAppOption>& captureAppOptions() const;
    QString appCountLabel() const;
    bool screenRecordingGranted() const;
    QString effectiveCaptureMode() const;
    QString captureModeConsequence() const;
    QStringList captureModes() const;
    // A mode's label in the chosen language (the modes themselves are stored values).
    Q_INVOKABLE QString captureModeTitle(const QString& mode) const;
    QVariantList intervalPresets() const;
    QString loginItemError() const { return loginItemError_; }
    QString settingsSaveError() const;
    QString permissionGuidance() const { return permissionGuidance_; }
    QString discardedKeyNotice() const;

    QString editingAPIKey() const { return editingAPIKey_; }
    void setEditingAPIKey(const QString& key);
    bool showAPIKey() const { return showAPIKey_; }
    void setShowAPIKey(bool show);
    bool isSaveDisabled() const;
    bool canReanalyze() const;
    bool canWipe() const;
    bool confirmReanalysis() const { return confirmReanalysis_; }
    void setConfirmReanalysis(bool value);
    bool confirmWipeCapture() const { return confirmWipeCapture_; }
    void setConfirmWipeCapture(bool value);
    QStringList wipeReport() const { return wipeReport_; }
    QString dataFolderPath() const { return deps_.dataFolder; }
    bool accountServiceConfigured() const { return deps_.accountServiceConfigured; }
    SyncCardModel* syncCard() const { return syncCard_; }
    QString privacyPageSubtitle() const;
    QString conversationCardDetail() const;

    std::optional<NotificationAuthStatus> notificationAuth() const { return notificationAuth_; }
    QString notificationAuthRaw() const;
    QString notificationAuthLabel() const;
    bool notificationsAuthorized() const;
    QString notificationAuthError() const { return notificationAuthError_.value_or(QString()); }
    QString notificationSettingsHint() const { return notificationSettingsHint_; }
    bool pendingSuggestionsNotificationEnabled() const;
    void setPendingSuggestionsNotificationEnabled(bool enabled);
    bool executionResultNotificationEnabled() const;
    void setExecutionResultNotificationEnabled(bool enabled);
    bool releaseAnnouncementEnabled() const;
    void setReleaseAnnouncementEnabled(bool enabled);

    QVariantList languageOptions() const;
    bool showLanguageRestart() const { return showLanguageRestart_; }
    void setShowLanguageRestart(bool show);
    QString relaunchError() const { return relaunchError_; }

    // The settings came on screen: the key field is refilled, the application list and the
    // notification permission are read again, and the page follows the router's tab. The running
    // applications are listed when the list is first read after that (the capture page shows
    // it), not here: a showing on another page does not enumerate the desktop's windows.
    Q_INVOKABLE void appear();
    // A sidebar row: the page changes, the router's tab does not.
    Q_INVOKABLE void selectPage(const QString& raw);
    // The model of a page that is a screen of its own, made on first asking and kept while the
    // settings live; null when there is none.
    Q_INVOKABLE QObject* pageModel(const QString& raw);

    Q_INVOKABLE void reloadCaptureApps();
    Q_INVOKABLE void toggleCaptureApp(const QString& bundleID);
    Q_INVOKABLE void setCaptureMode(const QString& raw);
    Q_INVOKABLE void setLaunchAtLogin(bool enabled);
    Q_INVOKABLE void dismissLoginItemError();
    Q_INVOKABLE QString intervalLabel(double seconds) const;
    Q_INVOKABLE QString intervalShort(double seconds) const;
    Q_INVOKABLE QString qualityLabel(double quality) const;
    Q_INVOKABLE bool isPresetSelected(double seconds, double preset) const;

    Q_INVOKABLE void saveAPIKey();
    Q_INVOKABLE void checkPermissions();
    Q_INVOKABLE void openAccessibilitySettings();
    Q_INVOKABLE void openScreenRecordingSettings();
    Q_INVOKABLE void reanalyzeAllSessions();
    Q_INVOKABLE void wipeCapturedData();
    Q_INVOKABLE void dismissWipeReport();
    Q_INVOKABLE void resetOnboarding();
    Q_INVOKABLE void openDataFolder();

    Q_INVOKABLE void reloadNotificationAuth();
    Q_INVOKABLE void requestNotificationAuth();
    // Reads the permission again once the desktop's prompt has had a moment to answer.
    Q_INVOKABLE void refreshNotificationAuthSoon();
    Q_INVOKABLE void openSystemNotificationSettings();

    Q_INVOKABLE void setAppearance(const QString& raw);
    Q_INVOKABLE void chooseLanguage(const QString& raw);
    Q_INVOKABLE void relaunchApp();

    // How long the delayed permission read waits.
    static constexpr std::chrono::milliseconds notificationRefreshDelay{300};

signals:
    void pageChanged();
    void captureAppsChanged();
    void captureModeChanged();
    void loginItemErrorChanged();
    void settingsSaveErrorChanged();
    void permissionGuidanceChanged();
    void editingAPIKeyChanged();
    void showAPIKeyChanged();
    void sessionStateChanged();
    void confirmationsChanged();
    void wipeReportChanged();
    void notificationAuthChanged();
    void notificationSwitchesChanged();
    void languageRestartChanged();

private:
    QMap<QString, QPointer<QObject>> pageModels_;
    void setPage(Page page);
    void syncPageWithDeepLink();
    void setLoginItemError(const QString& text);
    // Brings the login item in step with the switch and shows the desktop's refusal.
    void syncLoginItem();
    // Lists the running applications unless they were listed since the last appearance or wipe.
    void ensureCaptureApps() const;
    // The list is to be read again when it is next shown.
    void forgetCaptureApps();
    QList<ObservedAppOption> listCaptureApps() const;
    void setNotificationAuth(std::optional<NotificationAuthStatus> status, std::optional<QString> error);

    Dependencies deps_;
    Page page_ = Page::capture;
    APIStatusPanelModel* statusPanel_ = nullptr;
    RelationshipMemoryModel* relationshipsPage_ = nullptr;
    SyncCardModel* syncCard_ = nullptr;
    mutable QList<ObservedAppOption> captureApps_;
    mutable bool captureAppsListed_ = false;
    QString editingAPIKey_;
    bool showAPIKey_ = false;
    bool confirmReanalysis_ = false;
    bool confirmWipeCapture_ = false;
    QStringList wipeReport_;
    QString loginItemError_;
    QString permissionGuidance_;
    std::optional<NotificationAuthStatus> notificationAuth_;
    std::optional<QString> notificationAuthError_;
    QString notificationSettingsHint_;
    bool showLanguageRestart_ = false;
    QString relaunchError_;
};

} // namespace vesk
