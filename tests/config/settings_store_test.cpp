#include "core/config/settings_store.h"

#include "core/base/log.h"
#include "core/base/notification_center.h"
#include "core/config/vesk_config.h"
#include "core/gateway/model_gateway_session.h"
#include "core/gateway/model_transport.h"
#include "core/theme/vesk_palette.h"

#include "support/manual_clock.h"
#include "support/test_helpers.h"

#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk {
namespace {

const QString kService = QStringLiteral("test.vesk");

class SettingsStoreTest : public ::testing::Test {
protected:
    ~SettingsStoreTest() override
    {
        VeskConfig::replaceContextForTesting(nullptr);
        ModelGatewaySession::setShared(nullptr);
        VeskTheme::setAppearance(VeskAppearance::lightClassic);
    }

    std::unique_ptr<SettingsStore> makeStore()
    {
        SettingsStore::Dependencies d;
        d.preferences = &preferences;
        d.onboarding = OnboardingPreferences(preferences, &legacy);
        d.secrets = &secrets;
        d.secretService = kService;
        d.notifications = &notifications;
        d.clock = &clock;
        d.fullUserName = [this] { return fullName; };
        return std::make_unique<SettingsStore>(d);
    }

    // Makes ModelTransport::endpoint() present or absent.
    void configureGateway(bool present)
    {
        ProcessFacts facts;
        facts.build.bundleIdentifier = QStringLiteral("com.tandrel.vesk");
        if (present)
            facts.build.cloudApiUrl = QStringLiteral("https://gateway.example.com/");
        facts.applicationSupportFolder = home.path();
        facts.preferencesFolder = home.path();
        VeskConfig::replaceContextForTesting(std::make_shared<ConfigContext>(facts));
    }

    void storeGoalData(const QByteArray& data) { preferences.setData(QStringLiteral("vesk_focus_goals"), data); }

    test::TempDir home;
    Preferences preferences;
    Preferences legacy;
    InMemorySecretStore secrets;
    NotificationCenter notifications;
    ManualClock clock;
    QString fullName;
};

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
    preferences.setList(QStringLiteral("vesk_wechat_handled_msg_ids"), {QStringLiteral("a"), 3});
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
    EXPECT_TRUE(store->weChatHandledMessageIds().isEmpty());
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
                            "vesk_language", "vesk_dingtalk_mcp_endpoint_url", "vesk_wechat_inbox_endpoint",
                            "vesk_wechat_inbox_enabled", "vesk_wechat_handled_msg_ids", "vesk_user_role_context",
                            "vesk_knowledge_base_folder_path", "vesk_current_focus_goal", "vesk_focus_goal_date",
                            "vesk_focus_goals", "vesk_onboarding_done"})
        EXPECT_TRUE(preferences.contains(QString::fromUtf8(key))) << key;
    EXPECT_FALSE(preferences.contains(QStringLiteral("vesk_api_key")));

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

    store->setWeChatHandledMessageIds({QStringLiteral("x")});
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
    LogCapture log;
    auto store = makeStore();
    EXPECT_EQ(store->apiKey(), QStringLiteral("sk-legacy"));
    EXPECT_FALSE(preferences.contains(QStringLiteral("vesk_api_key")));
    EXPECT_FALSE(preferences.contains(QStringLiteral("vesk_wechat_inbox_token")));
    EXPECT_EQ(secrets.read(kService, QStringLiteral("vesk_api_key")).value, QByteArray("sk-legacy"));

    store->setWeChatInboxToken(QStringLiteral("tok-1"));
    store->setApiKey(QStringLiteral("sk-new"));
    EXPECT_EQ(secrets.read(kService, QStringLiteral("vesk_wechat_inbox_token")).value, QByteArray("tok-1"));
    EXPECT_EQ(secrets.read(kService, QStringLiteral("vesk_api_key")).value, QByteArray("sk-new"));
    store->setApiKey(QString());
    EXPECT_FALSE(secrets.read(kService, QStringLiteral("vesk_api_key")).found());

    for (const QString& key : preferences.keys()) {
        const QString text = QJsonDocument::fromVariant(preferences.value(key)).toJson() + preferences.value(key).toString();
        EXPECT_FALSE(text.contains(QStringLiteral("sk-")) || text.contains(QStringLiteral("tok-1"))) << key.toStdString();
    }
    EXPECT_FALSE(log.contains(QStringLiteral("sk-")));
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

TEST_F(SettingsStoreTest, AnUnreachableSecretStoreNeverCostsTheKey)
{
    BrokenSecretStore broken;
    preferences.setString(QStringLiteral("vesk_api_key"), QStringLiteral("sk-legacy"));
    SettingsStore::Dependencies d;
    d.preferences = &preferences;
    d.onboarding = OnboardingPreferences(preferences);
    d.secrets = &broken;
    d.notifications = &notifications;
    d.clock = &clock;
    d.fullUserName = [] { return QString(); };
    d.secretService = kService;
    SettingsStore store(d);
    // The legacy value stays where it is until it can be moved, and a save deletes nothing.
    EXPECT_EQ(store.apiKey(), QStringLiteral("sk-legacy"));
    EXPECT_EQ(preferences.stringValue(QStringLiteral("vesk_api_key")), QStringLiteral("sk-legacy"));
    store.setAutoAnalyze(false);
    EXPECT_EQ(broken.removals, 0);
}

TEST_F(SettingsStoreTest, ApiKeyChangeClearsTheRejectionAndCallsBack)
{
    auto store = makeStore();
    int callbacks = 0;
    store->onAPIKeyChanged = [&] { ++callbacks; };
    store->setApiKey(QStringLiteral("sk-1"));
    store->noteAPIFailure(APIFailure::fromHTTP(401, QStringLiteral("InvalidApiKey")), APIKeyMode::userProvided);
    ASSERT_EQ(store->rejectedUserKey(), QStringLiteral("sk-1"));
    QSignalSpy saves(store.get(), &SettingsStore::settingsSaved);
    store->setApiKey(QStringLiteral("sk-1 "));
    EXPECT_EQ(store->rejectedUserKey(), std::nullopt);
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(callbacks, 2);
    store->setApiKey(QStringLiteral("sk-1 "));
    EXPECT_EQ(callbacks, 2);
    EXPECT_EQ(saves.count(), 1);
}

TEST_F(SettingsStoreTest, WeChatBookkeeping)
{
    auto store = makeStore();
    QStringList ids;
    for (int i = 0; i < 300; ++i)
        ids.append(QString::number(i));
    store->setWeChatHandledMessageIds(ids);
    QSignalSpy saves(store.get(), &SettingsStore::settingsSaved);
    store->markWeChatMessageHandled(QStringLiteral("new"));
    EXPECT_EQ(store->weChatHandledMessageIds().size(), 300);
    EXPECT_EQ(store->weChatHandledMessageIds().first(), QStringLiteral("1"));
    EXPECT_EQ(store->weChatHandledMessageIds().last(), QStringLiteral("new"));
    EXPECT_EQ(saves.count(), 1);
    store->markWeChatMessageHandled(QStringLiteral("new"));
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(preferences.listValue(QStringLiteral("vesk_wechat_handled_msg_ids"))->size(), 300);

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

TEST_F(SettingsStoreTest, FormerSingleGoalMigratesIntoTheList)
{
    preferences.setString(QStringLiteral("vesk_current_focus_goal"), QStringLiteral("  写完评测报告 "));
    preferences.setString(QStringLiteral("vesk_focus_goal_date"), QStringLiteral("2025-01-03"));
    LogCapture log;
    auto store = makeStore();
    ASSERT_EQ(store->focusGoals().size(), 1);
    const FocusGoal goal = store->focusGoals().first();
    EXPECT_EQ(goal.text, QStringLiteral("写完评测报告"));
    EXPECT_TRUE(goal.isActive);
    EXPECT_EQ(goal.createdAt, QDateTime(QDate(2025, 1, 3), QTime(0, 0)));
    EXPECT_EQ(goal.updatedAt, goal.createdAt);
    EXPECT_EQ(goal.id.size(), 36);
    EXPECT_EQ(store->currentFocusGoal(), QString());
    EXPECT_EQ(preferences.stringValue(QStringLiteral("vesk_current_focus_goal")), QString());
    EXPECT_TRUE(log.contains(QStringLiteral("[Settings] 已将旧的单目标迁移为目标列表（1 条）并落盘")));
    EXPECT_EQ(makeStore()->focusGoals(), store->focusGoals());
}

TEST_F(SettingsStoreTest, FormerGoalWithoutDateStartsNowAndExistingGoalsBlockIt)
{
    preferences.setString(QStringLiteral("vesk_current_focus_goal"), QStringLiteral("旧目标"));
    auto store = makeStore();
    ASSERT_EQ(store->focusGoals().size(), 1);
    EXPECT_EQ(store->focusGoals().first().createdAt, clock.now());

    preferences.setString(QStringLiteral("vesk_current_focus_goal"), QStringLiteral("另一个"));
    auto again = makeStore();
    EXPECT_EQ(again->focusGoals().size(), 1);
    EXPECT_EQ(again->currentFocusGoal(), QStringLiteral("另一个"));
}

TEST_F(SettingsStoreTest, UnreadableGoalListSurvivesSavesUntilTheGoalsChange)
{
    const QByteArray garbage("{not json");
    storeGoalData(garbage);
    preferences.setString(QStringLiteral("vesk_current_focus_goal"), QStringLiteral("旧目标"));
    LogCapture log;
    auto store = makeStore();
    EXPECT_TRUE(store->focusGoals().isEmpty());
    EXPECT_EQ(log.lines().filter(QStringLiteral("focus goals")).size(), 1);
    store->setAutoAnalyze(false);
    store->setDisplayName(QStringLiteral("王"));
    EXPECT_EQ(preferences.dataValue(QStringLiteral("vesk_focus_goals")), garbage);

    store->addFocusGoal(QStringLiteral("新目标"), QString());
    const QJsonArray saved = QJsonDocument::fromJson(*preferences.dataValue(QStringLiteral("vesk_focus_goals"))).array();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first()[QStringLiteral("text")].toString(), QStringLiteral("新目标"));
}

TEST_F(SettingsStoreTest, GoalsAreReadOneByOneAndUnreadableOnesAreKept)
{
    const QByteArray stored = R"([
        {"id": "A", "text": "能读的目标", "isActive": true, "subGoals": [], "createdAt": "2025-01-01T00:00:00Z", "updatedAt": "2025-01-01T00:00:00Z"},
        {"id": "B", "note": "no text"}
    ])";
    storeGoalData(stored);
    auto store = makeStore();
    ASSERT_EQ(store->focusGoals().size(), 1);
    EXPECT_EQ(store->focusGoals().first().id, QStringLiteral("A"));
    store->setAutoAnalyze(false);
    EXPECT_EQ(preferences.dataValue(QStringLiteral("vesk_focus_goals")), stored);

    store->updateFocusGoal(QStringLiteral("A"), [](FocusGoal& g) { g.isActive = false; });
    const QJsonArray saved = QJsonDocument::fromJson(*preferences.dataValue(QStringLiteral("vesk_focus_goals"))).array();
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved.at(0)[QStringLiteral("isActive")].toBool(), false);
    EXPECT_EQ(saved.at(1)[QStringLiteral("id")].toString(), QStringLiteral("B"));
    EXPECT_EQ(saved.at(1)[QStringLiteral("note")].toString(), QStringLiteral("no text"));
}

class KeyResolutionTest : public SettingsStoreTest {
protected:
    static APIFailure invalidKey() { return APIFailure::fromHTTP(401, QStringLiteral("InvalidApiKey")); }
};

TEST_F(KeyResolutionTest, ResolutionTable)
{
    configureGateway(true);
    auto store = makeStore();
    EXPECT_EQ(store->resolveAPIKey(), (ResolvedAPIKey{ModelTransport::gatewayMarker, APIKeyMode::builtinGateway}));

    store->setApiKey(QStringLiteral("  sk-user \n"));
    EXPECT_EQ(store->resolveAPIKey(), (ResolvedAPIKey{QStringLiteral("sk-user"), APIKeyMode::userProvided}));

    store->noteAPIFailure(invalidKey(), APIKeyMode::userProvided);
    EXPECT_EQ(store->resolveAPIKey(), (ResolvedAPIKey{QString(), APIKeyMode::unavailable}));
    EXPECT_EQ(std::get<APIFailure>(store->resolveKeyOrFailure()), invalidKey());
    EXPECT_FALSE(store->createVLMClient());

    store->setRejectedUserKey(std::nullopt);
    store->setRejectedUserKeyFailure(std::nullopt);
    EXPECT_EQ(store->resolveAPIKey().mode, APIKeyMode::userProvided);
    auto choice = store->createVLMClient();
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->client->apiKey(), QStringLiteral("sk-user"));
    EXPECT_EQ(choice->client->modelIdentifier(), QStringLiteral("qwen3-vl-plus"));
    EXPECT_EQ(choice->mode, APIKeyMode::userProvided);
}

TEST_F(KeyResolutionTest, WithoutGatewayOrKeyNothingResolves)
{
    configureGateway(false);
    auto store = makeStore();
    EXPECT_EQ(store->resolveAPIKey().mode, APIKeyMode::unavailable);
    EXPECT_EQ(std::get<APIFailure>(store->resolveKeyOrFailure()), APIFailure::noKey());
    EXPECT_FALSE(store->createVLMClient());
}

TEST_F(KeyResolutionTest, BuiltinChannelPausesUntilResumed)
{
    configureGateway(true);
    auto session = std::make_shared<ModelGatewaySession>(ModelGatewaySession::Setup{nullptr, &clock, nullptr, false});
    ModelGatewaySession::setShared(session);
    auto store = makeStore();

    const APIFailure network(APIFailureKind::network, QStringLiteral("断网"), QStringLiteral("d"));
    store->noteAPIFailure(network, APIKeyMode::builtinGateway);
    EXPECT_FALSE(store->sharedAIFailure());
    EXPECT_NO_THROW(session->checkCooldown()); // handed over later, not awaited
    QCoreApplication::processEvents();
    EXPECT_THROW(session->checkCooldown(), APIFailure);

    const APIFailure arrearage = APIFailure::fromHTTP(400, QStringLiteral("Arrearage"));
    store->noteAPIFailure(arrearage); // no mode and no user key: the built-in channel
    EXPECT_EQ(store->sharedAIFailure(), arrearage);
    EXPECT_EQ(store->resolveAPIKey().mode, APIKeyMode::unavailable);
    EXPECT_EQ(std::get<APIFailure>(store->resolveKeyOrFailure()), arrearage);

    store->resumeSharedAI();
    EXPECT_EQ(store->resolveAPIKey().mode, APIKeyMode::builtinGateway);
    QCoreApplication::processEvents();
    EXPECT_NO_THROW(session->checkCooldown());
}

TEST_F(KeyResolutionTest, UserChannelRemembersOnlyRejectionsOfTheCurrentKey)
{
    configureGateway(false);
    auto session = std::make_shared<ModelGatewaySession>(ModelGatewaySession::Setup{nullptr, &clock, nullptr, false});
    ModelGatewaySession::setShared(session);
    auto store = makeStore();
    store->setApiKey(QStringLiteral("sk-new"));

    store->noteAPIFailure(APIFailure::fromHTTP(429, QString()), APIKeyMode::userProvided);
    EXPECT_FALSE(store->rejectedUserKey());

    // A late failure of a call that still carried the old key leaves the new key usable.
    store->noteAPIFailure(invalidKey(), APIKeyMode::userProvided, QStringLiteral("sk-old"));
    EXPECT_FALSE(store->rejectedUserKey());
    EXPECT_EQ(store->resolveAPIKey().mode, APIKeyMode::userProvided);

    store->noteAPIFailure(invalidKey(), APIKeyMode::unavailable, QStringLiteral("sk-new"));
    EXPECT_EQ(store->rejectedUserKey(), QStringLiteral("sk-new"));
    const APIFailure first = *store->rejectedUserKeyFailure();
    store->noteAPIFailure(APIFailure::fromHTTP(400, QStringLiteral("Arrearage")), std::nullopt);
    EXPECT_EQ(store->rejectedUserKeyFailure(), first);
    QCoreApplication::processEvents();
    EXPECT_NO_THROW(session->checkCooldown());
}

class FocusGoalsTest : public SettingsStoreTest {
protected:
    void SetUp() override { store = makeStore(); }
    std::unique_ptr<SettingsStore> store;
};

TEST_F(FocusGoalsTest, UpdatesMoveUpdatedAtOnlyForTextNoteAndSteps)
{
    const QString id = store->addFocusGoal(QString(), QString());
    const QDateTime created = clock.now();
    clock.advance(std::chrono::hours(1));
    QSignalSpy saves(store.get(), &SettingsStore::settingsSaved);
    QSignalSpy changes(store.get(), &SettingsStore::focusGoalsChanged);

    store->updateFocusGoal(id, [](FocusGoal&) {});
    EXPECT_EQ(saves.count(), 0);
    EXPECT_EQ(changes.count(), 0);

    store->updateFocusGoal(id, [](FocusGoal& g) { g.isActive = false; });
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(store->focusGoals().first().updatedAt, created);

    store->updateFocusGoal(id, [](FocusGoal& g) { g.note = QStringLiteral("交付物"); });
    EXPECT_EQ(store->focusGoals().first().updatedAt, clock.now());

    clock.advance(std::chrono::hours(1));
    const auto stepId = store->addSubGoal(id, QString(), SubGoalOrigin::manual);
    ASSERT_TRUE(stepId);
    EXPECT_EQ(store->focusGoals().first().updatedAt, clock.now());
    EXPECT_FALSE(store->addSubGoal(QStringLiteral("missing"), QString(), SubGoalOrigin::manual));

    clock.advance(std::chrono::hours(1));
    store->updateSubGoal(id, *stepId, [](SubGoal& s) { s.isDone = true; });
    EXPECT_EQ(store->focusGoals().first().subGoals.first().doneAt, clock.now());
    clock.advance(std::chrono::hours(1));
    store->updateSubGoal(id, *stepId, [](SubGoal& s) { s.text = QStringLiteral("改名"); });
    EXPECT_EQ(store->focusGoals().first().subGoals.first().doneAt, clock.now() - std::chrono::hours(1));
    EXPECT_EQ(store->focusGoals().first().updatedAt, clock.now());
    store->updateSubGoal(id, *stepId, [](SubGoal& s) { s.isDone = false; });
    EXPECT_EQ(store->focusGoals().first().subGoals.first().doneAt, std::nullopt);

    store->removeSubGoal(id, *stepId);
    EXPECT_TRUE(store->focusGoals().first().subGoals.isEmpty());
}

TEST_F(FocusGoalsTest, PruneKeepsGoalsWithANote)
{
    store->addFocusGoal(QString(), QStringLiteral("只有补充"));
    const QString empty = store->addFocusGoal(QStringLiteral(" "), QStringLiteral("\n"));
    store->addSubGoal(empty, QStringLiteral("步骤"), SubGoalOrigin::manual);
    store->pruneEmptyFocusGoals();
    ASSERT_EQ(store->focusGoals().size(), 1);
    EXPECT_EQ(store->focusGoals().first().note, QStringLiteral("只有补充"));
}

TEST_F(FocusGoalsTest, ParsedGoalsAreTrimmedAndCounted)
{
    store->addFocusGoal(QStringLiteral("目标"), QString());
    const int count = store->appendParsedGoals({
        {QStringLiteral("   "), QString(), std::nullopt, {}},
        {QStringLiteral(" 目标 "), QStringLiteral(" 备注 "), QStringLiteral("2025-02-10"),
         {QStringLiteral(" 第一步 "), QStringLiteral("  "), QStringLiteral("第二步")}},
        {QStringLiteral("第三个"), QString(), QStringLiteral("2025/02/10"), {}},
    });
    EXPECT_EQ(count, 2);
    ASSERT_EQ(store->focusGoals().size(), 3);
    const FocusGoal parsed = store->focusGoals().at(1);
    EXPECT_EQ(parsed.text, QStringLiteral("目标"));
    EXPECT_EQ(parsed.note, QStringLiteral(" 备注 "));
    EXPECT_EQ(parsed.deadline, QDateTime(QDate(2025, 2, 10), QTime(0, 0)));
    ASSERT_EQ(parsed.subGoals.size(), 2);
    EXPECT_EQ(parsed.subGoals.at(0).text, QStringLiteral("第一步"));
    EXPECT_EQ(parsed.subGoals.at(1).origin, SubGoalOrigin::aiSplit);
    EXPECT_EQ(store->focusGoals().at(2).deadline, std::nullopt);
}

TEST_F(FocusGoalsTest, GoalProgressCompletesOpenStepsAboveTheThreshold)
{
    const QString active = store->appendParsedGoals({{QStringLiteral("甲"), QString(), std::nullopt, {QStringLiteral("a"), QStringLiteral("b")}}})
        ? store->focusGoals().last().id
        : QString();
    store->appendParsedGoals({{QStringLiteral("乙"), QString(), std::nullopt, {QStringLiteral("c")}}});
    store->updateFocusGoal(store->focusGoals().last().id, [](FocusGoal& g) { g.isActive = false; });
    const auto steps = store->focusGoals().first().subGoals;
    const QString a = steps.at(0).id;
    const QString b = steps.at(1).id;
    const QString c = store->focusGoals().last().subGoals.first().id;

    using Update = VLMClient::GoalProgressUpdate;
    const QList<Update> updates{
        {a, QStringLiteral("Done"), std::nullopt, 1.0},
        {b, QStringLiteral("done"), std::nullopt, std::nullopt},
        {a, QStringLiteral("done"), std::nullopt, 0.75},
        {a, QStringLiteral("done"), std::nullopt, 0.9},
        {c, QStringLiteral("done"), std::nullopt, 0.8},
    };
    EXPECT_EQ(store->applyGoalProgress(updates, 0.75), (QStringList{a, c}));
    EXPECT_FALSE(store->focusGoals().first().subGoals.at(1).isDone);
    EXPECT_EQ(store->focusGoals().first().subGoals.at(0).doneAt, clock.now());
    EXPECT_EQ(store->applyGoalProgress({{b, QStringLiteral("done"), std::nullopt, std::nullopt}}, 0), QStringList{b});
    EXPECT_EQ(store->focusGoals().first().progressLabel(), QStringLiteral("2/2"));
    EXPECT_TRUE(store->focusGoals().first().isActive);
    EXPECT_EQ(active, store->focusGoals().first().id);
}

TEST_F(FocusGoalsTest, PromptRendersActiveGoalsOfOneProject)
{
    const QString first = store->addFocusGoal(QStringLiteral(" 评测报告 "), QStringLiteral(" 周三前 "));
    store->addSubGoal(first, QStringLiteral("写结论"), SubGoalOrigin::manual);
    const QString stepId = store->focusGoals().first().subGoals.first().id;
    store->updateSubGoal(first, stepId, [](SubGoal& s) { s.isDone = true; });
    store->updateFocusGoal(first, [&](FocusGoal& g) {
        g.deadline = clock.now().addDays(2);
        g.updatedAt = clock.now().addDays(-7);
    });
    store->addFocusGoal(QStringLiteral("   "), QString());
    const QString second = store->addFocusGoal(QStringLiteral("招聘"), QString());
    store->updateFocusGoal(second, [&](FocusGoal& g) { g.updatedAt = clock.now().addDays(-6); });
    const QString project = store->addFocusGoal(QStringLiteral("项目目标"), QString());
    store->updateFocusGoal(project, [](FocusGoal& g) { g.projectID = QStringLiteral("P1"); });

    const QString deadline = store->focusGoals().first().deadlineLabel(clock.now()).value();
    EXPECT_TRUE(deadline.endsWith(QStringLiteral(" · 还有 2 天")));
    const QString expected = QStringLiteral("1. 评测报告（子目标完成 1/1）\n"
                                            "   补充：周三前\n"
                                            "   截止：")
        + deadline
        + QStringLiteral("\n   子目标：\n"
                         "      - [已完成] (")
        + stepId
        + QStringLiteral(") 写结论\n"
                         "   （已 7 天未更新，可能不再是当前重心，请适当折价）\n"
                         "2. 招聘");
    EXPECT_EQ(store->focusGoalForPrompt(std::nullopt), expected);
    EXPECT_EQ(store->focusGoalForPrompt(QStringLiteral("P1")), QStringLiteral("1. 项目目标"));
    EXPECT_EQ(store->focusGoalForPrompt(QStringLiteral("P2")), std::nullopt);
}

TEST_F(FocusGoalsTest, IdentityTexts)
{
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
