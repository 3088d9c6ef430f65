#pragma once

// The settings over the application state as the application builds it, on the fake desktop, with
// the provider's chat-completions address on a loopback server of the test's own.

#include "app/app_state.h"
#include "app/update_manager.h"
#include "core/capture/recording_manager.h"
#include "core/config/settings_store.h"
#include "core/config/vesk_config.h"
#include "core/config/vesk_language.h"
#include "main/screen_sources.h"
#include "main/settings_page_actions.h"
#include "support/analysis_test_support.h"
#include "support/app_state_support.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/scripted_http_server.h"
#include "support/test_helpers.h"
#include "ui/kit/navigation_router.h"
#include "ui/kit/notice_room_hold.h"
#include "ui/settings/settings_view_model.h"

#include <QDir>
#include <QFileInfo>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace vesk::test {

inline QString u(const char* text)
{
    return QString::fromUtf8(text);
}

class SettingsUiFixture : public ::testing::Test {
protected:
    static inline const QString kCompletionsPath = QStringLiteral("/compatible-mode/v1/chat/completions");

    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        ProcessFacts facts;
        facts.build.bundleIdentifier = QStringLiteral("com.tandrel.vesk");
        facts.build.providerBaseURL = server.baseUrl().toString() + QStringLiteral("/");
        facts.applicationSupportFolder = home.path();
        facts.preferencesFolder = home.path();
        VeskConfig::replaceContextForTesting(std::make_shared<ConfigContext>(facts));

        FakePlatform fakes;
        grabber = fakes.screenGrabber;
        workspace = fakes.workspace;
        notices = fakes.notifications;
        loginItem = fakes.loginItem;
        clipboard = fakes.clipboard;
        secrets = fakes.secretStore;
        AppState::Options options;
        options.platform = std::move(fakes.services);
        options.clock = &clock;
        AgentDiscoveryService::Environment tools;
        tools.homeFolder = home.filePath(QStringLiteral("tools"));
        tools.configFolder = home.filePath(QStringLiteral("tools/.config"));
        tools.userApplicationFolder = home.filePath(QStringLiteral("tools/apps"));
        tools.procFolder = home.filePath(QStringLiteral("tools/proc"));
        options.agentToolEnvironment = tools;
        workspace->setApplicationFolders({tools.userApplicationFolder});
        options.moveToTrash = [this](const QString& path, QString* error) {
            if (refuseTrash) {
                if (error)
                    *error = QStringLiteral("trash is full");
                return false;
            }
            trashed.append(path);
            return QDir().mkpath(home.filePath(QStringLiteral("Trash")))
                && QDir().rename(path, home.filePath(QStringLiteral("Trash/") + QFileInfo(path).fileName()));
        };
        state = std::make_unique<AppState>(std::move(options));
        QThreadPool::globalInstance()->waitForDone();
        scope = std::make_unique<AppStateScopeSource>(*state);
        updater = std::make_unique<UpdateManager>(QStringLiteral("1.4.0"), QStringLiteral("140"));
    }

    void TearDown() override
    {
        model.reset();
        scope.reset();
        endApplication(state, state.get(), clock);
        VeskLanguage::setCurrent(VeskLanguage::zhHans);
    }

    // The settings as the application makes them, with a relaunch that only counts and a
    // connection test that gives up after `probeTimeout` of silence.
    SettingsViewModel& makeModel()
    {
        SettingsViewModel::Dependencies d = settingsDependencies(*state, router, *scope, *updater);
        d.actions.relaunch = [this]() -> std::optional<QString> {
            ++relaunches;
            return relaunchFailure;
        };
        d.probe = [this](QString key, QString modelName, QString label) {
            return ConnectivityProbe::run(std::move(key), std::move(modelName), std::move(label), nullptr, probeTimeout);
        };
        model = std::make_unique<SettingsViewModel>(std::move(d));
        return *model;
    }

    void runningApps(const QStringList& ids)
    {
        workspace->running.clear();
        qint64 pid = 100;
        for (const QString& id : ids)
            workspace->running.append(ApplicationInfo{pid++, id.section(u'.', -1), id, {}});
    }

    bool startAndSettle()
    {
        state->startRecording(false);
        return spinUntil([&] { return !state->isStartingRecording(); }, std::chrono::seconds(10));
    }

    // One finished recording in the session list.
    void recordOneSession()
    {
        ASSERT_TRUE(startAndSettle());
        state->stopRecording(false);
        ASSERT_TRUE(spinUntil([&] { return state->pendingStops() == 0; }));
        clock.advance(std::chrono::seconds(5));
    }

    TempDir home;
    ScriptedHttpServer server;
    ManualClock clock{secondsAfterEpoch(0)};
    // The notices' holds end on this clock.
    NoticeRoomClock holdClock{clock};
    FakeScreenGrabber* grabber = nullptr;
    FakeWorkspace* workspace = nullptr;
    FakeLocalNotifications* notices = nullptr;
    FakeLoginItem* loginItem = nullptr;
    FakeClipboard* clipboard = nullptr;
    InMemorySecretStore* secrets = nullptr;
    QStringList trashed;
    bool refuseTrash = false;
    std::unique_ptr<AppState> state;
    std::unique_ptr<AppStateScopeSource> scope;
    std::unique_ptr<UpdateManager> updater;
    NavigationRouter router;
    int relaunches = 0;
    std::optional<QString> relaunchFailure;
    std::chrono::milliseconds probeTimeout{ConnectivityProbe::defaultTimeout};
    std::unique_ptr<SettingsViewModel> model;
};

} // namespace vesk::test
