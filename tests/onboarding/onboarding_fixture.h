#pragma once

#include "core/capture/accessibility_capture.h"
#include "core/capture/permission_manager.h"
#include "core/dispatch/agent_discovery_service.h"
#include "core/goals/focus_goal_store.h"
#include "support/fake_platform.h"
#include "support/settings_fixture.h"
#include "ui/kit/navigation_router.h"
#include "ui/onboarding/observation_scope_source.h"
#include "ui/onboarding/onboarding_model.h"

#include <QDir>
#include <QFile>
#include <QThreadPool>

#include <memory>

namespace vesk::test {

// The observation scope and the running applications, held in memory.
class FakeScopeSource final : public ObservationScopeSource {
public:
    ObservationScope scope() const override { return value; }
    void setScope(const ObservationScope& scope) override
    {
        ++writes;
        if (value == scope)
            return;
        value = scope;
        emit scopeChanged();
    }
    QList<ObservedAppOption> availableApps() override { return apps; }

    ObservationScope value;
    QList<ObservedAppOption> apps;
    int writes = 0;
};

inline ObservedAppOption observedApp(const char* id, const char* name, bool active)
{
    return ObservedAppOption{QString::fromUtf8(id), QString::fromUtf8(name), {}, active, false};
}

// The wizard over the settings on in-memory preferences, the fake desktop's permissions, a
// discovery of tools in a temporary folder and the events it records.
class OnboardingFixture : public SettingsFixture {
protected:
    void SetUp() override
    {
        settings = makeStore();
        FocusGoalStore::Dependencies goalDeps;
        goalDeps.preferences = &preferences;
        goalDeps.clock = &clock;
        goals = std::make_unique<FocusGoalStore>(*settings, goalDeps);
        permissions = std::make_unique<PermissionManager>(accessibilityCapture, *platform.screenGrabber,
                                                          platform.workspace, PermissionManager::Track{}, clock);
        environment.homeFolder = tools.filePath("home");
        environment.configFolder = tools.filePath("home/.config");
        environment.userApplicationFolder = tools.filePath("apps");
        environment.procFolder = tools.filePath("proc");
        ASSERT_TRUE(QDir().mkpath(environment.userApplicationFolder));
        platform.workspace->setApplicationFolders({environment.userApplicationFolder});
        discovery = std::make_unique<AgentDiscoveryService>(environment, platform.accessibility, platform.workspace);
    }

    void TearDown() override
    {
        model.reset();
        permissions.reset();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
    }

    OnboardingModel::Dependencies dependencies()
    {
        OnboardingModel::Dependencies d;
        d.settings = settings.get();
        d.goals = goals.get();
        d.permissions = permissions.get();
        d.router = &router;
        d.scope = &scope;
        d.discovery = discovery.get();
        d.track = [this](const QString& event, const QMap<QString, QString>& properties) {
            events.append(properties.isEmpty() ? event : event + QLatin1Char(':') + properties.first());
        };
        return d;
    }

    OnboardingModel& makeModel()
    {
        model = std::make_unique<OnboardingModel>(dependencies());
        return *model;
    }

    // An installed tool: a desktop entry named after it.
    void install(const char* file, const char* name)
    {
        QFile entry(environment.userApplicationFolder + QLatin1Char('/') + QString::fromUtf8(file));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(QByteArray("[Desktop Entry]\nType=Application\nName=") + name + "\nExec=" + name + "\n");
    }

    FakePlatform platform;
    AccessibilityCapture accessibilityCapture{*platform.windowSystem, *platform.accessibility, platform.workspace};
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<FocusGoalStore> goals;
    std::unique_ptr<PermissionManager> permissions;
    TempDir tools;
    AgentDiscoveryService::Environment environment;
    std::unique_ptr<AgentDiscoveryService> discovery;
    NavigationRouter router;
    FakeScopeSource scope;
    QStringList events;
    std::unique_ptr<OnboardingModel> model;
};

} // namespace vesk::test
