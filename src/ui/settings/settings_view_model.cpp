#include "ui/settings/settings_view_model.h"

#include "core/agentdb/agent_privacy_copy.h"
#include "core/analysis/analysis_manager.h"
#include "core/base/background.h"
#include "core/base/clock.h"
#include "core/base/log.h"
#include "core/capture/permission_manager.h"
#include "core/config/l10n.h"
#include "core/config/settings_store.h"
#include "core/config/write_failure_text.h"
#include "core/gateway/api_key_resolver.h"
#include "core/sessions/session_store.h"
#include "ui/onboarding/observation_scope_source.h"
#include "ui/settings/settings_display_helper.h"

#include <QPointer>

#include <algorithm>

namespace vesk {

namespace {

const QString kSettingsLogTag = QStringLiteral("SettingsView");

struct PageFacts {
    SettingsViewModel::Page page;
    const char* raw;
    const char* title;
    const char* symbol;
};

constexpr PageFacts kPages[] = {
    {SettingsViewModel::Page::capture, "capture", "采集范围", "viewfinder"},
    {SettingsViewModel::Page::privacy, "privacy", "隐私与授权", "lock.shield"},
    {SettingsViewModel::Page::notifications, "notifications", "提醒与通知", "bell.badge"},
    {SettingsViewModel::Page::memory, "memory", "记忆", "brain.head.profile"},
    {SettingsViewModel::Page::relationships, "relationships", "关系库", "person.2"},
    {SettingsViewModel::Page::skills, "skills", "技能", "sparkles.rectangle.stack"},
    {SettingsViewModel::Page::context, "context", "工作上下文", "person.text.rectangle"},
    {SettingsViewModel::Page::system, "system", "系统", "gearshape"},
};

const PageFacts& factsOf(SettingsViewModel::Page page)
{
    return *std::find_if(std::begin(kPages), std::end(kPages), [page](const PageFacts& f) { return f.page == page; });
}

QString pageTitle(const PageFacts& facts)
{
    return L10n::string(QString::fromUtf8(facts.title));
}

} // namespace

SettingsViewModel::SettingsViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , deps_(std::move(dependencies))
{
    if (!deps_.clock)
        deps_.clock = &systemClock();
    // The first page is the router's from the start, so the view makes only that page.
    page_ = pageFor(deps_.router->selectedSettingsTab());
    statusPanel_ = new APIStatusPanelModel(*deps_.settings, *deps_.keys, deps_.probe, deps_.actions.copyText, this);
    if (deps_.relationships.store) {
        RelationshipMemoryModel::Dependencies relationships = deps_.relationships;
        if (!relationships.clock)
            relationships.clock = deps_.clock;
        relationships.accountServiceConfigured = deps_.accountServiceConfigured;
        relationshipsPage_ = new RelationshipMemoryModel(std::move(relationships), this);
    }
    if (deps_.cloud)
        syncCard_ = new SyncCardModel(*deps_.cloud, deps_.syncCardActions, this);

    NavigationRouter* router = deps_.router;
    connect(router, &NavigationRouter::selectedSettingsTabChanged, this, &SettingsViewModel::syncPageWithDeepLink);
    connect(deps_.settings, &SettingsStore::apiKeyChanged, this, &SettingsViewModel::editingAPIKeyChanged);
    connect(deps_.settings, &SettingsStore::saveErrorChanged, this, &SettingsViewModel::settingsSaveErrorChanged);
    connect(deps_.permissions, &PermissionManager::screenRecordingGrantedChanged, this,
            &SettingsViewModel::captureModeChanged);
    connect(deps_.scope, &ObservationScopeSource::scopeChanged, this, &SettingsViewModel::captureModeChanged);
    connect(deps_.analysis, &AnalysisManager::statusChanged, this, &SettingsViewModel::sessionStateChanged);
    connect(deps_.sessions, &SessionStore::sessionsChanged, this, &SettingsViewModel::sessionStateChanged);
    // A desktop without the permission's settings gets told what to do instead, on the page.
    connect(deps_.permissions, &PermissionManager::guidanceRequested, this, [this](const QString& text) {
        if (permissionGuidance_ == text)
            return;
        permissionGuidance_ = text;
        emit permissionGuidanceChanged();
    });
    // The switch reads on from the first launch: a login item that cannot be registered says so
    // once the settings are open, not only after the user toggles it.
    if (deps_.settings->launchAtLogin())
        syncLoginItem();
}

SettingsViewModel::~SettingsViewModel() = default;

// --- Shell ---

QString SettingsViewModel::toRaw(Page page)
{
    return QString::fromLatin1(factsOf(page).raw);
}

std::optional<SettingsViewModel::Page> SettingsViewModel::pageFromRaw(const QString& raw)
{
    for (const PageFacts& facts : kPages) {
        if (raw == QLatin1String(facts.raw))
            return facts.page;
    }
    return std::nullopt;
}

SettingsViewModel::Page SettingsViewModel::pageFor(NavigationRouter::SettingsTab tab)
{
    using Tab = NavigationRouter::SettingsTab;
    switch (tab) {
    case Tab::recording: return Page::capture;
    case Tab::account:
    case Tab::ai:
    case Tab::permissions: return Page::privacy;
    case Tab::general:
    case Tab::about: break;
    }
    return Page::system;
}

QVariantList SettingsViewModel::sidebarGroups() const
{
    struct Group {
        const char* id;
        const char* title;
        QList<Page> pages;
    };
    const Group groups[] = {
        {"perception", "感知与隐私", {Page::capture, Page::privacy, Page::notifications}},
        {"cognition", "AI 认知与上下文", {Page::memory, Page::relationships, Page::skills, Page::context}},
        {"system", "账户与系统", {Page::system}},
    };
    QVariantList list;
    for (const Group& group : groups) {
        QVariantList pages;
        for (Page page : group.pages) {
            const PageFacts& facts = factsOf(page);
            pages.append(QVariantMap{{QStringLiteral("id"), QString::fromLatin1(facts.raw)},
                                     {QStringLiteral("title"), pageTitle(facts)},
                                     {QStringLiteral("symbol"), QString::fromLatin1(facts.symbol)}});
        }
        list.append(QVariantMap{{QStringLiteral("id"), QString::fromLatin1(group.id)},
                                {QStringLiteral("title"), L10n::string(QString::fromUtf8(group.title))},
                                {QStringLiteral("pages"), pages}});
    }
    return list;
}

QObject* SettingsViewModel::settingsObject() const
{
    return deps_.settings;
}

QObject* SettingsViewModel::permissionsObject() const
{
    return deps_.permissions;
}

void SettingsViewModel::setPage(Page page)
{
    if (page == page_)
        return;
    // The panel's test result belongs to one showing of the privacy page.
    if (page_ == Page::privacy)
        statusPanel_->reset();
    page_ = page;
    emit pageChanged();
}

void SettingsViewModel::syncPageWithDeepLink()
{
    setPage(pageFor(deps_.router->selectedSettingsTab()));
}

void SettingsViewModel::appear()
{
    setEditingAPIKey(deps_.settings->apiKey());
    forgetCaptureApps();
    reloadNotificationAuth();
    syncPageWithDeepLink();
}

QObject* SettingsViewModel::pageModel(const QString& raw)
{
    if (QObject* made = pageModels_.value(raw))
        return made;
    const std::optional<Page> page = pageFromRaw(raw);
    QObject* made = page && deps_.makePageModel ? deps_.makePageModel(*page) : nullptr;
    if (made) {
        made->setParent(this);
        pageModels_.insert(raw, made);
    }
    return made;
}

void SettingsViewModel::selectPage(const QString& raw)
{
    if (const std::optional<Page> page = pageFromRaw(raw))
        setPage(*page);
}

QString SettingsViewModel::updateNote() const
{
    return L10n::string(deps_.updateSourceNote);
}

// --- Capture page ---

QList<ObservedAppOption> SettingsViewModel::listCaptureApps() const
{
    QList<ObservedAppOption> apps = deps_.scope->availableApps();
    const ObservationScope scope = deps_.scope->scope();
    for (ObservedAppOption& app : apps) {
        app.selected = scope.coverage == ObservationScope::Coverage::allApps
            || scope.selectedBundleIDs.contains(app.bundleID);
    }
    return apps;
}

void SettingsViewModel::ensureCaptureApps() const
{
    if (captureAppsListed_)
        return;
    captureApps_ = listCaptureApps();
    captureAppsListed_ = true;
}

void SettingsViewModel::forgetCaptureApps()
{
    captureAppsListed_ = false;
    emit captureAppsChanged();
}

void SettingsViewModel::reloadCaptureApps()
{
    captureApps_ = listCaptureApps();
    captureAppsListed_ = true;
    emit captureAppsChanged();
}

const QList<ObservedAppOption>& SettingsViewModel::captureAppOptions() const
{
    ensureCaptureApps();
    return captureApps_;
}

QVariantList SettingsViewModel::captureApps() const
{
    ensureCaptureApps();
    QVariantList list;
    for (const ObservedAppOption& app : captureApps_) {
        list.append(QVariantMap{{QStringLiteral("bundleID"), app.bundleID},
                                {QStringLiteral("name"), app.name},
                                {QStringLiteral("program"), app.program.isEmpty() ? app.bundleID : app.program},
                                {QStringLiteral("selected"), app.selected}});
    }
    return list;
}

QString SettingsViewModel::appCountLabel() const
{
    ensureCaptureApps();
    const auto enabled = std::count_if(captureApps_.begin(), captureApps_.end(),
                                       [](const ObservedAppOption& app) { return app.selected; });
    const auto total = captureApps_.size();
    if (total > 0 && enabled == total)
        return L10n::format(QStringLiteral("全量应用 · %lld 个"), qint64(total));
    return L10n::format(QStringLiteral("已启用 %lld / %lld"), qint64(enabled), qint64(total));
}

void SettingsViewModel::toggleCaptureApp(const QString& bundleID)
{
    ensureCaptureApps();
    const auto row = std::find_if(captureApps_.begin(), captureApps_.end(),
                                  [&](const ObservedAppOption& app) { return app.bundleID == bundleID; });
    if (row == captureApps_.end())
        return;
    row->selected = !row->selected;
    emit captureAppsChanged();

    ObservationScope scope = deps_.scope->scope();
    QSet<QString> listed;
    QSet<QString> ticked;
    for (const ObservedAppOption& app : captureApps_) {
        listed.insert(app.bundleID);
        if (app.selected)
            ticked.insert(app.bundleID);
    }
    // Applications that are not running now are not listed: what the user chose for them stays.
    QSet<QString> selected = scope.selectedBundleIDs - listed;
    selected += ticked;
    // Every application counts as observed while the coverage is all of them, so nothing is
    // switched off then.
    QSet<QString> switchedOff = scope.coverage == ObservationScope::Coverage::allApps ? QSet<QString>()
                                                                                       : scope.switchedOffBundleIDs;
    if (row->selected)
        switchedOff.remove(bundleID);
    else
        switchedOff.insert(bundleID);
    switchedOff -= selected;

    const bool everyRowOn = ticked.size() == listed.size();
    scope.selectedBundleIDs = selected;
    scope.switchedOffBundleIDs = switchedOff;
    scope.coverage = everyRowOn && switchedOff.isEmpty() ? ObservationScope::Coverage::allApps
                                                         : ObservationScope::Coverage::selectedApps;
    deps_.scope->setScope(scope);
}

bool SettingsViewModel::screenRecordingGranted() const
{
    return deps_.permissions->screenRecordingGranted();
}

QString SettingsViewModel::effectiveCaptureMode() const
{
    if (!screenRecordingGranted())
        return vesk::toRaw(ObservationScope::CaptureMode::textOnly);
    return vesk::toRaw(deps_.scope->scope().captureMode);
}

QString SettingsViewModel::captureModeConsequence() const
{
    if (!screenRecordingGranted()) {
        return L10n::string(QStringLiteral("尚未授予「屏幕录制」权限，Vesk 当前仅采集窗口文本、不会截屏。前往「隐私与授权」开启权限后即可切换为「含截屏」。"));
    }
    if (deps_.scope->scope().captureMode == ObservationScope::CaptureMode::includeScreenshots)
        return L10n::string(QStringLiteral("含截屏：将关键画面保存在本机并交由视觉模型分析，能够准确识别图表、设计稿与复杂界面上下文。"));
    return L10n::string(QStringLiteral("只采文本：仅提取窗口标题与可访问文本，不保存任何图像。磁盘占用极低，适合高敏文本环境。"));
}

QStringList SettingsViewModel::captureModes() const
{
    QStringList modes;
    for (const auto mode : allObservationCaptureModes())
        modes.append(vesk::toRaw(mode));
    return modes;
}

QString SettingsViewModel::captureModeTitle(const QString& mode) const
{
    return L10n::string(mode);
}

void SettingsViewModel::setCaptureMode(const QString& raw)
{
    const std::optional<ObservationScope::CaptureMode> mode = observationCaptureModeFromRaw(raw);
    if (!mode || !screenRecordingGranted())
        return;
    ObservationScope scope = deps_.scope->scope();
    scope.captureMode = *mode;
    deps_.scope->setScope(scope);  // stored only when it changed
}

QVariantList SettingsViewModel::intervalPresets() const
{
    QVariantList presets;
    for (const int seconds : SettingsStore::captureIntervalPresets)
        presets.append(seconds);
    return presets;
}

QString SettingsViewModel::discardedKeyNotice() const
{
    return deps_.settings->discardedSecretsNotice();
}

QString SettingsViewModel::settingsSaveError() const
{
    const QString why = deps_.settings->saveError();
    if (why.isEmpty())
        return {};
    // A credential the keyring refused is said whole by the store: which one, why, what follows.
    if (why == deps_.settings->secretSaveError())
        return why;
    return writeFailureText(QStringLiteral("设置未保存：%@"), why);
}

void SettingsViewModel::setLoginItemError(const QString& text)
{
    if (loginItemError_ == text)
        return;
    loginItemError_ = text;
    emit loginItemErrorChanged();
}

void SettingsViewModel::setLaunchAtLogin(bool enabled)
{
    deps_.settings->setLaunchAtLogin(enabled);
    syncLoginItem();
}

void SettingsViewModel::syncLoginItem()
{
    if (!deps_.actions.syncLoginItem)
        return;
    const std::optional<QString> refusal = deps_.actions.syncLoginItem();
    setLoginItemError(refusal ? L10n::format(QStringLiteral("无法更新登录项：%@"), *refusal) : QString());
}

void SettingsViewModel::dismissLoginItemError()
{
    setLoginItemError(QString());
}

QString SettingsViewModel::intervalLabel(double seconds) const
{
    return SettingsDisplayHelper::intervalLabel(seconds);
}

QString SettingsViewModel::intervalShort(double seconds) const
{
    return SettingsDisplayHelper::intervalShort(seconds);
}

QString SettingsViewModel::qualityLabel(double quality) const
{
    return SettingsDisplayHelper::qualityLabel(quality);
}

bool SettingsViewModel::isPresetSelected(double seconds, double preset) const
{
    return SettingsDisplayHelper::isPresetSelected(seconds, preset);
}

// --- Privacy page ---

void SettingsViewModel::setEditingAPIKey(const QString& key)
{
    if (editingAPIKey_ == key)
        return;
    editingAPIKey_ = key;
    emit editingAPIKeyChanged();
}

void SettingsViewModel::setShowAPIKey(bool show)
{
    if (showAPIKey_ == show)
        return;
    showAPIKey_ = show;
    emit showAPIKeyChanged();
}

bool SettingsViewModel::isSaveDisabled() const
{
    // Exact text: a trailing space is a change worth saving.
    return editingAPIKey_ == deps_.settings->apiKey();
}

void SettingsViewModel::saveAPIKey()
{
    // As typed: the channel line and the model calls trim it themselves. A different key also
    // clears the rejection of the previous one (the resolver follows the key).
    deps_.settings->setApiKey(editingAPIKey_);
}

bool SettingsViewModel::canReanalyze() const
{
    return !deps_.analysis->isAnalyzing() && !deps_.analysis->reanalyzingProgress()
        && !deps_.sessions->sessions().isEmpty();
}

bool SettingsViewModel::canWipe() const
{
    return !deps_.sessions->sessions().isEmpty();
}

void SettingsViewModel::setConfirmReanalysis(bool value)
{
    if (confirmReanalysis_ == value)
        return;
    confirmReanalysis_ = value;
    emit confirmationsChanged();
}

void SettingsViewModel::setConfirmWipeCapture(bool value)
{
    if (confirmWipeCapture_ == value)
        return;
    confirmWipeCapture_ = value;
    emit confirmationsChanged();
}

void SettingsViewModel::checkPermissions()
{
    deps_.permissions->checkPermissions();
}

void SettingsViewModel::openAccessibilitySettings()
{
    deps_.permissions->openSystemPreferences();
}

void SettingsViewModel::openScreenRecordingSettings()
{
    deps_.permissions->openScreenRecordingPreferences();
}

void SettingsViewModel::reanalyzeAllSessions()
{
    deps_.analysis->reanalyzeAllSessions();
}

void SettingsViewModel::wipeCapturedData()
{
    const QList<RecordingSession> sessions = deps_.sessions->sessions();
    int trashed = 0;
    QStringList skipped;
    QStringList problems;
    for (const RecordingSession& session : sessions) {
        if (deps_.actions.deletionBlockReason) {
            if (const std::optional<QString> reason = deps_.actions.deletionBlockReason(session)) {
                skipped.append(L10n::string(*reason));
                continue;
            }
        }
        const QStringList sessionProblems = deps_.actions.deleteSession ? deps_.actions.deleteSession(session) : QStringList();
        if (sessionProblems.isEmpty())
            ++trashed;
        problems += sessionProblems;
    }
    QStringList report;
    report.append(L10n::format(QStringLiteral("已将 %lld 个录制会话移入废纸篓。"), trashed));
    if (!skipped.isEmpty()) {
        report.append(L10n::format(QStringLiteral("跳过 %lld 个会话：%@"), qsizetype(skipped.size()),
                                   skipped.join(L10n::listSeparator())));
    }
    report += problems;
    wipeReport_ = report;
    emit wipeReportChanged();
    forgetCaptureApps();
}

void SettingsViewModel::dismissWipeReport()
{
    if (wipeReport_.isEmpty())
        return;
    wipeReport_.clear();
    emit wipeReportChanged();
}

QString SettingsViewModel::privacyPageSubtitle() const
{
    return AgentPrivacyCopy::privacyPageSubtitle(deps_.accountServiceConfigured);
}

QString SettingsViewModel::conversationCardDetail() const
{
    return L10n::string(AgentPrivacyCopy::conversationCardDetail(deps_.accountServiceConfigured));
}

void SettingsViewModel::resetOnboarding()
{
    deps_.settings->resetOnboarding();
}

void SettingsViewModel::openDataFolder()
{
    if (deps_.actions.revealFolder)
        deps_.actions.revealFolder(deps_.dataFolder);
}

// --- Notifications page ---

QString SettingsViewModel::notificationAuthRaw() const
{
    if (!notificationAuth_)
        return {};
    switch (*notificationAuth_) {
    case NotificationAuthStatus::notDetermined: return QStringLiteral("notDetermined");
    case NotificationAuthStatus::denied: return QStringLiteral("denied");
    case NotificationAuthStatus::authorized: return QStringLiteral("authorized");
    case NotificationAuthStatus::provisional: return QStringLiteral("provisional");
    case NotificationAuthStatus::ephemeral: return QStringLiteral("ephemeral");
    }
    return {};
}

QString SettingsViewModel::notificationAuthLabel() const
{
    const char* label = "未知";
    if (notificationAuth_) {
        switch (*notificationAuth_) {
        case NotificationAuthStatus::notDetermined: label = "未请求"; break;
        // The desktop's notifications have no permission to refuse: "denied" is no service.
        case NotificationAuthStatus::denied: label = "没有通知服务"; break;
        case NotificationAuthStatus::authorized: label = "已授权"; break;
        case NotificationAuthStatus::provisional: label = "临时授权"; break;
        case NotificationAuthStatus::ephemeral: label = "临时"; break;
        }
    }
    return L10n::string(QString::fromUtf8(label));
}

bool SettingsViewModel::notificationsAuthorized() const
{
    return notificationAuth_ == NotificationAuthStatus::authorized
        || notificationAuth_ == NotificationAuthStatus::provisional;
}

void SettingsViewModel::setNotificationAuth(std::optional<NotificationAuthStatus> status, std::optional<QString> error)
{
    if (notificationAuth_ == status && notificationAuthError_ == error)
        return;
    notificationAuth_ = status;
    notificationAuthError_ = std::move(error);
    emit notificationAuthChanged();
}

void SettingsViewModel::reloadNotificationAuth()
{
    if (!deps_.actions.notificationStatus)
        return;
    const NotificationAuthStatus status = deps_.actions.notificationStatus();
    std::optional<QString> error = notificationAuthError_;
    const bool authorized = status == NotificationAuthStatus::authorized || status == NotificationAuthStatus::provisional;
    if (authorized)
        error.reset();
    setNotificationAuth(status, error);
    if (authorized && deps_.actions.adoptNotificationDefaults) {
        deps_.actions.adoptNotificationDefaults(true);
        emit notificationSwitchesChanged();
    }
}

void SettingsViewModel::requestNotificationAuth()
{
    if (!deps_.actions.requestNotificationAuth)
        return;
    const std::variant<bool, NotificationAuthError> answer = deps_.actions.requestNotificationAuth();
    if (const bool* granted = std::get_if<bool>(&answer)) {
        setNotificationAuth(notificationAuth_, std::nullopt);
        if (deps_.actions.adoptNotificationDefaults) {
            deps_.actions.adoptNotificationDefaults(*granted);
            emit notificationSwitchesChanged();
        }
    } else {
        const NotificationAuthError& error = std::get<NotificationAuthError>(answer);
        logLine(QStringLiteral("Vesk"), QStringLiteral("[NOTIFY] requestAuthorization failed domain=%1 code=%2 message=%3")
                                            .arg(error.domain)
                                            .arg(error.code)
                                            .arg(error.description));
        setNotificationAuth(notificationAuth_, L10n::format(QStringLiteral("系统未弹出授权窗（%@ %lld）：%@"), error.domain,
                                                            qint64(error.code), error.description));
    }
    reloadNotificationAuth();
}

void SettingsViewModel::refreshNotificationAuthSoon()
{
    startDetached(
        [](QPointer<SettingsViewModel> self, Clock* clock) -> QCoro::Task<void> {
            try {
                co_await clock->sleep(notificationRefreshDelay);
            } catch (const CancellationError&) {
            }
            if (self)
                self->reloadNotificationAuth();
        }(this, deps_.clock),
        kSettingsLogTag);
}

void SettingsViewModel::openSystemNotificationSettings()
{
    // A desktop without a settings program to open says where the switch is instead of nothing.
    const bool opened = deps_.actions.openNotificationSettings && deps_.actions.openNotificationSettings();
    const QString hint = opened ? QString()
                                : L10n::string(QStringLiteral("没能打开系统的通知设置。请在桌面的「设置 → 通知」里允许 Vesk 发送通知，然后点「刷新状态」。"));
    if (hint == notificationSettingsHint_)
        return;
    notificationSettingsHint_ = hint;
    emit notificationAuthChanged();
}

bool SettingsViewModel::pendingSuggestionsNotificationEnabled() const
{
    return deps_.actions.pendingSuggestionsEnabled && deps_.actions.pendingSuggestionsEnabled();
}

void SettingsViewModel::setPendingSuggestionsNotificationEnabled(bool enabled)
{
    if (deps_.actions.setPendingSuggestionsEnabled)
        deps_.actions.setPendingSuggestionsEnabled(enabled);
    emit notificationSwitchesChanged();
    if (enabled)
        refreshNotificationAuthSoon();
}

bool SettingsViewModel::executionResultNotificationEnabled() const
{
    return deps_.actions.executionResultEnabled && deps_.actions.executionResultEnabled();
}

void SettingsViewModel::setExecutionResultNotificationEnabled(bool enabled)
{
    if (deps_.actions.setExecutionResultEnabled)
        deps_.actions.setExecutionResultEnabled(enabled);
    emit notificationSwitchesChanged();
    if (!enabled)
        return;
    if (deps_.actions.requestNotificationPermissionIfNeeded)
        deps_.actions.requestNotificationPermissionIfNeeded();
    refreshNotificationAuthSoon();
}

bool SettingsViewModel::releaseAnnouncementEnabled() const
{
    return !deps_.actions.releaseAnnouncementEnabled || deps_.actions.releaseAnnouncementEnabled();
}

void SettingsViewModel::setReleaseAnnouncementEnabled(bool enabled)
{
    if (deps_.actions.setReleaseAnnouncementEnabled)
        deps_.actions.setReleaseAnnouncementEnabled(enabled);
    emit notificationSwitchesChanged();
}

// --- System page ---

QVariantList SettingsViewModel::languageOptions() const
{
    QVariantList options;
    for (const auto value : VeskLanguageSetting::allCases) {
        const VeskLanguageSetting setting(value);
        options.append(QVariantMap{{QStringLiteral("raw"), setting.rawValue()},
                                   {QStringLiteral("title"), setting.displayName()}});
    }
    return options;
}

void SettingsViewModel::setAppearance(const QString& raw)
{
    deps_.settings->setAppearanceRaw(raw);
}

void SettingsViewModel::chooseLanguage(const QString& raw)
{
    const std::optional<VeskLanguageSetting> chosen = VeskLanguageSetting::fromRaw(raw);
    if (!chosen)
        return;
    const VeskLanguageSetting old = deps_.settings->languageSetting();
    deps_.settings->setLanguageSetting(*chosen);
    if (*chosen == old)
        return;
    if (deps_.actions.applyLaunchLanguage)
        deps_.actions.applyLaunchLanguage(*chosen, chosen->language().value_or(VeskLanguage::current()));
    relaunchError_.clear();
    setShowLanguageRestart(true);
    emit languageRestartChanged();
}

void SettingsViewModel::setShowLanguageRestart(bool show)
{
    if (showLanguageRestart_ == show)
        return;
    showLanguageRestart_ = show;
    emit languageRestartChanged();
}

void SettingsViewModel::relaunchApp()
{
    if (!deps_.actions.relaunch)
        return;
    if (const std::optional<QString> failure = deps_.actions.relaunch()) {
        // This window keeps the old language: say so, and offer the restart again.
        relaunchError_ = L10n::format(QStringLiteral("Vesk 没能重新启动（%@），界面仍是原来的语言。可以再试一次，或稍后手动重启。"),
                                      *failure);
        showLanguageRestart_ = true;
    } else {
        relaunchError_.clear();
        showLanguageRestart_ = false;
    }
    emit languageRestartChanged();
}

} // namespace vesk
