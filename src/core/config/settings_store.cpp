#include "core/config/settings_store.h"

#include "core/base/log.h"
#include "core/base/notification_center.h"
#include "core/base/text_units.h"
#include "core/config/l10n.h"
#include "core/config/recording_startup_defaults.h"
#include "core/config/vesk_config.h"
#include "core/config/vesk_date_formatters.h"

#include <QThread>

#include <pwd.h>
#include <unistd.h>

#include <cmath>
#include <vector>

namespace vesk {

namespace {

const QString kSettingsTag = QStringLiteral("Settings");

const QString kApiKeyAccount = QStringLiteral("vesk_api_key");
const QString kWeChatTokenAccount = QStringLiteral("vesk_wechat_inbox_token");
const QString kAutoAnalyze = QStringLiteral("vesk_auto_analyze");
const QString kEnableStoryline = QStringLiteral("vesk_enable_storyline");
const QString kCaptureInterval = QStringLiteral("vesk_capture_interval");
const QString kJpegQuality = QStringLiteral("vesk_jpeg_quality");
const QString kSmartCapture = QStringLiteral("vesk_smart_capture");
const QString kAllowSelfCapture = QStringLiteral("vesk_allow_self_capture");
const QString kAdaptiveCapture = QStringLiteral("vesk_adaptive_capture");
const QString kHeartbeatInterval = QStringLiteral("vesk_heartbeat_interval");
const QString kHideMenuBarIcon = QStringLiteral("vesk_hide_menu_bar_icon");
const QString kDisplayName = QStringLiteral("vesk_display_name");
const QString kNameAliases = QStringLiteral("vesk_name_aliases");
const QString kVlmModel = QStringLiteral("vesk_vlm_model");
const QString kAppearance = QStringLiteral("vesk_appearance");
// The calendar server's address is its own credential (it needs no other authorisation), so it
// lives in the secret store like the relay token; earlier versions kept it in the preferences.
const QString kDingTalkEndpointAccount = QStringLiteral("vesk_dingtalk_mcp_endpoint_url");

// What the user calls the credential of an account, as a text key.
QString secretLabel(const QString& account)
{
    if (account == kApiKeyAccount)
        return QStringLiteral("API Key");
    if (account == kDingTalkEndpointAccount)
        return QStringLiteral("钉钉日历的 MCP Endpoint URL");
    return QStringLiteral("微信中转的拉取口令");
}
const QString kWeChatEndpoint = QStringLiteral("vesk_wechat_inbox_endpoint");
const QString kWeChatEnabled = QStringLiteral("vesk_wechat_inbox_enabled");
const QString kUserRoleContext = QStringLiteral("vesk_user_role_context");
const QString kKnowledgeBaseFolder = QStringLiteral("vesk_knowledge_base_folder_path");
const QString kCurrentFocusGoal = QStringLiteral("vesk_current_focus_goal");
const QString kFocusGoalDate = QStringLiteral("vesk_focus_goal_date");
const QString kOnboardingSession = QStringLiteral("vesk_onboarding_session");

constexpr double kDefaultInterval = 5.0;

double clampInterval(double value)
{
    if (!std::isfinite(value))
        return kDefaultInterval;
    return std::clamp(value, 1.0, 60.0);
}

// The full name of the user account (the GECOS field up to its first comma).
QString accountFullName()
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result || !result->pw_gecos)
        return {};
    return QString::fromLocal8Bit(result->pw_gecos).section(QLatin1Char(','), 0, 0);
}

} // namespace

const std::array<VLMModelOption, 3>& SettingsStore::vlmModelOptions()
{
    static const std::array<VLMModelOption, 3> options{{
        {QStringLiteral("qwen3-vl-plus"), QStringLiteral("Qwen3-VL-Plus"), QStringLiteral("新一代旗舰 · 均衡（推荐）")},
        {QStringLiteral("qwen3-vl-flash"), QStringLiteral("Qwen3-VL-Flash"), QStringLiteral("最快最省 · 能力略降")},
        {QStringLiteral("qwen-vl-max"), QStringLiteral("Qwen-VL-Max"), QStringLiteral("上一代 · 兼容旧行为")},
    }};
    return options;
}

SettingsStore::SettingsStore(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , preferences_(dependencies.preferences ? *dependencies.preferences : VeskConfig::preferences())
    , onboarding_(dependencies.onboarding    ? *dependencies.onboarding
                  : dependencies.preferences ? OnboardingPreferences(*dependencies.preferences)
                                             : OnboardingDefaults::preferences())
    , secrets_(*dependencies.secrets)
    , secretService_(dependencies.secretService.isEmpty() ? VeskConfig::buildInfo().bundleIdentifier
                                                          : dependencies.secretService)
    , notifications_(dependencies.notifications ? *dependencies.notifications : NotificationCenter::defaultCenter())
    , clock_(dependencies.clock ? *dependencies.clock : systemClock())
    , fullUserName_(dependencies.fullUserName ? dependencies.fullUserName : accountFullName)
    , vlmModel_(VeskConfig::defaultVLMModel)
{
    Q_ASSERT(dependencies.secrets);
    if (dependencies.readSecretsInBackground) {
        // Only the lookups leave the main thread; what a lookup leads to (a value moved out of
        // the preferences) happens where the values are taken.
        pendingSecrets_ = std::async(std::launch::async, [&secrets = secrets_, service = secretService_] {
            return std::array<SecretLookup, 3>{secrets.read(service, kApiKeyAccount),
                                               secrets.read(service, kDingTalkEndpointAccount),
                                               secrets.read(service, kWeChatTokenAccount)};
        });
    }
    loadSettings();
    isLoadingSettings_ = false;
    syncApplicationAppearance();
}

SettingsStore::~SettingsStore()
{
    // The secret store outlives this object; the reads that use it end first.
    if (pendingSecrets_.valid())
        pendingSecrets_.wait();
}

void SettingsStore::assertMainThread() const
{
    Q_ASSERT(QThread::currentThread() == thread());
}

QDateTime SettingsStore::now() const
{
    return clock_.now();
}

template <class T, class Signal>
bool SettingsStore::assign(T& field, const T& value, Signal changed)
{
    assertMainThread();
    if (field == value)
        return false;
    field = value;
    emit(this->*changed)();
    return true;
}

void SettingsStore::saveUnlessLoading()
{
    if (!isLoadingSettings_)
        saveSettings();
}

// --- Loading ---

void SettingsStore::loadSettings()
{
    Preferences& p = preferences_;
    const bool secretsPending = pendingSecrets_.valid();
    if (!secretsPending)
        setApiKey(readSecret(kApiKeyAccount, secrets_.read(secretService_, kApiKeyAccount)));
    setHasCompletedOnboarding(onboarding_.read());
    setAutoAnalyze(p.boolValue(kAutoAnalyze).value_or(true));
    setEnableStorylineLayer(p.boolValue(kEnableStoryline).value_or(true));
    setAutoStartRecording(RecordingStartupDefaults::isEnabled(p, RecordingStartupDefaults::autoStartKey));
    setCaptureInterval(p.doubleValue(kCaptureInterval).value_or(kDefaultInterval));
    setJpegQuality(p.doubleValue(kJpegQuality).value_or(0.7));
    setSmartCapture(p.boolValue(kSmartCapture).value_or(true));
    setAllowSelfCapture(p.boolValue(kAllowSelfCapture).value_or(false));
    setAdaptiveCapture(p.boolValue(kAdaptiveCapture).value_or(true));
    setHeartbeatInterval(p.doubleValue(kHeartbeatInterval).value_or(kDefaultInterval));
    setLaunchAtLogin(RecordingStartupDefaults::isEnabled(p, launchAtLoginKey));
    setHideMenuBarIcon(p.boolValue(kHideMenuBarIcon).value_or(false));
    setDisplayName(p.stringValue(kDisplayName).value_or(QString()));
    setNameAliases(p.stringValue(kNameAliases).value_or(QString()));
    setVlmModel(p.stringValue(kVlmModel).value_or(VeskConfig::defaultVLMModel));
    setAppearanceRaw(p.stringValue(kAppearance).value_or(QStringLiteral("light")));
    setLanguageSetting(VeskLanguageSetting::fromStoredValue(p.stringValue(VeskLanguageSetting::storageKey)));
    if (!secretsPending)
        setDingTalkMcpEndpointURL(readSecret(kDingTalkEndpointAccount, secrets_.read(secretService_, kDingTalkEndpointAccount)));
    setWeChatInboxEndpoint(p.stringValue(kWeChatEndpoint).value_or(QString()));
    if (!secretsPending)
        setWeChatInboxToken(readSecret(kWeChatTokenAccount, secrets_.read(secretService_, kWeChatTokenAccount)));
    setWeChatInboxEnabled(p.boolValue(kWeChatEnabled).value_or(false));
    setUserRoleContext(p.stringValue(kUserRoleContext).value_or(QString()));
    setKnowledgeBaseFolderPath(p.stringValue(kKnowledgeBaseFolder).value_or(QString()));
    setCurrentFocusGoal(p.stringValue(kCurrentFocusGoal).value_or(QString()));
    setFocusGoalDate(p.stringValue(kFocusGoalDate).value_or(QString()));
}

// --- Secrets ---

std::optional<QString>& SettingsStore::savedSecret(const QString& account)
{
    if (account == kApiKeyAccount)
        return savedApiKey_;
    if (account == kDingTalkEndpointAccount)
        return savedDingTalkMcpEndpointURL_;
    return savedWeChatInboxToken_;
}

void SettingsStore::takeSecrets() const
{
    if (!pendingSecrets_.valid())
        return;
    assertMainThread();
    const std::array<SecretLookup, 3> lookups = pendingSecrets_.get();
    // The values as loaded: set quietly, as the load sets them, before anyone could have read them.
    auto* self = const_cast<SettingsStore*>(this);
    self->apiKey_ = self->readSecret(kApiKeyAccount, lookups[0]);
    self->dingTalkMcpEndpointURL_ = self->readSecret(kDingTalkEndpointAccount, lookups[1]);
    self->weChatInboxToken_ = self->readSecret(kWeChatTokenAccount, lookups[2]);
}

QString SettingsStore::readSecret(const QString& account, SecretLookup lookup)
{
    std::optional<QString>& saved = savedSecret(account);
    // Earlier versions kept the value in the preferences store: move it into the secret store.
    if (const auto legacy = preferences_.stringValue(account)) {
        bool held = lookup.found() || legacy->isEmpty();
        if (!held && lookup.status == SecretLookup::Status::notFound) {
            QString error;
            if (secrets_.write(secretService_, account, legacy->toUtf8(), &error)) {
                held = true;
                lookup = SecretLookup{SecretLookup::Status::found, legacy->toUtf8(), {}};
            } else {
                logLine(kSettingsTag, QStringLiteral("cannot move %1 into the secret store: %2").arg(account, error));
            }
        }
        if (held) {
            preferences_.remove(account);
        } else {
            // No keyring takes it, and it may not stay in plain text: it serves this run, and the
            // owner tells the user, then deletes it (discardPlainTextSecrets).
            if (!plainTextSecretAccounts_.contains(account))
                plainTextSecretAccounts_.append(account);
            return *legacy;
        }
    }
    switch (lookup.status) {
    case SecretLookup::Status::found:
        saved = QString::fromUtf8(lookup.value);
        return *saved;
    case SecretLookup::Status::notFound:
        saved = QString();
        return {};
    case SecretLookup::Status::failed:
        logLine(kSettingsTag, QStringLiteral("cannot read %1 from the secret store: %2").arg(account, lookup.error));
        break;
    }
    return {};
}

QString SettingsStore::plainTextSecretsNotice() const
{
    takeSecrets();
    if (plainTextSecretAccounts_.isEmpty())
        return {};
    return L10n::string(QStringLiteral("旧版本把 API Key 或连接器口令以明文存在设置文件里，而系统钥匙串不可用，无法转存。"
                                       "为安全起见已从设置文件删除：本次运行仍可使用，下次启动后请在设置中重新填写。"));
}

void SettingsStore::discardPlainTextSecrets()
{
    takeSecrets();
    if (!plainTextSecretAccounts_.isEmpty())
        discardedSecretsNotice_ = plainTextSecretsNotice();
    for (const QString& account : std::as_const(plainTextSecretAccounts_))
        preferences_.remove(account);
    plainTextSecretAccounts_.clear();
}

void SettingsStore::writeSecret(const QString& account, const QString& value)
{
    std::optional<QString>& saved = savedSecret(account);
    if (saved == value)
        return;
    // An item that could not be read is never deleted just because this store saw it as empty.
    if (!saved && value.isEmpty())
        return;
    QString error;
    const bool ok = value.isEmpty() ? secrets_.remove(secretService_, account, &error)
                                    : secrets_.write(secretService_, account, value.toUtf8(), &error);
    const QString before = saveError();
    if (ok) {
        saved = value;
        secretSaveErrors_.remove(account);
    } else {
        logLine(kSettingsTag, QStringLiteral("cannot save %1 in the secret store: %2").arg(account, error));
        // The value serves this run from memory; the user must know it will be gone after a restart.
        secretSaveErrors_.insert(account, L10n::format(QStringLiteral("「%@」没有存进系统钥匙串：%@。本次运行仍可使用，重新启动后需要重新填写。"),
                                                       L10n::string(secretLabel(account)), L10n::string(error)));
    }
    if (saveError() != before)
        emit saveErrorChanged();
}

QString SettingsStore::secretSaveError() const
{
    // In the order of the settings page: the key, then the connectors.
    for (const QString& account : {kApiKeyAccount, kDingTalkEndpointAccount, kWeChatTokenAccount}) {
        if (const auto it = secretSaveErrors_.constFind(account); it != secretSaveErrors_.cend())
            return *it;
    }
    return {};
}

// --- Saving ---

void SettingsStore::put(const QString& key, const QVariant& value)
{
    const QVariant existing = preferences_.value(key);
    if (existing.typeId() == value.typeId() && existing == value)
        return;
    preferences_.setValue(key, value);
}

void SettingsStore::saveSettings()
{
    assertMainThread();
    takeSecrets();
    writeSecret(kApiKeyAccount, apiKey_);
    if (onboarding_.current().boolValue(OnboardingPreferences::completionKey) != hasCompletedOnboarding_)
        onboarding_.write(hasCompletedOnboarding_);
    put(kAutoAnalyze, autoAnalyze_);
    put(kEnableStoryline, enableStorylineLayer_);
    put(RecordingStartupDefaults::autoStartKey, autoStartRecording_);
    put(kCaptureInterval, captureInterval_);
    put(kJpegQuality, jpegQuality_);
    put(kSmartCapture, smartCapture_);
    put(kAllowSelfCapture, allowSelfCapture_);
    put(kAdaptiveCapture, adaptiveCapture_);
    put(kHeartbeatInterval, heartbeatInterval_);
    put(launchAtLoginKey, launchAtLogin_);
    put(kHideMenuBarIcon, hideMenuBarIcon_);
    put(kDisplayName, displayName_);
    put(kNameAliases, nameAliases_);
    put(kVlmModel, vlmModel_);
    put(kAppearance, toRaw(appearance_));
    put(VeskLanguageSetting::storageKey, languageSetting_.rawValue());
    writeSecret(kDingTalkEndpointAccount, dingTalkMcpEndpointURL_);
    put(kWeChatEndpoint, weChatInboxEndpoint_);
    writeSecret(kWeChatTokenAccount, weChatInboxToken_);
    put(kWeChatEnabled, weChatInboxEnabled_);
    put(kUserRoleContext, userRoleContext_);
    put(kKnowledgeBaseFolder, knowledgeBaseFolderPath_);
    put(kCurrentFocusGoal, currentFocusGoal_);
    put(kFocusGoalDate, focusGoalDate_);
    // A value whose write failed reads as stored, so put() skips it: the file is written again
    // here until it holds every setting.
    std::optional<QString> failure = preferences_.flush();
    if (!failure)
        failure = onboarding_.current().flush();
    const QString error = failure.value_or(QString());
    if (error != saveError_) {
        const QString before = saveError();
        saveError_ = error;
        if (saveError() != before)
            emit saveErrorChanged();
    }
    emit settingsSaved();
}

// --- Setters ---

void SettingsStore::setApiKey(const QString& value)
{
    takeSecrets();
    if (!assign(apiKey_, value, &SettingsStore::apiKeyChanged))
        return;
    if (isLoadingSettings_)
        return;
    saveSettings();
    if (onAPIKeyChanged)
        onAPIKeyChanged();
}

void SettingsStore::setHasCompletedOnboarding(bool value)
{
    assign(hasCompletedOnboarding_, value, &SettingsStore::hasCompletedOnboardingChanged);
    saveUnlessLoading();
}

void SettingsStore::setAutoAnalyze(bool value)
{
    assign(autoAnalyze_, value, &SettingsStore::autoAnalyzeChanged);
    saveUnlessLoading();
}

void SettingsStore::setEnableStorylineLayer(bool value)
{
    assign(enableStorylineLayer_, value, &SettingsStore::enableStorylineLayerChanged);
    saveUnlessLoading();
}

void SettingsStore::setAutoStartRecording(bool value)
{
    assign(autoStartRecording_, value, &SettingsStore::autoStartRecordingChanged);
    saveUnlessLoading();
}

void SettingsStore::setCaptureInterval(double value)
{
    assign(captureInterval_, clampInterval(value), &SettingsStore::captureIntervalChanged);
    saveUnlessLoading();
}

void SettingsStore::setJpegQuality(double value)
{
    assign(jpegQuality_, value, &SettingsStore::jpegQualityChanged);
    saveUnlessLoading();
}

void SettingsStore::setSmartCapture(bool value)
{
    assign(smartCapture_, value, &SettingsStore::smartCaptureChanged);
    saveUnlessLoading();
}

void SettingsStore::setAllowSelfCapture(bool value)
{
    assign(allowSelfCapture_, value, &SettingsStore::allowSelfCaptureChanged);
    saveUnlessLoading();
}

void SettingsStore::setAdaptiveCapture(bool value)
{
    assign(adaptiveCapture_, value, &SettingsStore::adaptiveCaptureChanged);
    saveUnlessLoading();
}

void SettingsStore::setHeartbeatInterval(double value)
{
    assign(heartbeatInterval_, clampInterval(value), &SettingsStore::heartbeatIntervalChanged);
    saveUnlessLoading();
}

void SettingsStore::setLaunchAtLogin(bool value)
{
    assign(launchAtLogin_, value, &SettingsStore::launchAtLoginChanged);
    saveUnlessLoading();
}

void SettingsStore::setHideMenuBarIcon(bool value)
{
    assign(hideMenuBarIcon_, value, &SettingsStore::hideMenuBarIconChanged);
    saveUnlessLoading();
    notifications_.post(notification_names::veskHideMenuBarIconChanged);
}

void SettingsStore::setDisplayName(const QString& value)
{
    assign(displayName_, value, &SettingsStore::displayNameChanged);
    saveUnlessLoading();
}

void SettingsStore::setNameAliases(const QString& value)
{
    assign(nameAliases_, value, &SettingsStore::nameAliasesChanged);
    saveUnlessLoading();
}

void SettingsStore::setVlmModel(const QString& value)
{
    const auto& options = vlmModelOptions();
    const bool known = std::any_of(options.begin(), options.end(),
                                   [&](const VLMModelOption& option) { return option.identifier == value; });
    assign(vlmModel_, known ? value : VeskConfig::defaultVLMModel, &SettingsStore::vlmModelChanged);
    saveUnlessLoading();
}

void SettingsStore::setAppearance(VeskAppearance value)
{
    // The palette changes first: what follows the signal builds in the new colours.
    VeskTheme::setAppearance(value);
    assign(appearance_, value, &SettingsStore::appearanceChanged);
    if (isLoadingSettings_)
        return;
    saveSettings();
    syncApplicationAppearance();
}

void SettingsStore::setAppearanceRaw(const QString& value)
{
    setAppearance(value == QLatin1String("dark") ? VeskAppearance::darkLuxury : VeskAppearance::lightClassic);
}

void SettingsStore::setLanguageSetting(VeskLanguageSetting value)
{
    if (assign(languageSetting_, value, &SettingsStore::languageSettingChanged))
        saveUnlessLoading();
}

void SettingsStore::setLanguageSettingRaw(const QString& value)
{
    setLanguageSetting(VeskLanguageSetting::fromStoredValue(value));
}

void SettingsStore::setDingTalkMcpEndpointURL(const QString& value)
{
    takeSecrets();
    if (assign(dingTalkMcpEndpointURL_, value, &SettingsStore::dingTalkMcpEndpointURLChanged))
        saveUnlessLoading();
}

void SettingsStore::setWeChatInboxEndpoint(const QString& value)
{
    if (assign(weChatInboxEndpoint_, value, &SettingsStore::weChatInboxEndpointChanged))
        saveUnlessLoading();
}

void SettingsStore::setWeChatInboxToken(const QString& value)
{
    takeSecrets();
    if (assign(weChatInboxToken_, value, &SettingsStore::weChatInboxTokenChanged))
        saveUnlessLoading();
}

void SettingsStore::setWeChatInboxEnabled(bool value)
{
    if (assign(weChatInboxEnabled_, value, &SettingsStore::weChatInboxEnabledChanged))
        saveUnlessLoading();
}

void SettingsStore::setUserRoleContext(const QString& value)
{
    if (assign(userRoleContext_, value, &SettingsStore::userRoleContextChanged))
        saveUnlessLoading();
}

void SettingsStore::setKnowledgeBaseFolderPath(const QString& value)
{
    if (assign(knowledgeBaseFolderPath_, value, &SettingsStore::knowledgeBaseFolderPathChanged))
        saveUnlessLoading();
}

void SettingsStore::setCurrentFocusGoal(const QString& value)
{
    if (!assign(currentFocusGoal_, value, &SettingsStore::currentFocusGoalChanged))
        return;
    if (isLoadingSettings_)
        return;
    setFocusGoalDate(dayString(now()));
    saveSettings();
}

void SettingsStore::setFocusGoalDate(const QString& value)
{
    assign(focusGoalDate_, value, &SettingsStore::focusGoalDateChanged);
}

void SettingsStore::clearFormerFocusGoal()
{
    assign(currentFocusGoal_, QString(), &SettingsStore::currentFocusGoalChanged);
    assign(focusGoalDate_, QString(), &SettingsStore::focusGoalDateChanged);
    saveSettings();
}

bool SettingsStore::isWeChatInboxConfigured() const
{
    return !text::isBlank(weChatInboxEndpoint_) && !text::isBlank(weChatInboxToken());
}

void SettingsStore::resetOnboarding()
{
    onboarding_.reset();
    preferences_.remove(kOnboardingSession);
    setHasCompletedOnboarding(false);
}

void SettingsStore::syncApplicationAppearance()
{
    VeskTheme::setAppearance(appearance_);
}

QString SettingsStore::dayString(const QDateTime& date)
{
    return VeskDateFormatters::string(date, QStringLiteral("yyyy-MM-dd"));
}

// --- Identity texts ---

QString SettingsStore::effectiveDisplayName() const
{
    const QString name = displayName_.trimmed();
    if (!name.isEmpty())
        return name;
    return fullUserName_().trimmed();
}

QStringList SettingsStore::allUserNames() const
{
    QStringList names;
    const QString primary = effectiveDisplayName();
    if (!primary.isEmpty())
        names.append(primary);
    for (const QString& piece : nameAliases_.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString alias = piece.trimmed();
        if (!alias.isEmpty() && !names.contains(alias))
            names.append(alias);
    }
    return names;
}

std::optional<QString> SettingsStore::userIdentityHint() const
{
    const QString primary = effectiveDisplayName();
    if (primary.isEmpty())
        return std::nullopt;
    QStringList others = allUserNames();
    others.removeAll(primary);
    const QString aliases = others.isEmpty() ? QStringLiteral("无") : others.join(QStringLiteral("、"));
    return QStringLiteral("当前桌面使用者是：") + primary + QStringLiteral("。别名包括：") + aliases
        + QStringLiteral("。当截图中出现这些名字时，代表用户本人，不是第三方联系人。在 contacts 中不要包含用户自己的名字。");
}

std::optional<QString> SettingsStore::suggestionIdentityContext() const
{
    QStringList lines;
    const QString name = effectiveDisplayName();
    if (!name.isEmpty())
        lines.append(QStringLiteral("用户：") + name);
    const QString role = userRoleContext_.trimmed();
    if (!role.isEmpty())
        lines.append(QStringLiteral("长期职责与产出物：") + role);
    if (lines.isEmpty())
        return std::nullopt;
    return lines.join(QLatin1Char('\n'));
}

} // namespace vesk
