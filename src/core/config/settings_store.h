#pragma once

#include "core/base/clock.h"
#include "core/base/preferences.h"
#include "core/base/secret_store.h"
#include "core/config/onboarding_preferences.h"
#include "core/config/recording_startup_defaults.h"
#include "core/config/vesk_language.h"
#include "core/theme/vesk_palette.h"

#include <QList>
#include <QObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <future>
#include <optional>

namespace vesk {

class NotificationCenter;

// One vision model the user may pick.
struct VLMModelOption {
    QString identifier;
    QString displayName;
    QString note;
};

// Every persisted user setting and the identity texts for prompts built from them. What builds on
// the settings lives with its users: the choice of key for each model call (APIKeyResolver), the
// vision-client factory (VLMClientFactory), the focus goals (FocusGoalStore) and the relay's
// handled messages (WeChatRelayState).
//
// Settings live in the preferences store under "vesk_…" keys; the user's provider key and the
// WeChat relay token and the DingTalk calendar address (its own credential) live only in the secret store. Reading back never fails: a missing or
// unreadable value gives its default. Assignments save at once (every setting in one save), except
// while the store loads itself. Main thread only.
class SettingsStore final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString apiKey READ apiKey WRITE setApiKey NOTIFY apiKeyChanged)
    Q_PROPERTY(bool hasCompletedOnboarding READ hasCompletedOnboarding WRITE setHasCompletedOnboarding NOTIFY hasCompletedOnboardingChanged)
    Q_PROPERTY(bool autoAnalyze READ autoAnalyze WRITE setAutoAnalyze NOTIFY autoAnalyzeChanged)
    Q_PROPERTY(bool enableStorylineLayer READ enableStorylineLayer WRITE setEnableStorylineLayer NOTIFY enableStorylineLayerChanged)
    Q_PROPERTY(bool autoStartRecording READ autoStartRecording WRITE setAutoStartRecording NOTIFY autoStartRecordingChanged)
    Q_PROPERTY(double captureInterval READ captureInterval WRITE setCaptureInterval NOTIFY captureIntervalChanged)
    Q_PROPERTY(double jpegQuality READ jpegQuality WRITE setJpegQuality NOTIFY jpegQualityChanged)
    Q_PROPERTY(bool smartCapture READ smartCapture WRITE setSmartCapture NOTIFY smartCaptureChanged)
    Q_PROPERTY(bool allowSelfCapture READ allowSelfCapture WRITE setAllowSelfCapture NOTIFY allowSelfCaptureChanged)
    Q_PROPERTY(bool adaptiveCapture READ adaptiveCapture WRITE setAdaptiveCapture NOTIFY adaptiveCaptureChanged)
    Q_PROPERTY(double heartbeatInterval READ heartbeatInterval WRITE setHeartbeatInterval NOTIFY heartbeatIntervalChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(bool hideMenuBarIcon READ hideMenuBarIcon WRITE setHideMenuBarIcon NOTIFY hideMenuBarIconChanged)
    Q_PROPERTY(QString displayName READ displayName WRITE setDisplayName NOTIFY displayNameChanged)
    Q_PROPERTY(QString nameAliases READ nameAliases WRITE setNameAliases NOTIFY nameAliasesChanged)
    Q_PROPERTY(QString vlmModel READ vlmModel WRITE setVlmModel NOTIFY vlmModelChanged)
    // The appearance as its stored text, "light" or "dark".
    Q_PROPERTY(QString appearance READ appearanceRaw WRITE setAppearanceRaw NOTIFY appearanceChanged)
    // The language setting as its stored text, "system", "zh-Hans" or "en".
    Q_PROPERTY(QString languageSetting READ languageSettingRaw WRITE setLanguageSettingRaw NOTIFY languageSettingChanged)
    // Why the last save could not write the settings (a full disk) or keep a credential in the
    // keyring; empty once a save stored them.
    Q_PROPERTY(QString saveError READ saveError NOTIFY saveErrorChanged)
    Q_PROPERTY(QString dingTalkMcpEndpointURL READ dingTalkMcpEndpointURL WRITE setDingTalkMcpEndpointURL NOTIFY dingTalkMcpEndpointURLChanged)
    Q_PROPERTY(QString weChatInboxEndpoint READ weChatInboxEndpoint WRITE setWeChatInboxEndpoint NOTIFY weChatInboxEndpointChanged)
    Q_PROPERTY(QString weChatInboxToken READ weChatInboxToken WRITE setWeChatInboxToken NOTIFY weChatInboxTokenChanged)
    Q_PROPERTY(bool weChatInboxEnabled READ weChatInboxEnabled WRITE setWeChatInboxEnabled NOTIFY weChatInboxEnabledChanged)
    Q_PROPERTY(QString userRoleContext READ userRoleContext WRITE setUserRoleContext NOTIFY userRoleContextChanged)
    Q_PROPERTY(QString knowledgeBaseFolderPath READ knowledgeBaseFolderPath WRITE setKnowledgeBaseFolderPath NOTIFY knowledgeBaseFolderPathChanged)

public:
    // What the store reads and writes besides itself. Null members take the process-wide ones.
    struct Dependencies {
        Preferences* preferences = nullptr;                // VeskConfig::preferences()
        // OnboardingDefaults::preferences(); with only `preferences` given, that store alone.
        std::optional<OnboardingPreferences> onboarding;
        SecretStore* secrets = nullptr;                    // required
        QString secretService;                             // empty: the bundle identifier
        NotificationCenter* notifications = nullptr;       // NotificationCenter::defaultCenter()
        Clock* clock = nullptr;                            // systemClock()
        std::function<QString()> fullUserName;             // the account's full name (GECOS)
        // The three secrets are read on a thread of their own, begun by the constructor, and
        // waited for where one is first used (read, set or saved): a keyring answers each read
        // over D-Bus, one after another, and the start has other work meanwhile.
        bool readSecretsInBackground = false;
    };

    static inline const QString& launchAtLoginKey = RecordingStartupDefaults::launchAtLoginKey;
    static const std::array<VLMModelOption, 3>& vlmModelOptions();
    static constexpr std::array<int, 7> captureIntervalPresets{1, 3, 5, 10, 15, 30, 60};

    // Creates the store with every default and reads the settings back.
    explicit SettingsStore(Dependencies dependencies, QObject* parent = nullptr);
    ~SettingsStore() override;

    // --- Persisted settings ---
    QString apiKey() const
    {
        takeSecrets();
        return apiKey_;
    }
    void setApiKey(const QString& value);
    bool hasCompletedOnboarding() const { return hasCompletedOnboarding_; }
    void setHasCompletedOnboarding(bool value);
    bool autoAnalyze() const { return autoAnalyze_; }
    void setAutoAnalyze(bool value);
    bool enableStorylineLayer() const { return enableStorylineLayer_; }
    void setEnableStorylineLayer(bool value);
    bool autoStartRecording() const { return autoStartRecording_; }
    void setAutoStartRecording(bool value);
    // Seconds, 1 to 60; other values are clamped, a value that is not finite gives 5.
    double captureInterval() const { return captureInterval_; }
    void setCaptureInterval(double value);
    double jpegQuality() const { return jpegQuality_; }
    void setJpegQuality(double value);
    bool smartCapture() const { return smartCapture_; }
    void setSmartCapture(bool value);
    bool allowSelfCapture() const { return allowSelfCapture_; }
    void setAllowSelfCapture(bool value);
    bool adaptiveCapture() const { return adaptiveCapture_; }
    void setAdaptiveCapture(bool value);
    // Seconds, 1 to 60, as captureInterval.
    double heartbeatInterval() const { return heartbeatInterval_; }
    void setHeartbeatInterval(double value);
    bool launchAtLogin() const { return launchAtLogin_; }
    void setLaunchAtLogin(bool value);
    // Every assignment also posts veskHideMenuBarIconChanged.
    bool hideMenuBarIcon() const { return hideMenuBarIcon_; }
    void setHideMenuBarIcon(bool value);
    QString displayName() const { return displayName_; }
    void setDisplayName(const QString& value);
    // Other names of the user, separated by ",".
    QString nameAliases() const { return nameAliases_; }
    void setNameAliases(const QString& value);
    // One of vlmModelOptions(); anything else becomes the default model.
    QString vlmModel() const { return vlmModel_; }
    void setVlmModel(const QString& value);
    VeskAppearance appearance() const { return appearance_; }
    void setAppearance(VeskAppearance value);
    QString appearanceRaw() const { return toRaw(appearance_); }
    void setAppearanceRaw(const QString& value);
    // Takes effect at the next launch.
    VeskLanguageSetting languageSetting() const { return languageSetting_; }
    void setLanguageSetting(VeskLanguageSetting value);
    QString languageSettingRaw() const { return languageSetting_.rawValue(); }
    void setLanguageSettingRaw(const QString& value);
    QString dingTalkMcpEndpointURL() const
    {
        takeSecrets();
        return dingTalkMcpEndpointURL_;
    }
    void setDingTalkMcpEndpointURL(const QString& value);
    QString weChatInboxEndpoint() const { return weChatInboxEndpoint_; }
    void setWeChatInboxEndpoint(const QString& value);
    QString weChatInboxToken() const
    {
        takeSecrets();
        return weChatInboxToken_;
    }
    void setWeChatInboxToken(const QString& value);
    bool weChatInboxEnabled() const { return weChatInboxEnabled_; }
    void setWeChatInboxEnabled(bool value);
    QString userRoleContext() const { return userRoleContext_; }
    void setUserRoleContext(const QString& value);
    QString knowledgeBaseFolderPath() const { return knowledgeBaseFolderPath_; }
    void setKnowledgeBaseFolderPath(const QString& value);
    // The former single goal, kept only to be migrated into the focus goals (FocusGoalStore).
    QString currentFocusGoal() const { return currentFocusGoal_; }
    // A different value also sets focusGoalDate to today and saves.
    void setCurrentFocusGoal(const QString& value);
    QString focusGoalDate() const { return focusGoalDate_; }
    // Stores the day ("yyyy-MM-dd"); saves nothing by itself.
    void setFocusGoalDate(const QString& value);
    // Empties the former goal and its day and saves, once the goal has been migrated.
    void clearFormerFocusGoal();

    // True while the settings are read back at creation; the save rules are suspended meanwhile.
    bool isLoadingSettings() const { return isLoadingSettings_; }
    // Writes every setting now. When the preferences file cannot be written, the settings hold for
    // this run and saveError() says why (they would be gone at the next start); the next save
    // writes them all again. A credential the keyring refuses (none running, locked) holds for
    // this run as well, is never written anywhere else, and is tried again by the next save.
    void saveSettings();
    // The preferences file's failure first, else the credential's ("<which> 没有存进系统钥匙串：<why>…").
    QString saveError() const { return saveError_.isEmpty() ? secretSaveError() : saveError_; }
    // Why the last credential that was to be saved could not be kept in the keyring; empty once
    // every credential was kept.
    QString secretSaveError() const;
    // Both the relay endpoint and its token hold text after trimming.
    bool isWeChatInboxConfigured() const;
    // Makes the first-run wizard start again from its beginning.
    void resetOnboarding();

    // Credentials (the model key, the calendar address, the relay token) that an earlier version
    // left in plain text in the settings file and that no keyring could take at load: they serve
    // this run from memory, and must not stay in the file. The notice tells the user so; empty when
    // there are none.
    QString plainTextSecretsNotice() const;
    // Deletes those credentials from the settings file; called once the user has been told.
    void discardPlainTextSecrets();
    // The notice of the credentials deleted this run, kept for the settings to show until the
    // application ends (a toast can be replaced before the user reads it); empty when none were.
    QString discardedSecretsNotice() const { return discardedSecretsNotice_; }

    // Called once after each change of apiKey (not while loading). Set once by its owner.
    std::function<void()> onAPIKeyChanged;

    // --- Identity texts for prompts ---
    QString effectiveDisplayName() const;
    QStringList allUserNames() const;
    std::optional<QString> userIdentityHint() const;
    std::optional<QString> suggestionIdentityContext() const;

    // "yyyy-MM-dd" of `date` in the current locale and time zone.
    static QString dayString(const QDateTime& date);

    // The preferences the settings live in (the smoke-test or isolated suite in those runs). Other
    // small per-user answers that must follow the same suite are kept here too.
    Preferences& preferences() const { return preferences_; }

signals:
    void apiKeyChanged();
    void hasCompletedOnboardingChanged();
    void autoAnalyzeChanged();
    void enableStorylineLayerChanged();
    void autoStartRecordingChanged();
    void captureIntervalChanged();
    void jpegQualityChanged();
    void smartCaptureChanged();
    void allowSelfCaptureChanged();
    void adaptiveCaptureChanged();
    void heartbeatIntervalChanged();
    void launchAtLoginChanged();
    void hideMenuBarIconChanged();
    void displayNameChanged();
    void nameAliasesChanged();
    void vlmModelChanged();
    void appearanceChanged();
    void languageSettingChanged();
    void dingTalkMcpEndpointURLChanged();
    void weChatInboxEndpointChanged();
    void weChatInboxTokenChanged();
    void weChatInboxEnabledChanged();
    void userRoleContextChanged();
    void knowledgeBaseFolderPathChanged();
    void currentFocusGoalChanged();
    void focusGoalDateChanged();
    // After every save of all settings.
    void settingsSaved();
    void saveErrorChanged();

private:
    void loadSettings();
    void syncApplicationAppearance();
    void saveUnlessLoading();
    // Stores a value under `key` unless the same value is stored there already.
    void put(const QString& key, const QVariant& value);
    QString readSecret(const QString& account, SecretLookup lookup);
    // Waits for the secrets read in the background, once, and keeps them as the loaded values.
    void takeSecrets() const;
    void writeSecret(const QString& account, const QString& value);
    std::optional<QString>& savedSecret(const QString& account);
    QDateTime now() const;
    void assertMainThread() const;

    template <class T, class Signal>
    bool assign(T& field, const T& value, Signal changed);

    Preferences& preferences_;
    OnboardingPreferences onboarding_;
    SecretStore& secrets_;
    QString secretService_;
    NotificationCenter& notifications_;
    Clock& clock_;
    std::function<QString()> fullUserName_;

    bool isLoadingSettings_ = true;
    QString saveError_;
    // Per credential account, the text of its failed keyring write.
    QMap<QString, QString> secretSaveErrors_;

    QString apiKey_;
    bool hasCompletedOnboarding_ = false;
    bool autoAnalyze_ = true;
    bool enableStorylineLayer_ = true;
    bool autoStartRecording_ = true;
    double captureInterval_ = 5.0;
    double jpegQuality_ = 0.7;
    bool smartCapture_ = true;
    bool allowSelfCapture_ = false;
    bool adaptiveCapture_ = true;
    double heartbeatInterval_ = 5.0;
    bool launchAtLogin_ = true;
    bool hideMenuBarIcon_ = false;
    QString displayName_;
    QString nameAliases_;
    QString vlmModel_;
    VeskAppearance appearance_ = VeskAppearance::lightClassic;
    VeskLanguageSetting languageSetting_ = VeskLanguageSetting::system;
    QString dingTalkMcpEndpointURL_;
    QString weChatInboxEndpoint_;
    QString weChatInboxToken_;
    bool weChatInboxEnabled_ = false;
    QString userRoleContext_;
    QString knowledgeBaseFolderPath_;
    QString currentFocusGoal_;
    QString focusGoalDate_;

    // Secret values known to be in the secret store, so that a save touches it only on change.
    std::optional<QString> savedApiKey_;
    std::optional<QString> savedWeChatInboxToken_;
    std::optional<QString> savedDingTalkMcpEndpointURL_;
    QStringList plainTextSecretAccounts_;  // left in the preferences at load, no keyring to take them
    // The key's, the calendar address's and the relay token's lookups while they are being read.
    mutable std::future<std::array<SecretLookup, 3>> pendingSecrets_;
    QString discardedSecretsNotice_;
};

} // namespace vesk
