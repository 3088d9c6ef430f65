// The plan screen in the application's main window on the desktop: with the pointer a user accepts
// a suggestion (and finds it in the plan file on disk), rejects one, and restores an archived one
// from the older-suggestions sheet.

#include "x11_test_support.h"

#include "core/base/secret_store.h"
#include "core/config/onboarding_preferences.h"
#include "core/config/vesk_config.h"
#include "core/sessions/session_store.h"
#include "core/timeline/timeline_store.h"
#include "main/vesk_app.h"
#include "platform/linux/linux_platform.h"
#include "support/app_state_support.h"
#include "support/manual_clock.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QThreadPool>

namespace vesk {
namespace {

using namespace std::chrono_literals;

class PlanWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VESK_REQUIRE_DISPLAY();
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        test::isolateApplication(home.path());
        OnboardingPreferences(VeskConfig::preferences()).write(true);
        VeskApp::Options options;
        options.state.platform = createLinuxPlatformServices();
        options.state.platform->secretStore = std::make_unique<InMemorySecretStore>();
        options.state.clock = &clock;
        options.becomePrimary = false;
        app = std::make_unique<VeskApp>(std::move(options));
        QThreadPool::globalInstance()->waitForDone();
        ASSERT_TRUE(app->isLoaded());
        app->mainWindow()->resize(1100, 760);
    }

    void TearDown() override { test::endApplication(app, app ? &app->state() : nullptr, clock); }

    QQuickItem* find(const QString& name) const
    {
        QList<QQuickItem*> pending{app->mainWindow()->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeFirst();
            if (item->objectName() == name && item->isVisible())
                return item;
            pending += item->childItems();
        }
        return nullptr;
    }
    // The named item inside the one named `within`.
    QQuickItem* findIn(const QString& within, const QString& name) const
    {
        QQuickItem* outer = find(within);
        if (!outer)
            return nullptr;
        QList<QQuickItem*> pending{outer};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeFirst();
            if (item->objectName() == name && item->isVisible())
                return item;
            pending += item->childItems();
        }
        return nullptr;
    }

    void click(QQuickItem* item) { test::clickThroughWindow(*app->mainWindow(), item, inputTime); }

    PendingAction suggestion(const QString& id, const QString& title) const
    {
        PendingAction action;
        action.id = id;
        action.title = title;
        action.createdAt = clock.now().addSecs(-3600);
        return action;
    }
    QByteArray planFile() const
    {
        app->state().timeline().flushWrites(); // the plan is written in the background
        QFile file(QDir(VeskConfig::appDataDirectory()).filePath(QStringLiteral("timeline.json")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    test::TempDir home;
    ManualClock clock{QDateTime(QDate(2026, 3, 10), QTime(10, 0), QTimeZone::systemTimeZone())};
    int inputTime = 1000;
    std::unique_ptr<VeskApp> app;
};

TEST_F(PlanWindowTest, AUserAcceptsRejectsAndRestoresSuggestionsWithThePointer)
{
    SessionStore& sessions = app->state().sessions();
    PendingAction archived = suggestion(QStringLiteral("archived"), QStringLiteral("Tidy the meeting notes"));
    archived.archivedAt = clock.now().addDays(-2);
    sessions.setCurrentPendingActions({suggestion(QStringLiteral("accept-me"), QStringLiteral("Write the weekly report")),
                                       suggestion(QStringLiteral("reject-me"), QStringLiteral("Order new chairs")),
                                       archived});
    ASSERT_FALSE(planFile().contains("Write the weekly report"));

    app->router().navigate(NavigationRouter::Page::tasks);
    click(find(QStringLiteral("tab:待确认")));
    ASSERT_TRUE(test::spinUntil([&] { return findIn(QStringLiteral("card:accept-me"), QStringLiteral("accept")); }));

    click(findIn(QStringLiteral("card:accept-me"), QStringLiteral("accept")));
    EXPECT_TRUE(test::spinUntil([&] { return planFile().contains("Write the weekly report"); }))
        << "the accepted suggestion is in the plan on disk";
    EXPECT_TRUE(test::spinUntil([&] { return !find(QStringLiteral("card:accept-me")); }));

    // Turning a suggestion down asks what was wrong with it; recording the answer skips it.
    click(findIn(QStringLiteral("card:reject-me"), QStringLiteral("reject")));
    ASSERT_TRUE(test::spinUntil([&] { return find(QStringLiteral("correctionSubmit")) != nullptr; }));
    click(find(QStringLiteral("correctionSubmit")));
    EXPECT_TRUE(test::spinUntil([&] { return !find(QStringLiteral("card:reject-me")); }));
    EXPECT_EQ(sessions.todayDecisions().constLast().actionId, QStringLiteral("reject-me"));
    EXPECT_EQ(sessions.todayDecisions().constLast().decision, DecisionType::skipped);
    EXPECT_FALSE(planFile().contains("Order new chairs"));

    click(find(QStringLiteral("tab:今日任务")));
    ASSERT_TRUE(test::spinUntil([&] { return find(QStringLiteral("openStale")) != nullptr; }));
    click(find(QStringLiteral("openStale")));
    ASSERT_TRUE(test::spinUntil([&] { return findIn(QStringLiteral("stale:archived"), QStringLiteral("restore")); }));
    click(findIn(QStringLiteral("stale:archived"), QStringLiteral("restore")));
    click(find(QStringLiteral("staleClose")));
    click(find(QStringLiteral("tab:待确认")));
    EXPECT_TRUE(test::spinUntil([&] { return find(QStringLiteral("card:archived")) != nullptr; }))
        << "the restored suggestion is back in the pending list";
}

} // namespace
} // namespace vesk
