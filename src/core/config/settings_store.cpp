#include "core/config/settings_store.h"

#include "core/base/json.h"
#include "core/base/log.h"
#include "core/config/date_formatter.h"
#include "core/config/vesk_config.h"
#include "core/config/vesk_date_formatters.h"
#include "core/gateway/model_gateway_session.h"
#include "core/gateway/model_transport.h"
#include "core/startup/notification_center.h"
#include "core/startup/recording_startup_defaults.h"

#include <QJsonDocument>
#include <QThread>
#include <QTimer>

#include <pwd.h>
#include <unistd.h>

#include <cmath>
#include <vector>

namespace vesk {

namespace {

const QString kTag = QStringLiteral("Settings");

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
const QString kDingTalkEndpoint = QStringLiteral("vesk_dingtalk_mcp_endpoint_url");
const QString kWeChatEndpoint = QStringLiteral("vesk_wechat_inbox_endpoint");
const QString kWeChatEnabled = QStringLiteral("vesk_wechat_inbox_enabled");
const QString kWeChatHandledIds = QStringLiteral("vesk_wechat_handled_msg_ids");
const QString kUserRoleContext = QStringLiteral("vesk_user_role_context");
const QString kKnowledgeBaseFolder = QStringLiteral("vesk_knowledge_base_folder_path");
const QString kCurrentFocusGoal = QStringLiteral("vesk_current_focus_goal");
const QString kFocusGoalDate = QStringLiteral("vesk_focus_goal_date");
const QString kFocusGoals = QStringLiteral("vesk_focus_goals");
const QString kOnboardingSession = QStringLiteral("vesk_onboarding_session");

constexpr double kDefaultInterval = 5.0;

double clampInterval(double value)
{
    if (!std::isfinite(value))
        return kDefaultInterval;
    return std::clamp(value, 1.0, 60.0);
}

// The days of the focus-goal settings, read with a fixed locale in the current time zone.
const DateFormatter& dayFormatter()
{
    static const DateFormatter formatter(QStringLiteral("yyyy-MM-dd"), QLocale(QStringLiteral("en_US_POSIX")),
                                         QTimeZone::systemTimeZone());
    return formatter;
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

bool isBlank(const QString& text)
{
    return text.trimmed().isEmpty();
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
    loadSettings();
    isLoadingSettings_ = false;
    syncApplicationAppearance();
}

SettingsStore::~SettingsStore() = default;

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
    setApiKey(readSecret(kApiKeyAccount));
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
    setDingTalkMcpEndpointURL(p.stringValue(kDingTalkEndpoint).value_or(QString()));
    setWeChatInboxEndpoint(p.stringValue(kWeChatEndpoint).value_or(QString()));
    setWeChatInboxToken(readSecret(kWeChatTokenAccount));
    setWeChatInboxEnabled(p.boolValue(kWeChatEnabled).value_or(false));
    QStringList handled;
    if (const auto stored = p.listValue(kWeChatHandledIds)) {
        bool allTexts = true;
        for (const QVariant& entry : *stored) {
            allTexts = allTexts && entry.typeId() == QMetaType::QString;
            handled.append(entry.toString());
        }
        if (!allTexts)
            handled.clear();
    }
    setWeChatHandledMessageIds(handled);
    setUserRoleContext(p.stringValue(kUserRoleContext).value_or(QString()));
    setKnowledgeBaseFolderPath(p.stringValue(kKnowledgeBaseFolder).value_or(QString()));
    setCurrentFocusGoal(p.stringValue(kCurrentFocusGoal).value_or(QString()));
    setFocusGoalDate(p.stringValue(kFocusGoalDate).value_or(QString()));
    loadFocusGoals();
    migrateLegacyFocusGoalIfNeeded();
}

void SettingsStore::loadFocusGoals()
{
    const QVariant stored = preferences_.value(kFocusGoals);
    if (!stored.isValid()) {
        setFocusGoals({});
        return;
    }
    QList<FocusGoal> goals;
    int unreadableGoals = 0;
    int goalsWithoutSteps = 0;
    bool readable = false;
    if (const auto data = preferences_.dataValue(kFocusGoals)) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(*data, &error);
        if (error.error == QJsonParseError::NoError && document.isArray()) {
            readable = true;
            const QDateTime readingTime = now();
            // Element by element, so one unreadable goal does not cost the others.
            for (const QJsonValue& element : document.array()) {
                try {
                    bool stepsUnreadable = false;
                    goals.append(FocusGoal::fromJson(element, readingTime, &stepsUnreadable));
                    goalsWithoutSteps += stepsUnreadable ? 1 : 0;
                } catch (const DecodeError&) {
                    unreadableGoalElements_.append(element);
                    ++unreadableGoals;
                }
            }
        }
    }
    if (!readable || unreadableGoals > 0 || goalsWithoutSteps > 0) {
        keepStoredGoals_ = true;
        logLine(kTag, readable ? QStringLiteral("stored focus goals not fully readable (%1 goals unreadable, %2 with "
                                                "unreadable steps); the stored list is kept until the goals change")
                                     .arg(unreadableGoals)
                                     .arg(goalsWithoutSteps)
                               : QStringLiteral("stored focus goals unreadable; kept until the goals change"));
    }
    setFocusGoals(goals);
}

void SettingsStore::migrateLegacyFocusGoalIfNeeded()
{
    const QString former = currentFocusGoal_.trimmed();
    // A stored list that could not be read counts as present: the migration must not replace it.
    if (!focusGoals_.isEmpty() || keepStoredGoals_ || former.isEmpty())
        return;
    const QDateTime when = dayFormatter().date(focusGoalDate_).value_or(now());
    FocusGoal goal;
    goal.id = newGoalIdentifier();
    goal.text = former;
    goal.createdAt = when;
    goal.updatedAt = when;
    setFocusGoals({goal});
    setCurrentFocusGoal(QString());
    setFocusGoalDate(QString());
    saveSettings();
    logLine(kTag, QStringLiteral("已将旧的单目标迁移为目标列表（1 条）并落盘"));
}

// --- Secrets ---

QString SettingsStore::readSecret(const QString& account)
{
    std::optional<QString>& saved = account == kApiKeyAccount ? savedApiKey_ : savedWeChatInboxToken_;
    SecretLookup lookup = secrets_.read(secretService_, account);
    // Earlier versions kept the value in the preferences store: move it into the secret store.
    if (const auto legacy = preferences_.stringValue(account)) {
        bool held = lookup.found() || legacy->isEmpty();
        if (!held && lookup.status == SecretLookup::Status::notFound) {
            QString error;
            if (secrets_.write(secretService_, account, legacy->toUtf8(), &error)) {
                held = true;
                lookup = SecretLookup{SecretLookup::Status::found, legacy->toUtf8(), {}};
            } else {
                logLine(kTag, QStringLiteral("cannot move %1 into the secret store: %2").arg(account, error));
            }
        }
        if (held) {
            preferences_.remove(account);
        } else {
            // Removing it now would lose it; the next launch tries again.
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
        logLine(kTag, QStringLiteral("cannot read %1 from the secret store: %2").arg(account, lookup.error));
        break;
    }
    return {};
}

void SettingsStore::writeSecret(const QString& account, const QString& value)
{
    std::optional<QString>& saved = account == kApiKeyAccount ? savedApiKey_ : savedWeChatInboxToken_;
    if (saved == value)
        return;
    // An item that could not be read is never deleted just because this store saw it as empty.
    if (!saved && value.isEmpty())
        return;
    QString error;
    const bool ok = value.isEmpty() ? secrets_.remove(secretService_, account, &error)
                                    : secrets_.write(secretService_, account, value.toUtf8(), &error);
    if (ok)
        saved = value;
    else
        logLine(kTag, QStringLiteral("cannot save %1 in the secret store: %2").arg(account, error));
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
    put(kDingTalkEndpoint, dingTalkMcpEndpointURL_);
    put(kWeChatEndpoint, weChatInboxEndpoint_);
    writeSecret(kWeChatTokenAccount, weChatInboxToken_);
    put(kWeChatEnabled, weChatInboxEnabled_);
    QVariantList handled;
    for (const QString& id : weChatHandledMessageIds_)
        handled.append(id);
    put(kWeChatHandledIds, handled);
    put(kUserRoleContext, userRoleContext_);
    put(kKnowledgeBaseFolder, knowledgeBaseFolderPath_);
    put(kCurrentFocusGoal, currentFocusGoal_);
    put(kFocusGoalDate, focusGoalDate_);
    if (!keepStoredGoals_) {
        QJsonArray array;
        for (const FocusGoal& goal : focusGoals_)
            array.append(goal.toJson());
        for (const QJsonValue& element : unreadableGoalElements_)
            array.append(element);
        put(kFocusGoals, QJsonDocument(array).toJson(QJsonDocument::Compact));
    }
    emit settingsSaved();
}

// --- Setters ---

void SettingsStore::setApiKey(const QString& value)
{
    if (!assign(apiKey_, value, &SettingsStore::apiKeyChanged))
        return;
    setRejectedUserKey(std::nullopt);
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
    assign(appearance_, value, &SettingsStore::appearanceChanged);
    VeskTheme::setAppearance(value);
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
    if (assign(weChatInboxToken_, value, &SettingsStore::weChatInboxTokenChanged))
        saveUnlessLoading();
}

void SettingsStore::setWeChatInboxEnabled(bool value)
{
    if (assign(weChatInboxEnabled_, value, &SettingsStore::weChatInboxEnabledChanged))
        saveUnlessLoading();
}

void SettingsStore::setWeChatHandledMessageIds(const QStringList& value)
{
    assign(weChatHandledMessageIds_, value, &SettingsStore::weChatHandledMessageIdsChanged);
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

bool SettingsStore::isWeChatInboxConfigured() const
{
    return !isBlank(weChatInboxEndpoint_) && !isBlank(weChatInboxToken_);
}

void SettingsStore::markWeChatMessageHandled(const QString& id)
{
    assertMainThread();
    if (weChatHandledMessageIds_.contains(id))
        return;
    QStringList ids = weChatHandledMessageIds_;
    ids.append(id);
    if (ids.size() > weChatHandledMessageLimit)
        ids.erase(ids.begin(), ids.begin() + (ids.size() - weChatHandledMessageLimit));
    setWeChatHandledMessageIds(ids);
    saveUnlessLoading();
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

// --- Focus goals ---

void SettingsStore::writeGoals(const QList<FocusGoal>& goals)
{
    assertMainThread();
    const bool changed = goals != focusGoals_;
    focusGoals_ = goals;
    emit focusGoalsChanged();
    if (changed && !isLoadingSettings_) {
        keepStoredGoals_ = false;
        saveSettings();
    }
}

void SettingsStore::setFocusGoals(const QList<FocusGoal>& goals)
{
    if (goals != focusGoals_)
        writeGoals(goals);
}

QList<FocusGoal> SettingsStore::activeFocusGoals() const
{
    QList<FocusGoal> active;
    for (const FocusGoal& goal : focusGoals_) {
        if (goal.isActive && !isBlank(goal.text))
            active.append(goal);
    }
    return active;
}

QString SettingsStore::addFocusGoal(const QString& text, const QString& note)
{
    FocusGoal goal;
    goal.id = newGoalIdentifier();
    goal.text = text;
    goal.note = note;
    goal.createdAt = now();
    goal.updatedAt = goal.createdAt;
    QList<FocusGoal> goals = focusGoals_;
    goals.append(goal);
    writeGoals(goals);
    return goal.id;
}

void SettingsStore::updateFocusGoal(const QString& id, const std::function<void(FocusGoal&)>& edit)
{
    const auto it = std::find_if(focusGoals_.cbegin(), focusGoals_.cend(), [&](const FocusGoal& g) { return g.id == id; });
    if (it == focusGoals_.cend())
        return;
    const qsizetype index = it - focusGoals_.cbegin();
    const FocusGoal& stored = focusGoals_.at(index);
    FocusGoal copy = stored;
    edit(copy);
    if (copy == stored)
        return;
    if (copy.text != stored.text || copy.note != stored.note)
        copy.updatedAt = now();
    QList<FocusGoal> goals = focusGoals_;
    goals[index] = copy;
    writeGoals(goals);
}

void SettingsStore::removeFocusGoal(const QString& id)
{
    QList<FocusGoal> goals = focusGoals_;
    if (goals.removeIf([&](const FocusGoal& g) { return g.id == id; }) > 0)
        writeGoals(goals);
}

std::optional<QString> SettingsStore::addSubGoal(const QString& goalId, const QString& text, SubGoalOrigin origin)
{
    const auto it = std::find_if(focusGoals_.cbegin(), focusGoals_.cend(), [&](const FocusGoal& g) { return g.id == goalId; });
    if (it == focusGoals_.cend())
        return std::nullopt;
    const qsizetype index = it - focusGoals_.cbegin();
    SubGoal step;
    step.id = newGoalIdentifier();
    step.text = text;
    step.origin = origin;
    step.createdAt = now();
    QList<FocusGoal> goals = focusGoals_;
    goals[index].subGoals.append(step);
    writeGoals(goals);
    goals[index].updatedAt = now();
    writeGoals(goals);
    return step.id;
}

void SettingsStore::updateSubGoal(const QString& goalId, const QString& subGoalId,
                                  const std::function<void(SubGoal&)>& edit)
{
    const auto goal = std::find_if(focusGoals_.cbegin(), focusGoals_.cend(), [&](const FocusGoal& g) { return g.id == goalId; });
    if (goal == focusGoals_.cend())
        return;
    const qsizetype goalIndex = goal - focusGoals_.cbegin();
    const auto step = std::find_if(goal->subGoals.cbegin(), goal->subGoals.cend(),
                                   [&](const SubGoal& s) { return s.id == subGoalId; });
    if (step == goal->subGoals.cend())
        return;
    const qsizetype stepIndex = step - goal->subGoals.cbegin();
    SubGoal copy = *step;
    edit(copy);
    if (copy == *step)
        return;
    if (copy.isDone != step->isDone)
        copy.doneAt = copy.isDone ? std::optional<QDateTime>(now()) : std::nullopt;
    QList<FocusGoal> goals = focusGoals_;
    goals[goalIndex].subGoals[stepIndex] = copy;
    writeGoals(goals);
    goals[goalIndex].updatedAt = now();
    writeGoals(goals);
}

void SettingsStore::removeSubGoal(const QString& goalId, const QString& subGoalId)
{
    const auto goal = std::find_if(focusGoals_.cbegin(), focusGoals_.cend(), [&](const FocusGoal& g) { return g.id == goalId; });
    if (goal == focusGoals_.cend())
        return;
    const qsizetype goalIndex = goal - focusGoals_.cbegin();
    QList<FocusGoal> goals = focusGoals_;
    if (goals[goalIndex].subGoals.removeIf([&](const SubGoal& s) { return s.id == subGoalId; }) == 0)
        return;
    writeGoals(goals);
    goals[goalIndex].updatedAt = now();
    writeGoals(goals);
}

void SettingsStore::pruneEmptyFocusGoals()
{
    QList<FocusGoal> goals = focusGoals_;
    if (goals.removeIf([](const FocusGoal& g) { return isBlank(g.text) && isBlank(g.note); }) > 0)
        writeGoals(goals);
}

int SettingsStore::appendParsedGoals(const QList<ParsedGoalEntry>& entries)
{
    int count = 0;
    for (const ParsedGoalEntry& entry : entries) {
        const QString text = entry.text.trimmed();
        if (text.isEmpty())
            continue;
        const QDateTime created = now();
        FocusGoal goal;
        goal.id = newGoalIdentifier();
        goal.text = text;
        goal.note = entry.note;
        if (entry.deadline)
            goal.deadline = dayFormatter().date(*entry.deadline);
        for (const QString& stepText : entry.subGoals) {
            const QString trimmed = stepText.trimmed();
            if (trimmed.isEmpty())
                continue;
            SubGoal step;
            step.id = newGoalIdentifier();
            step.text = trimmed;
            step.origin = SubGoalOrigin::aiSplit;
            step.createdAt = created;
            goal.subGoals.append(step);
        }
        goal.createdAt = created;
        goal.updatedAt = created;
        QList<FocusGoal> goals = focusGoals_;
        goals.append(goal);
        writeGoals(goals);
        ++count;
    }
    return count;
}

QStringList SettingsStore::applyGoalProgress(const QList<VLMClient::GoalProgressUpdate>& updates,
                                             double autoCompleteThreshold)
{
    QStringList completed;
    for (const auto& update : updates) {
        if (update.status != QLatin1String("done") || update.confidence.value_or(0.0) < autoCompleteThreshold)
            continue;
        for (qsizetype g = 0; g < focusGoals_.size(); ++g) {
            const QList<SubGoal>& steps = focusGoals_.at(g).subGoals;
            const auto step = std::find_if(steps.cbegin(), steps.cend(), [&](const SubGoal& s) {
                return s.id == update.subGoalId && !s.isDone;
            });
            if (step == steps.cend())
                continue;
            const qsizetype s = step - steps.cbegin();
            QList<FocusGoal> goals = focusGoals_;
            goals[g].subGoals[s].isDone = true;
            writeGoals(goals);
            goals[g].subGoals[s].doneAt = now();
            writeGoals(goals);
            goals[g].updatedAt = now();
            writeGoals(goals);
            completed.append(update.subGoalId);
        }
    }
    return completed;
}

std::optional<QString> SettingsStore::focusGoalForPrompt(const std::optional<QString>& projectID) const
{
    const QDateTime current = now();
    QStringList blocks;
    int number = 0;
    for (const FocusGoal& goal : activeFocusGoals()) {
        if (goal.projectID != projectID)
            continue;
        QStringList lines;
        QString head = QString::number(++number) + QStringLiteral(". ") + goal.text.trimmed();
        if (const auto progress = goal.progressLabel())
            head += QStringLiteral("（子目标完成 ") + *progress + QStringLiteral("）");
        lines.append(head);
        if (!isBlank(goal.note))
            lines.append(QStringLiteral("   补充：") + goal.note.trimmed());
        if (const auto deadline = goal.deadlineLabel(current))
            lines.append(QStringLiteral("   截止：") + *deadline);
        if (!goal.subGoals.isEmpty()) {
            lines.append(QStringLiteral("   子目标："));
            for (const SubGoal& step : goal.subGoals) {
                lines.append(QStringLiteral("      - ") + (step.isDone ? QStringLiteral("[已完成]") : QStringLiteral("[未完成]"))
                             + QStringLiteral(" (") + step.id + QStringLiteral(") ") + step.text.trimmed());
            }
        }
        const int stale = goal.daysSinceUpdate(current);
        if (stale >= 7)
            lines.append(QStringLiteral("   （已 ") + QString::number(stale) + QStringLiteral(" 天未更新，可能不再是当前重心，请适当折价）"));
        blocks.append(lines.join(QLatin1Char('\n')));
    }
    if (blocks.isEmpty())
        return std::nullopt;
    return blocks.join(QLatin1Char('\n'));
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

// --- Key resolution and remembered failures ---

void SettingsStore::setRejectedUserKey(const std::optional<QString>& value)
{
    assign(rejectedUserKey_, value, &SettingsStore::rejectedUserKeyChanged);
}

void SettingsStore::setRejectedUserKeyFailure(const std::optional<APIFailure>& value)
{
    assign(rejectedUserKeyFailure_, value, &SettingsStore::rejectedUserKeyFailureChanged);
}

void SettingsStore::setSharedAIFailure(const std::optional<APIFailure>& value)
{
    assign(sharedAIFailure_, value, &SettingsStore::sharedAIFailureChanged);
}

ResolvedAPIKey SettingsStore::resolveAPIKey() const
{
    const QString key = apiKey_.trimmed();
    if (!key.isEmpty()) {
        if (rejectedUserKey_ == key)
            return {QString(), APIKeyMode::unavailable};
        return {key, APIKeyMode::userProvided};
    }
    if (sharedAIFailure_ || !ModelTransport::endpoint())
        return {QString(), APIKeyMode::unavailable};
    return {ModelTransport::gatewayMarker, APIKeyMode::builtinGateway};
}

std::variant<ResolvedAPIKey, APIFailure> SettingsStore::resolveKeyOrFailure() const
{
    const ResolvedAPIKey resolved = resolveAPIKey();
    if (resolved.mode != APIKeyMode::unavailable)
        return resolved;
    if (rejectedUserKeyFailure_ && rejectedUserKey_ && *rejectedUserKey_ == apiKey_.trimmed())
        return *rejectedUserKeyFailure_;
    if (sharedAIFailure_)
        return *sharedAIFailure_;
    return APIFailure::noKey();
}

std::optional<VLMClientChoice> SettingsStore::createVLMClient(const std::optional<QString>&) const
{
    const ResolvedAPIKey resolved = resolveAPIKey();
    if (resolved.key.isEmpty())
        return std::nullopt;
    return VLMClientChoice{std::make_unique<VLMClient>(resolved.key, vlmModel_, true), resolved.mode};
}

APIFailure SettingsStore::noteAPIFailure(const APIFailure& failure, std::optional<APIKeyMode> mode,
                                         const std::optional<QString>& usedKey)
{
    assertMainThread();
    const QString key = apiKey_.trimmed();
    const bool builtinChannel = mode ? *mode == APIKeyMode::builtinGateway : key.isEmpty();
    const auto kind = failure.kind().value;
    if (!builtinChannel) {
        const bool rejection = kind == APIFailureKind::invalidKey || kind == APIFailureKind::arrearage;
        // A failure of a call made with an older key says nothing about the key in use now.
        const bool aboutCurrentKey = !usedKey || usedKey->trimmed() == key;
        if (rejection && aboutCurrentKey && !key.isEmpty() && rejectedUserKey_ != key) {
            setRejectedUserKey(key);
            setRejectedUserKeyFailure(failure);
        }
        return failure;
    }
    if (kind == APIFailureKind::noKey || kind == APIFailureKind::invalidKey || kind == APIFailureKind::arrearage)
        setSharedAIFailure(failure);
    QTimer::singleShot(0, this, [failure] { ModelGatewaySession::shared()->noteFailure(failure, std::nullopt); });
    return failure;
}

void SettingsStore::resumeSharedAI()
{
    setSharedAIFailure(std::nullopt);
    QTimer::singleShot(0, this, [] { ModelGatewaySession::shared()->clearCooldown(); });
}

} // namespace vesk
