#pragma once

// The fixture of the main window tests: the application as main() builds it over the fake desktop
// and a manual clock, in a fresh home for each test (or the last one's, when relaunching), with
// the helpers that find items in its window, let its fades end and keep its images. Main thread;
// the fixture owns the application and ends it in TearDown.

#include "support/loopback_account_service.h"
#include "core/analysis/analysis_manager.h"
#include "core/capture/recording_manager.h"
#include "core/cloud/cloud_sync_store.h"
#include "core/config/l10n.h"
#include "core/config/settings_store.h"
#include "core/config/vesk_config.h"
#include "core/config/vesk_language.h"
#include "core/execution/agent_execution_store.h"
#include "core/gateway/http_exchange.h"
#include "core/sessions/session_store.h"
#include "core/timeline/timeline_store.h"
#include "main/vesk_app.h"
#include "support/analysis_test_support.h"
#include "support/app_state_support.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/quick_items.h"
#include "support/scripted_http_server.h"
#include "support/test_helpers.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQmlIncubator>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSet>
#include <QThreadPool>
#include <QTimerEvent>
#include <QtQuickTest/quicktest.h>

#include <algorithm>
#include <functional>
#include <tuple>

namespace vesk {

class MainWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void makeApp(std::optional<QString> cloudApiUrl = std::nullopt, bool settled = true)
    {
        // A fresh home each time: a run never inherits the onboarding of the one before (unless a
        // test relaunches over the same home on purpose).
        if (!relaunching || !home)
            home = std::make_unique<test::TempDir>();
        std::optional<QUrl> cloudEndpoint;
        if (cloudApiUrl)
            cloudEndpoint = QUrl(*cloudApiUrl);
        test::isolateApplication(home->path(), std::move(cloudApiUrl));
        test::FakePlatform fakes;
        grabber = fakes.screenGrabber;
        clipboard = fakes.clipboard;
        workspace = fakes.workspace;
        workspace->running = {ApplicationInfo{41, QStringLiteral("Notes"), QStringLiteral("org.example.Notes"), {}},
                              ApplicationInfo{42, QStringLiteral("Terminal"), QStringLiteral("XTerm"), {}}};
        VeskApp::Options options;
        // The account store takes only https from the configuration; the loopback service is handed in.
        options.state.cloudEndpoint = cloudEndpoint;
        options.state.cloudWebsiteHost = test::kLoginHost;
        if (secretStore)
            fakes.services.secretStore = std::move(secretStore);
        options.state.platform = std::move(fakes.services);
        options.state.clock = &clock;
        options.state.agentToolEnvironment = tools();
        workspace->setApplicationFolders({options.state.agentToolEnvironment->userApplicationFolder});
        options.becomePrimary = false;
        app = std::make_unique<VeskApp>(std::move(options));
        QThreadPool::globalInstance()->waitForDone();
        ASSERT_TRUE(app->isLoaded());
        if (!relaunching)
            window()->resize(1100, 760);
        if (settled)
            settle();
    }

    AgentDiscoveryService::Environment tools()
    {
        AgentDiscoveryService::Environment environment;
        environment.homeFolder = toolsHome.filePath("home");
        environment.configFolder = toolsHome.filePath("home/.config");
        environment.userApplicationFolder = toolsHome.filePath("apps");
        environment.procFolder = toolsHome.filePath("proc");
        QDir().mkpath(environment.userApplicationFolder);
        QFile entry(environment.userApplicationFolder + QStringLiteral("/qoder.desktop"));
        if (entry.open(QIODevice::WriteOnly))
            entry.write("[Desktop Entry]\nType=Application\nName=Qoder\nExec=qoder\n");
        return environment;
    }

    void TearDown() override
    {
        test::endApplication(app, app ? &app->state() : nullptr, clock);
        VeskLanguage::setCurrent(VeskLanguage::zhHans);
        qunsetenv("VESK_LANGUAGE");
        http::setLoopbackHttpAllowedForTesting(false);
    }

    // The base URL of the account service on loopback, for an application that must sign in: a
    // request to a host outside the machine would wait on its name lookup, and fail or not
    // depending on the machine and its load.
    QString accountServiceUrl()
    {
        http::setLoopbackHttpAllowedForTesting(true);
        if (!accountServer.isListening()) {
            EXPECT_TRUE(accountServer.listen());
            accountService.install();
        }
        return accountServer.baseUrl().toString() + QStringLiteral("/");
    }

    // A plan item scheduled for now, by its title; its id.
    QString planItem(const QString& title)
    {
        TimelineStore::UnscheduledItemInput input;
        input.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        input.title = title;
        const QString id = app->state().timeline().addUnscheduledItem(input).itemID;
        app->state().timeline().scheduleUnscheduled(id, clock.now(), std::nullopt);
        return id;
    }

    // A run of the plan item `item` handed to `target` with `prompt`, just made; its id.
    QString createdRun(const QString& item, const QString& prompt, AgentTarget target = AgentTarget::qoder)
    {
        const QString runID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        AgentExecutionPackage package;
        package.taskID = item;
        package.runID = runID;
        package.setRenderedPrompt(prompt);
        app->state().agentExecutions().create(item, runID, target, std::nullopt, std::nullopt, package, clock.now());
        return runID;
    }

    // The next makeApp starts over the home of the last one and keeps the window's own size.
    bool relaunching = false;
    // The secret store the next makeApp gives the application in place of the in-memory one.
    std::unique_ptr<SecretStore> secretStore;

    QQuickWindow* window() const { return app->mainWindow(); }
    ShellModel& shell() { return app->shellModel(); }
    NavigationRouter& router() { return app->router(); }
    DashboardModel& dashboard() { return *app->shellModel().dashboard(); }
    bool isRecording() { return app->state().recording().isRecording(); }
    // The start (onboarding done) begins recording: stopped, and every stop ended, for what the test
    // itself does to the recording.
    void stopTheStartsRecording()
    {
        if (isRecording())
            app->state().stopRecording(false);
        app->state().waitForPendingStops();
    }

    // Whether every fade has reached its end, the page left by the last move gone.
    bool faded() const { return test::fadesEnded(*window()); }

    // Lets the fades end and the views follow. A fade ends on the first frame after its 0.3 s; a
    // sanitized build on a loaded machine can take seconds to draw that frame, so the wait is long
    // (it ends as soon as the fades have). The views have followed once the window has laid out
    // what changed: a layout sizes and places its children when the window next polishes, which
    // is a frame later than the change, and the last step of a fade can change a layout too. A
    // list makes the rows past its edge in the background, and places them once they are made.
    // So the wait also lasts until the engine makes nothing in the background and no item of the
    // shown window waits for its polish, with the queued work run before each look; then a frame
    // is drawn at once, for what acts on the frame's layout (the focus follower), and the wait goes
    // on if that frame changed anything.
    void settle()
    {
        const auto atRest = [&] {
            QQuickWindow* shown = window();
            const QQmlEngine* engine = shown ? qmlEngine(shown) : nullptr;
            const QQmlIncubationController* making = engine ? engine->incubationController() : nullptr;
            return faded() && !(making && making->incubatingObjectCount() > 0)
                   && !(shown && shown->isExposed() && QQuickTest::qIsPolishScheduled(shown));
        };
        EXPECT_TRUE(test::spinUntil([&] {
            QCoreApplication::processEvents();
            if (!atRest())
                return false;
            if (QQuickWindow* shown = window(); shown && shown->isExposed()) {
                shown->grabWindow();
                QCoreApplication::processEvents();
            }
            return atRest();
        }, std::chrono::seconds(30)));
    }

    // The item named `name` in the window's visual tree (pop-ups included).
    QQuickItem* find(const char* name) const
    {
        QQuickItem* root = window()->contentItem();
        while (root->parentItem())
            root = root->parentItem();
        return findIn(root, name);
    }
    // A non-visual object (a pop-up) named `name`, declared in an item of the window.
    QObject* findObject(const char* name) const
    {
        QList<QQuickItem*> pending{window()->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeFirst();
            if (QObject* found = item->findChild<QObject*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly))
                return found;
            pending += item->childItems();
        }
        return nullptr;
    }
    static QQuickItem* findIn(QQuickItem* from, const char* name)
    {
        QList<QQuickItem*> pending{from};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeFirst();
            if (item->objectName() == QLatin1String(name))
                return item;
            pending += item->childItems();
        }
        return nullptr;
    }

    // The visible text items of the window, with their texts.
    QList<QQuickItem*> visibleTexts() const
    {
        QList<QQuickItem*> texts;
        // From the window's root, so that pop-ups (the overlay) are included.
        QQuickItem* root = window()->contentItem();
        while (root->parentItem())
            root = root->parentItem();
        QList<QQuickItem*> pending{root};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeFirst();
            if (!item->isVisible() || item->opacity() == 0)
                continue;
            if (item->inherits("QQuickText") || item->inherits("QQuickTextEdit") || item->inherits("QQuickTextInput"))
                texts.append(item);
            pending += item->childItems();
        }
        return texts;
    }
    QStringList visibleTextValues() const
    {
        QStringList values;
        for (const QQuickItem* item : visibleTexts())
            values.append(item->property("text").toString());
        return values;
    }

    void keep(const QString& name)
    {
        const QString folder = qEnvironmentVariable("VESK_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            window()->grabWindow().save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }

    void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, code, modifiers);
        QKeyEvent release(QEvent::KeyRelease, code, modifiers);
        QCoreApplication::sendEvent(window(), &press);
        QCoreApplication::sendEvent(window(), &release);
    }

    ScriptedHttpServer accountServer;
    test::LoopbackAccountService accountService{accountServer};
    std::unique_ptr<test::TempDir> home;
    test::TempDir toolsHome;
    ManualClock clock{test::secondsAfterEpoch(0)};
    test::FakeScreenGrabber* grabber = nullptr;
    test::FakeClipboard* clipboard = nullptr;
    test::FakeWorkspace* workspace = nullptr;
    std::unique_ptr<VeskApp> app;
};

} // namespace vesk
