#include "core/config/settings_store.h"

#include "core/base/log.h"
#include "core/base/notification_center.h"
#include "core/config/vesk_config.h"
#include "core/theme/vesk_palette.h"

#include "support/settings_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace vesk {
namespace {

using SettingsStoreTest = test::SettingsFixture;

TEST_F(SettingsStoreTest, FreshStoreLoadsDefaultsAndWritesNothing)
{
    auto store = makeStore();
    EXPECT_TRUE(store->autoAnalyze());
    EXPECT_TRUE(store->enableStorylineLayer());
    EXPECT_TRUE(store->autoStartRecording());
    EXPECT_TRUE(store->smartCapture());
    EXPECT_TRUE(store->adaptiveCapture());
    EXPECT_TRUE(store->launchAtLogin());
    EXPECT_FALSE(store->allowSelfCapture());
    EXPECT_FALSE(store->hideMenuBarIcon());
    EXPECT_FALSE(store->weChatInboxEnabled());
    EXPECT_FALSE(store->hasCompletedOnboarding());
    EXPECT_EQ(store->captureInterval(), 5.0);
    EXPECT_EQ(store->heartbeatInterval(), 5.0);
    EXPECT_EQ(store->jpegQuality(), 0.7);
    EXPECT_EQ(store->vlmModel(), QStringLiteral("qwen3-vl-plus"));
    EXPECT_EQ(store->appearance(), VeskAppearance::lightClassic);
    EXPECT_EQ(store->languageSetting(), VeskLanguageSetting::system);
    EXPECT_FALSE(store->isLoadingSettings());
    EXPECT_TRUE(preferences.keys().isEmpty());
}

TEST_F(SettingsStoreTest, ReadBackChecksEachStoredValue)
{
    preferences.setDouble(QStringLiteral("vesk_capture_interval"), 0);
    preferences.setDouble(QStringLiteral("vesk_heartbeat_interval"), 120);
    preferences.setDouble(QStringLiteral("vesk_jpeg_quality"), 1.5);
    preferences.setString(QStringLiteral("vesk_auto_start"), QStringLiteral("no"));
    preferences.setBool(QStringLiteral("vesk_launch_at_login"), false);
    preferences.setString(QStringLiteral("vesk_auto_analyze"), QStringLiteral("false"));
    preferences.setString(QStringLiteral("vesk_vlm_model"), QStringLiteral("gpt-4o"));
    preferences.setString(QStringLiteral("vesk_appearance"), QStringLiteral("Dark"));
    preferences.setString(QStringLiteral("vesk_language"), QStringLiteral("fr"));
    const QStringList before = preferences.keys();

    auto store = makeStore();
    EXPECT_EQ(store->captureInterval(), 1.0);
    EXPECT_EQ(store->heartbeatInterval(), 60.0);
    EXPECT_EQ(store->jpegQuality(), 1.5);
    EXPECT_TRUE(store->autoStartRecording());
    EXPECT_FALSE(store->launchAtLogin());
    EXPECT_TRUE(store->autoAnalyze());
    EXPECT_EQ(store->vlmModel(), QStringLiteral("qwen3-vl-plus"));
    EXPECT_EQ(store->appearance(), VeskAppearance::lightClassic);
    EXPECT_EQ(store->languageSetting(), VeskLanguageSetting::system);
    // Loading corrects nothing on disk.
    EXPECT_EQ(preferences.keys(), before);
    EXPECT_EQ(preferences.stringValue(QStringLiteral("vesk_vlm_model")), QStringLiteral("gpt-4o"));
}

TEST_F(SettingsStoreTest, SaveRulesWriteEverySettingOnce)
{
    auto store = makeStore();
    QSignalSpy saves(store.get(), &SettingsStore::settingsSaved);
    QSignalSpy intervalChanges(store.get(), &SettingsStore::captureIntervalChanged);

    store->setCaptureInterval(0.5);
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(preferences.doubleValue(QStringLiteral("vesk_capture_interval")), 1.0);
    EXPECT_EQ(intervalChanges.count(), 1);
    // After the first save every key of the layout exists.
    for (const char* key : {"vesk_auto_analyze", "vesk_enable_storyline", "vesk_auto_start", "vesk_jpeg_quality",
                            "vesk_smart_capture", "vesk_allow_self_capture", "vesk_adaptive_capture",
                            "vesk_heartbeat_interval", "vesk_launch_at_login", "vesk_hide_menu_bar_icon",
                            "vesk_display_name", "vesk_name_aliases", "vesk_vlm_model", "vesk_appearance",
                            "vesk_language", "vesk_wechat_inbox_endpoint",
                            "vesk_wechat_inbox_enabled", "vesk_user_role_context",
                            "vesk_knowledge_base_folder_path", "vesk_current_focus_goal", "vesk_focus_goal_date",
                            "vesk_onboarding_done"})
        EXPECT_TRUE(preferences.contains(QString::fromUtf8(key))) << key;
    EXPECT_FALSE(preferences.contains(QStringLiteral("vesk_api_key")));
    EXPECT_FALSE(preferences.contains(QStringLiteral("vesk_dingtalk_mcp_endpoint_url")));

    store->setCaptureInterval(1.0); // every assignment saves, equal or not
    EXPECT_EQ(saves.count(), 2);
    EXPECT_EQ(intervalChanges.count(), 1);

    store->setUserRoleContext(QString()); // on change only
    EXPECT_EQ(saves.count(), 2);
    store->setUserRoleContext(QStringLiteral("PM"));
    EXPECT_EQ(saves.count(), 3);

    store->setVlmModel(QStringLiteral("unknown-model"));
    EXPECT_EQ(store->vlmModel(), QStringLiteral("qwen3-vl-plus"));
    EXPECT_EQ(saves.count(), 4);
    store->setVlmModel(QStringLiteral("qwen-vl-max"));
    EXPECT_EQ(preferences.stringValue(QStringLiteral("vesk_vlm_model")), QStringLiteral("qwen-vl-max"));
    EXPECT_EQ(saves.count(), 5);

    store->setCaptureInterval(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(store->captureInterval(), 5.0);
}

TEST_F(SettingsStoreTest, HideMenuBarIconAlwaysPostsAndSaves)
{
    QSignalSpy posted(&notifications, &NotificationCenter::posted);
    auto store = makeStore();
    EXPECT_EQ(posted.count(), 1); // once while loading
    QSignalSpy saves(store.get(), &SettingsStore::settingsSaved);
    store->setHideMenuBarIcon(false);
    EXPECT_EQ(posted.count(), 2);
    EXPECT_EQ(posted.last().first().toString(), QStringLiteral("veskHideMenuBarIconChanged"));
    EXPECT_EQ(saves.count(), 1);
}

TEST_F(SettingsStoreTest, AppearanceSwitchesThePaletteBeforeSaving)
{
    preferences.setString(QStringLiteral("vesk_appearance"), QStringLiteral("dark"));
    auto store = makeStore();
    EXPECT_EQ(&VeskTheme::palette(), &VeskPalette::darkLuxury());
    EXPECT_EQ(preferences.keys().size(), 1);

    bool paletteWasLightWhenSaved = false;
    QObject::connect(store.get(), &SettingsStore::settingsSaved,
            [&] { paletteWasLightWhenSaved = &VeskTheme::palette() == &VeskPalette::lightClassic(); });
    store->setAppearanceRaw(QStringLiteral("light"));
    EXPECT_TRUE(paletteWasLightWhenSaved);
    EXPECT_EQ(preferences.stringValue(QStringLiteral("vesk_appearance")), QStringLiteral("light"));
}

TEST_F(SettingsStoreTest, SecretsLiveOnlyInTheSecretStore)
{
    preferences.setString(QStringLiteral("vesk_api_key"), QStringLiteral("sk-legacy"));
    preferences.setString(QStringLiteral("vesk_wechat_inbox_token"), QString());
    // The calendar address is a credential of its own: moved out of the preferences once, like the key.
    const QString calendar = QStringLiteral("https://mcp.example.com/server/cal-secret-7");
    preferences.setString(QStringLiteral("vesk_dingtalk_mcp_endpoint_url"), calendar);
    LogCapture log;
    auto store = makeStore();
    EXPECT_EQ(store->apiKey(), QStringLiteral("sk-legacy"));
    EXPECT_EQ(store->dingTalkMcpEndpointURL(), calendar);
    EXPECT_FALSE(preferences.contains(QStringLiteral("vesk_dingtalk_mcp_endpoint_url")));
    EXPECT_EQ(secrets.read(kService, QStringLiteral("vesk_dingtalk_mcp_endpoint_url")).value, calendar.toUtf8());
    EXPECT_FALSE(preferences.contains(QStringLiteral("vesk_api_key")));
    EXPECT_FALSE(preferences.contains(QStringLiteral("vesk_wechat_inbox_token")));
    EXPECT_EQ(secrets.read(kService, QStringLiteral("vesk_api_key")).value, QByteArray("sk-legacy"));

    store->setWeChatInboxToken(QStringLiteral("tok-1"));
    store->setApiKey(QStringLiteral("sk-new"));
    EXPECT_EQ(secrets.read(kService, QStringLiteral("vesk_wechat_inbox_token")).value, QByteArray("tok-1"));
    EXPECT_EQ(secrets.read(kService, QStringLiteral("vesk_api_key")).value, QByteArray("sk-new"));
    store->setApiKey(QString());
    EXPECT_FALSE(secrets.read(kService, QStringLiteral("vesk_api_key")).found());
    store->setDingTalkMcpEndpointURL(QStringLiteral(" https://mcp.example.com/server/cal-secret-8 "));
    EXPECT_EQ(secrets.read(kService, QStringLiteral("vesk_dingtalk_mcp_endpoint_url")).value,
              QByteArray(" https://mcp.example.com/server/cal-secret-8 ")) << "kept exactly as typed";

    for (const QString& key : preferences.keys()) {
        const QString text = QJsonDocument::fromVariant(preferences.value(key)).toJson() + preferences.value(key).toString();
        EXPECT_FALSE(text.contains(QStringLiteral("sk-")) || text.contains(QStringLiteral("tok-1"))
                     || text.contains(QStringLiteral("cal-secret"))) << key.toStdString();
    }
    EXPECT_FALSE(log.contains(QStringLiteral("sk-")));
    EXPECT_FALSE(log.contains(QStringLiteral("cal-secret")));
    EXPECT_FALSE(log.contains(QStringLiteral("tok-1")));
}

// A secret store that cannot be reached.
class BrokenSecretStore final : public SecretStore {
public:
    SecretLookup read(const QString&, const QString&) override
    {
        return SecretLookup{SecretLookup::Status::failed, {}, QStringLiteral("keyring locked")};
    }
    bool write(const QString&, const QString&, const QByteArray&, QString* error) override
    {
        if (error)
            *error = QStringLiteral("keyring locked");
        ++writes;
        return false;
    }
    bool remove(const QString&, const QString&, QString*) override
    {
        ++removals;
        return false;
    }
    int writes = 0;
    int removals = 0;
};

// A credential an earlier version left in plain text never stays in the settings file: without a
// keyring to take it, it serves this run, the user is told, and then it is deleted.
TEST_F(SettingsStoreTest, APlainTextCredentialWithoutAKeyringIsDeletedOnceTheUserIsTold)
{
    BrokenSecretStore broken;
    preferences.setString(QStringLiteral("vesk_api_key"), QStringLiteral("sk-legacy"));
    preferences.setString(QStringLiteral("vesk_wechat_inbox_token"), QStringLiteral("tok-legacy"));
    SettingsStore::Dependencies d;
    d.preferences = &preferences;
    d.onboarding = OnboardingPreferences(preferences);
    d.secrets = &broken;
    d.notifications = &notifications;
    d.clock = &clock;
    d.fullUserName = [] { return QString(); };
    d.secretService = kService;
    SettingsStore store(d);
    EXPECT_EQ(store.apiKey(), QStringLiteral("sk-legacy"));
    EXPECT_EQ(store.weChatInboxToken(), QStringLiteral("tok-legacy"));
    const QString notice = store.plainTextSecretsNotice();
    EXPECT_FALSE(notice.isEmpty());
    EXPECT_FALSE(notice.contains(QStringLiteral("sk-legacy")));

    store.discardPlainTextSecrets();
    EXPECT_FALSE(preferences.contains(QStringLiteral("vesk_api_key")));
    EXPECT_FALSE(preferences.contains(QStringLiteral("vesk_wechat_inbox_token")));
    EXPECT_TRUE(store.plainTextSecretsNotice().isEmpty());
    EXPECT_EQ(store.apiKey(), QStringLiteral("sk-legacy")) << "still usable in this run";
    store.setAutoAnalyze(false);
    EXPECT_FALSE(preferences.contains(QStringLiteral("vesk_api_key"))) << "a save does not write it back";
    EXPECT_EQ(broken.removals, 0) << "nothing is deleted from the keyring";

    // With a keyring the value moves there, and there is nothing to tell.
    preferences.setString(QStringLiteral("vesk_api_key"), QStringLiteral("sk-legacy"));
    EXPECT_TRUE(makeStore()->plainTextSecretsNotice().isEmpty());
    EXPECT_FALSE(preferences.contains(QStringLiteral("vesk_api_key")));
}

// A keyring whose reads answer only once the test lets them, the way a Secret Service answers each
// over D-Bus a while later; otherwise the user's keyring.
class HeldKeyring final : public SecretStore {
public:
    explicit HeldKeyring(SecretStore& keyring)
        : keyring_(keyring)
        , opened_(gate_.get_future().share())
        , mainThread_(std::this_thread::get_id())
    {
    }
    SecretLookup read(const QString& service, const QString& account) override
    {
        // The minute only keeps a broken store from hanging the run; the test opens the gate.
        if (opened_.wait_for(std::chrono::minutes(1)) != std::future_status::ready)
            neverOpened = true;
        if (std::this_thread::get_id() == mainThread_)
            readOnMainThread = true;
        ++reads;
        return keyring_.read(service, account);
    }
    bool write(const QString& service, const QString& account, const QByteArray& value, QString* error) override
    {
        return keyring_.write(service, account, value, error);
    }
    bool remove(const QString& service, const QString& account, QString* error) override
    {
        return keyring_.remove(service, account, error);
    }
    void open() { gate_.set_value(); }

    std::atomic<int> reads{0};
    std::atomic<bool> readOnMainThread{false};
    std::atomic<bool> neverOpened{false};

private:
    SecretStore& keyring_;
    std::promise<void> gate_;
    std::shared_future<void> opened_;
    std::thread::id mainThread_;
};

// Read in the background, the secrets do not hold up the store's construction; the first use
// waits for them, and they then read, move out of the preferences and save as a load does.
TEST_F(SettingsStoreTest, SecretsReadInTheBackgroundAreWaitedForWhereFirstUsed)
{
    ASSERT_TRUE(secrets.write(kService, QStringLiteral("vesk_api_key"), "sk-stored"));
    preferences.setString(QStringLiteral("vesk_wechat_inbox_token"), QStringLiteral("tok-legacy"));
    const auto backgroundStore = [this](HeldKeyring& keyring) {
        SettingsStore::Dependencies d;
        d.preferences = &preferences;
        d.onboarding = OnboardingPreferences(preferences);
        d.secrets = &keyring;
        d.secretService = kService;
        d.notifications = &notifications;
        d.clock = &clock;
        d.fullUserName = [] { return QString(); };
        d.readSecretsInBackground = true;
        return std::make_unique<SettingsStore>(d);
    };

    {
        HeldKeyring keyring(secrets);
        auto store = backgroundStore(keyring);
        // Made while no read has answered.
        EXPECT_EQ(keyring.reads, 0);
        EXPECT_TRUE(preferences.contains(QStringLiteral("vesk_wechat_inbox_token")));
        QSignalSpy keyChanges(store.get(), &SettingsStore::apiKeyChanged);
        keyring.open();
        EXPECT_EQ(store->apiKey(), QStringLiteral("sk-stored"));
        EXPECT_EQ(store->weChatInboxToken(), QStringLiteral("tok-legacy"));
        EXPECT_TRUE(store->dingTalkMcpEndpointURL().isEmpty());
        EXPECT_EQ(keyring.reads, 3);
        EXPECT_FALSE(keyring.readOnMainThread);
        EXPECT_FALSE(keyring.neverOpened);
        EXPECT_EQ(keyChanges.count(), 0) << "the loaded value is no change";
        EXPECT_FALSE(preferences.contains(QStringLiteral("vesk_wechat_inbox_token")));
        EXPECT_EQ(secrets.read(kService, QStringLiteral("vesk_wechat_inbox_token")).value, QByteArray("tok-legacy"));
    }

    // A value set before anything read the secrets is the one kept: the late lookup does not
    // replace it, and the save writes it.
    HeldKeyring keyring(secrets);
    auto store = backgroundStore(keyring);
    keyring.open();
    QSignalSpy keyChanges(store.get(), &SettingsStore::apiKeyChanged);
    store->setApiKey(QStringLiteral("sk-typed"));
    EXPECT_EQ(store->apiKey(), QStringLiteral("sk-typed"));
    EXPECT_EQ(keyChanges.count(), 1);
    EXPECT_EQ(secrets.read(kService, QStringLiteral("vesk_api_key")).value, QByteArray("sk-typed"));
    EXPECT_EQ(store->weChatInboxToken(), QStringLiteral("tok-legacy"));
}

// A keyring that may refuse every write, the way a desktop without a running Secret Service or
// with its keyring locked does; otherwise the user's keyring.
class RefusingKeyring final : public SecretStore {
public:
    explicit RefusingKeyring(SecretStore& keyring) : keyring_(keyring) {}
    SecretLookup read(const QString& service, const QString& account) override { return keyring_.read(service, account); }
    bool write(const QString& service, const QString& account, const QByteArray& value, QString* error) override
    {
        if (refusal.isEmpty())
            return keyring_.write(service, account, value, error);
        if (error)
            *error = refusal;
        return false;
    }
    bool remove(const QString& service, const QString& account, QString* error) override
    {
        return keyring_.remove(service, account, error);
    }
    QString refusal;

private:
    SecretStore& keyring_;
};

// A credential the keyring refuses serves this run from memory, is written nowhere else, and the
// store says which one was not kept and why, until a later save keeps it.
TEST_F(SettingsStoreTest, ACredentialTheKeyringRefusesIsReportedAndNeverWrittenInClear)
{
    struct Case {
        const char* name;
        std::function<void(SettingsStore&, const QString&)> set;
        std::function<QString(const SettingsStore&)> get;
        QString account;
        QString label;
    };
    const QList<Case> cases{
        {"key", &SettingsStore::setApiKey, &SettingsStore::apiKey, QStringLiteral("vesk_api_key"), QStringLiteral("API Key")},
        {"calendar", &SettingsStore::setDingTalkMcpEndpointURL, &SettingsStore::dingTalkMcpEndpointURL,
         QStringLiteral("vesk_dingtalk_mcp_endpoint_url"), QStringLiteral("钉钉日历的 MCP Endpoint URL")},
        {"relay", &SettingsStore::setWeChatInboxToken, &SettingsStore::weChatInboxToken,
         QStringLiteral("vesk_wechat_inbox_token"), QStringLiteral("微信中转的拉取口令")},
    };
    const QString file = home.filePath(QStringLiteral("com.tandrel.vesk.json"));
    for (const QString& why : {QStringLiteral("桌面上没有运行中的钥匙串服务（Secret Service）"), QStringLiteral("钥匙串已锁定，或拒绝了访问")}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + why.toStdString());
            Preferences stored(file);
            RefusingKeyring keyring(secrets);
            keyring.refusal = why;
            SettingsStore::Dependencies d;
            d.preferences = &stored;
            d.onboarding = OnboardingPreferences(stored);
            d.secrets = &keyring;
            d.secretService = kService;
            d.notifications = &notifications;
            d.clock = &clock;
            d.fullUserName = [] { return QString(); };
            auto store = std::make_unique<SettingsStore>(d);
            QSignalSpy errors(store.get(), &SettingsStore::saveErrorChanged);
            const QString secret = QStringLiteral("secret-") + QString::fromLatin1(c.name);
            c.set(*store, secret);
            EXPECT_EQ(c.get(*store), secret) << "usable in this run";
            EXPECT_EQ(store->saveError(), QStringLiteral("「") + c.label + QStringLiteral("」没有存进系统钥匙串：") + why
                                              + QStringLiteral("。本次运行仍可使用，重新启动后需要重新填写。"));
            EXPECT_EQ(store->secretSaveError(), store->saveError());
            EXPECT_EQ(errors.count(), 1);
            QFile written(file);
            EXPECT_FALSE(written.open(QIODevice::ReadOnly) && written.readAll().contains("secret-")) << "nothing in clear";
            EXPECT_FALSE(secrets.read(kService, c.account).found());

            // The keyring back (unlocked, started): the next save keeps it and the notice goes.
            keyring.refusal.clear();
            store->setAutoAnalyze(!store->autoAnalyze());
            EXPECT_TRUE(store->saveError().isEmpty());
            EXPECT_EQ(errors.count(), 2);
            EXPECT_EQ(secrets.read(kService, c.account).value, secret.toUtf8());
            ASSERT_TRUE(secrets.remove(kService, c.account));
        }
    }
}

// A full disk: the setting holds for this run and the store says it was not saved; the file keeps
// what it had, and the next save that fits writes every setting, the earlier one too.
TEST_F(SettingsStoreTest, ASettingThatCannotBeWrittenIsReportedUntilASaveKeepsIt)
{
    const QString file = home.filePath(QStringLiteral("com.tandrel.vesk.json"));
    Preferences stored(file);
    SettingsStore::Dependencies d;
    d.preferences = &stored;
    d.onboarding = OnboardingPreferences(stored);
    d.secrets = &secrets;
    d.secretService = kService;
    d.notifications = &notifications;
    d.clock = &clock;
    d.fullUserName = [] { return QString(); };
    SettingsStore store(d);
    store.setDisplayName(QStringLiteral("小林"));
    EXPECT_TRUE(store.saveError().isEmpty());
    QSignalSpy errors(&store, &SettingsStore::saveErrorChanged);
    {
        const test::ScopedFileSizeLimit diskFull(QFileInfo(file).size());
        store.setAutoAnalyze(false);
    }
    EXPECT_FALSE(store.saveError().isEmpty());
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(Preferences(file).boolValue(QStringLiteral("vesk_auto_analyze")), true);

    // Another change, made with room on the disk: both are written.
    store.setDisplayName(QStringLiteral("小林同学"));
    EXPECT_TRUE(store.saveError().isEmpty());
    EXPECT_EQ(errors.count(), 2);
    const Preferences restarted(file);
    EXPECT_EQ(restarted.boolValue(QStringLiteral("vesk_auto_analyze")), false);
    EXPECT_EQ(restarted.stringValue(QStringLiteral("vesk_display_name")), QStringLiteral("小林同学"));
}

TEST_F(SettingsStoreTest, WeChatRelayIsConfiguredWithEndpointAndToken)
{
    auto store = makeStore();
    store->setWeChatInboxEndpoint(QStringLiteral("https://relay.example.com"));
    store->setWeChatInboxEnabled(true);
    store->setWeChatInboxToken(QStringLiteral("   "));
    EXPECT_FALSE(store->isWeChatInboxConfigured());
    store->setWeChatInboxToken(QStringLiteral(" t "));
    EXPECT_TRUE(store->isWeChatInboxConfigured());
}

TEST_F(SettingsStoreTest, ResetOnboardingRemovesTheWizardStepAndSaves)
{
    legacy.setBool(QStringLiteral("quimbo_onboarding_done"), true);
    preferences.setInteger(QStringLiteral("vesk_onboarding_session"), 3);
    auto store = makeStore();
    EXPECT_TRUE(store->hasCompletedOnboarding()); // migrated from the earlier product
    QSignalSpy saves(store.get(), &SettingsStore::settingsSaved);
    store->resetOnboarding();
    EXPECT_FALSE(store->hasCompletedOnboarding());
    EXPECT_FALSE(preferences.contains(QStringLiteral("vesk_onboarding_session")));
    EXPECT_EQ(preferences.boolValue(QStringLiteral("vesk_onboarding_done")), false);
    EXPECT_EQ(saves.count(), 1);
    EXPECT_FALSE(makeStore()->hasCompletedOnboarding());
}

TEST_F(SettingsStoreTest, IdentityTexts)
{
    auto store = makeStore();
    fullName = QStringLiteral(" 账户全名 ");
    EXPECT_EQ(store->effectiveDisplayName(), QStringLiteral("账户全名"));
    store->setDisplayName(QStringLiteral(" 王小明 "));
    store->setNameAliases(QStringLiteral("小明, Ming,,王小明，明明 , Ming"));
    EXPECT_EQ(store->allUserNames(), (QStringList{QStringLiteral("王小明"), QStringLiteral("小明"), QStringLiteral("Ming"),
                                                  QStringLiteral("王小明，明明")}));
    EXPECT_EQ(store->userIdentityHint(),
              QStringLiteral("当前桌面使用者是：王小明。别名包括：小明、Ming、王小明，明明。当截图中出现这些名字时，代表用户本人，不是第三方联系人。在 contacts 中不要包含用户自己的名字。"));
    store->setNameAliases(QString());
    EXPECT_TRUE(store->userIdentityHint()->contains(QStringLiteral("别名包括：无。")));
    EXPECT_EQ(store->suggestionIdentityContext(), QStringLiteral("用户：王小明"));

    fullName.clear();
    store->setDisplayName(QString());
    EXPECT_EQ(store->userIdentityHint(), std::nullopt);
    EXPECT_EQ(store->suggestionIdentityContext(), std::nullopt);
    store->setUserRoleContext(QStringLiteral(" 产品经理 "));
    EXPECT_EQ(store->suggestionIdentityContext(), QStringLiteral("长期职责与产出物：产品经理"));
}

} // namespace
} // namespace vesk
