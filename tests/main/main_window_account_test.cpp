// The main window's account: the sign-out of the account menu, and the account views from the
// website sign-in to the sign-out.

#include "main_window_fixture.h"
#include "support/double_click.h"
#include "support/quick_items.h"

#include <QTcpServer>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using Screen = ShellModel::Screen;

// Signed in, the account menu ends with "退出登录", which only asks: "取消" keeps the account and the
// recording; the confirmation signs out, the recording stops and the sign-in gate comes back. The
// menu and the question in each language.
TEST_F(MainWindowTest, TheAccountMenuSignsOutAfterAConfirmation)
{
    http::setLoopbackHttpAllowedForTesting(true);
    // The account service: the website-login withdrawals of the sign-out go here.
    ScriptedHttpServer server;
    ASSERT_TRUE(server.listen());
    for (const char* language : {"zh", "en"}) {
        SCOPED_TRACE(language);
        const bool english = QByteArray(language) == "en";
        const QString suffix = QStringLiteral("_") + QString::fromLatin1(language);
        qputenv("VESK_LANGUAGE", language);
        makeApp(server.baseUrl().toString() + QStringLiteral("/"));
        CloudSession session;
        session.accessToken = QStringLiteral("a");
        session.refreshToken = QStringLiteral("r");
        session.expiresAt = clock.now().addDays(1);
        session.userID = QStringLiteral("u");
        session.displayName = QStringLiteral("林一");
        CloudSyncStore& cloud = app->state().cloudSync();
        ASSERT_TRUE(test::runTask(cloud.installSession(session, cloud.sessionGeneration())));
        app->state().settings().setHasCompletedOnboarding(true);
        ASSERT_TRUE(test::spinUntil([&] { return isRecording(); }, 10s));
        settle();
        ASSERT_EQ(shell().screen(), Screen::dashboard);

        QObject* menu = findObject("accountMenu");
        QObject* question = findObject("signOutConfirmation");
        ASSERT_TRUE(menu && question);
        const auto askToSignOut = [&] {
            QMetaObject::invokeMethod(find("identityButton"), "clicked");
            settle();
            QQuickItem* row = find("signOutRow");
            ASSERT_TRUE(row && row->isVisible());
            QMetaObject::invokeMethod(row, "clicked");
            settle();
            EXPECT_FALSE(menu->property("visible").toBool()) << "the row closes the menu first";
            EXPECT_TRUE(question->property("visible").toBool());
        };
        QMetaObject::invokeMethod(find("identityButton"), "clicked");
        settle();
        keep(QStringLiteral("account_menu_signed_in") + suffix);
        QMetaObject::invokeMethod(find("identityButton"), "clicked");
        settle();

        askToSignOut();
        const QStringList shown = visibleTextValues();
        EXPECT_TRUE(shown.contains(english ? QStringLiteral("Sign out? Recordings, tasks and history on this computer are kept.")
                                           : QStringLiteral("退出登录？本机录制、任务和历史记录会保留。")));
        EXPECT_TRUE(shown.contains(english ? QStringLiteral("Sign Out") : QStringLiteral("退出登录")));
        EXPECT_TRUE(shown.contains(english ? QStringLiteral("Cancel") : QStringLiteral("取消")));
        keep(QStringLiteral("sign_out_question") + suffix);
        QMetaObject::invokeMethod(find("signOutCancel"), "clicked");
        settle();
        EXPECT_FALSE(question->property("visible").toBool());
        EXPECT_TRUE(cloud.session());
        EXPECT_TRUE(isRecording());

        askToSignOut();
        QMetaObject::invokeMethod(find("signOutConfirm"), "clicked");
        settle();
        EXPECT_FALSE(cloud.session());
        EXPECT_FALSE(isRecording());
        EXPECT_EQ(shell().screen(), Screen::signInGate);
        EXPECT_FALSE(dashboard().accountPanel()->canSignOut()) << "no session, nothing to sign out of";
        ASSERT_TRUE(test::spinUntil([&] { return app->state().pendingStops() == 0; }));
        TearDown();
    }
    http::setLoopbackHttpAllowedForTesting(false);
}

// The account menu's keys are a menu's: opened from the keyboard, Down and Up move the focus from
// row to row, round from the last to the first and back; Return opens the focused row. Opened by
// the pointer, its first row has the keys without a ring until a key moves them (it showed the
// ring however it opened).
TEST_F(MainWindowTest, TheAccountMenuMovesWithTheArrowKeys)
{
    http::setLoopbackHttpAllowedForTesting(true);
    ScriptedHttpServer server;
    ASSERT_TRUE(server.listen());
    // With an account service and a session: every row of the menu.
    makeApp(server.baseUrl().toString() + QStringLiteral("/"));
    CloudSession session;
    session.accessToken = QStringLiteral("a");
    session.refreshToken = QStringLiteral("r");
    session.expiresAt = clock.now().addDays(1);
    session.userID = QStringLiteral("u");
    session.displayName = QStringLiteral("林一");
    CloudSyncStore& cloud = app->state().cloudSync();
    ASSERT_TRUE(test::runTask(cloud.installSession(session, cloud.sessionGeneration())));
    app->state().settings().setHasCompletedOnboarding(true);
    window()->show();
    window()->requestActivate();
    settle();
    ASSERT_EQ(shell().screen(), Screen::dashboard);
    const auto focused = [&] { return window()->activeFocusItem() ? window()->activeFocusItem()->objectName() : QString(); };

    const auto ringed = [&] { return window()->activeFocusItem() && window()->activeFocusItem()->property("visualFocus").toBool(); };
    int inputTime = 1000;
    const QPointF identity = test::sceneCentre(*find("identityButton"));
    qt_handleMouseEvent(window(), identity, window()->mapToGlobal(identity), Qt::NoButton, Qt::NoButton, QEvent::MouseMove,
                        Qt::NoModifier, inputTime += 1000);
    settle();
    test::clickAt(*window(), identity, inputTime);
    settle();
    QObject* menu = findObject("accountMenu");
    ASSERT_TRUE(menu && menu->property("opened").toBool());
    EXPECT_EQ(focused().toStdString(), "accountCenterRow");
    EXPECT_FALSE(ringed()) << "opened by the pointer";
    key(Qt::Key_Down);
    EXPECT_EQ(focused().toStdString(), "workspaceRow");
    EXPECT_TRUE(ringed()) << "moved by a key";
    key(Qt::Key_Escape);
    settle();
    ASSERT_FALSE(menu->property("visible").toBool());

    find("identityButton")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    settle();
    ASSERT_TRUE(menu->property("opened").toBool());
    EXPECT_EQ(focused().toStdString(), "accountCenterRow");
    EXPECT_TRUE(ringed()) << "opened by the keys";
    for (const char* row : {"workspaceRow", "settingsRow", "signOutRow", "accountCenterRow"}) {
        key(Qt::Key_Down);
        EXPECT_EQ(focused().toStdString(), row) << "down";
    }
    for (const char* row : {"signOutRow", "settingsRow"}) {
        key(Qt::Key_Up);
        EXPECT_EQ(focused().toStdString(), row) << "up";
    }
    key(Qt::Key_Return);
    settle();
    EXPECT_FALSE(menu->property("visible").toBool());
    EXPECT_EQ(router().selectedPage(), NavigationRouter::Page::settings);
    ASSERT_TRUE(test::spinUntil([&] { return app->state().pendingStops() == 0; }));
    TearDown();
    http::setLoopbackHttpAllowedForTesting(false);
}

// A new user on a configured account service: the gate signs in through the website's return
// link, the account centre shows the account and the login methods to bind, a website login is
// approved in its sheet (one whose approval fails says why and only closes), and the sign-out
// brings the gate back. Without an account service none of these views exist.
TEST_F(MainWindowTest, AccountViewsFromSignInToSignOut)
{
    makeApp();
    EXPECT_EQ(shell().accountCenter(), nullptr);
    EXPECT_EQ(shell().webLoginSheet(), nullptr);
    app->state().settings().setHasCompletedOnboarding(true);
    settle();
    QMetaObject::invokeMethod(find("identityButton"), "clicked");
    settle();
    ASSERT_TRUE(find("accountCenterRow"));
    EXPECT_FALSE(find("accountCenterRow")->isVisible());
    TearDown();

    for (const char* language : {"zh", "en"}) {
        SCOPED_TRACE(language);
        const bool english = QByteArray(language) == "en";
        const QString suffix = QStringLiteral("_") + QString::fromLatin1(language);
        qputenv("VESK_LANGUAGE", language);
        const QString service = accountServiceUrl();
        accountService.setProfile(QJsonObject{{QStringLiteral("emailMasked"), QStringLiteral("l***@example.com")}});
        accountService.setCapabilities(QJsonObject{{QStringLiteral("phoneLoginAvailable"), false},
                                                   {QStringLiteral("browserLoginAvailable"), true},
                                                   {QStringLiteral("googleLoginAvailable"), true}});
        makeApp(service);
        CloudSyncStore& cloud = app->state().cloudSync();
        ASSERT_EQ(shell().screen(), Screen::signInGate);
        // The gate asked for the routes when it showed.
        ASSERT_TRUE(test::spinUntil([&] { return !shell().signInGate()->checking(); }));
        settle();
        EXPECT_FALSE(find("networkNotice")->isVisible());
        EXPECT_FALSE(find("recheckButton")->isVisible());
        keep(QStringLiteral("account_gate") + suffix);

        QMetaObject::invokeMethod(find("signInButton"), "clicked");
        ASSERT_TRUE(test::spinUntil([&] { return !workspace->openedUrls.isEmpty(); }));
        settle();
        keep(QStringLiteral("account_gate_signing_in") + suffix);
        // The website sends the browser back; the link handler hands the link to the attempt.
        EXPECT_TRUE(cloud.handleSignInCallback(accountService.returnLink()));
        ASSERT_TRUE(test::spinUntil([&] { return cloud.session().has_value(); })) << cloud.status().text.toStdString();
        app->state().settings().setHasCompletedOnboarding(true);
        settle();
        ASSERT_EQ(shell().screen(), Screen::dashboard);
        EXPECT_EQ(dashboard().accountPanel()->name(), QStringLiteral("李雷"));

        QMetaObject::invokeMethod(find("identityButton"), "clicked");
        settle();
        QQuickItem* centreRow = find("accountCenterRow");
        ASSERT_TRUE(centreRow && centreRow->isVisible());
        QMetaObject::invokeMethod(centreRow, "clicked");
        QObject* centreSheet = findObject("accountCenterSheet");
        ASSERT_TRUE(centreSheet);
        ASSERT_TRUE(shell().accountCenter());
        ASSERT_TRUE(test::spinUntil([&] {
            return cloud.accountProfile().has_value() && shell().accountCenter()->googleAvailable();
        }));
        settle();
        EXPECT_TRUE(centreSheet->property("visible").toBool());
        // The kit's sheet: it has the keys while open, never the sidebar behind it.
        QQuickItem* frame = centreSheet->property("contentItem").value<QQuickItem*>()->parentItem();
        for (int i = 0; i < 8; ++i) {
            QQuickItem* focused = window()->activeFocusItem();
            EXPECT_TRUE(focused && (focused == frame || frame->isAncestorOf(focused)))
                << "Tab " << i << " reached " << (focused ? focused->objectName().toStdString() : "nothing");
            key(Qt::Key_Tab);
        }
        const QStringList centre = visibleTextValues();
        EXPECT_TRUE(centre.contains(english ? QStringLiteral("Bind login methods to this account.")
                                            : QStringLiteral("为现在的账号绑定登录方式。")));
        EXPECT_TRUE(centre.contains(english ? QStringLiteral("Bound e-mail: l***@example.com")
                                            : QStringLiteral("已绑定邮箱：l***@example.com")))
            << centre.join(u'|').toStdString();
        EXPECT_TRUE(centre.contains(english ? QStringLiteral("Bind Google") : QStringLiteral("绑定 Google")));
        keep(QStringLiteral("account_centre") + suffix);
        // It fits the window at its least and default sizes too, its close button and "完成" in
        // its frame (it took its content's height, taller than the least window in Chinese). A login
        // method's title and subtitle keep to one line.
        const QStringList oneLine = test::elidedByDesign() + QStringList{QStringLiteral("bindingTitle"), QStringLiteral("bindingSubtitle")};
        for (const QSize size : {QSize(680, 520), QSize(800, 600)}) {
            window()->resize(size);
            settle();
            keep(QStringLiteral("account_centre_%1").arg(size.width()) + suffix);
            for (const QString& fault : test::sheetFitFaults(*window(), centreSheet, oneLine))
                ADD_FAILURE() << size.width() << ": " << fault.toStdString();
        }
        QMetaObject::invokeMethod(find("doneButton"), "clicked");
        settle();
        EXPECT_FALSE(centreSheet->property("visible").toBool());

        WebLoginSheetModel& sheet = *shell().webLoginSheet();
        const QUrl link(QStringLiteral("vesk://auth/web-login?flow=") + test::kOpaque);
        app->state().handleWebLoginURL(link);
        ASSERT_TRUE(test::spinUntil([&] { return sheet.shown(); }));
        settle();
        EXPECT_TRUE(visibleTextValues().contains(QStringLiteral("https://app.vesk.test")));
        EXPECT_TRUE(visibleTextValues().contains(english ? QStringLiteral("Confirm sign-in") : QStringLiteral("确认登录")));
        keep(QStringLiteral("web_login_approval") + suffix);
        QMetaObject::invokeMethod(find("approveButton"), "clicked");
        ASSERT_TRUE(test::spinUntil([&] { return !sheet.shown(); }));
        bool approved = false;
        for (const RecordedRequest& request : accountServer.requests())
            approved = approved || request.path == QLatin1String("/v1/auth/web/approve");
        EXPECT_TRUE(approved);

        accountService.failNext(QStringLiteral("/v1/auth/web/approve"), 500);
        app->state().handleWebLoginURL(link);
        ASSERT_TRUE(test::spinUntil([&] { return sheet.shown(); }));
        QMetaObject::invokeMethod(find("approveButton"), "clicked");
        ASSERT_TRUE(test::spinUntil([&] { return sheet.hasError(); }));
        settle();
        EXPECT_TRUE(find("closeButton")->isVisible());
        EXPECT_FALSE(find("approveButton")->isVisible());
        keep(QStringLiteral("web_login_failed") + suffix);
        // Only "关闭" is left: Return does nothing, Escape closes.
        key(Qt::Key_Return);
        settle();
        EXPECT_TRUE(sheet.shown());
        key(Qt::Key_Escape);
        ASSERT_TRUE(test::spinUntil([&] { return !sheet.shown(); }));

        QMetaObject::invokeMethod(find("identityButton"), "clicked");
        settle();
        QMetaObject::invokeMethod(find("signOutRow"), "clicked");
        settle();
        QMetaObject::invokeMethod(find("signOutConfirm"), "clicked");
        settle();
        EXPECT_FALSE(cloud.session());
        EXPECT_EQ(shell().screen(), Screen::signInGate);
        ASSERT_TRUE(test::spinUntil([&] { return app->state().pendingStops() == 0; }));
        TearDown();
    }
}

// An account service that refuses the connection: each failed sign-in says why in the window's
// language alone (the transport's part too), inside the gate at 800×600.
TEST_F(MainWindowTest, ARefusedSignInSaysWhyInTheWindowsLanguage)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString refusing = QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort());
    closed.close();
    for (const char* language : {"zh", "en"}) {
        SCOPED_TRACE(language);
        const bool english = QByteArray(language) == "en";
        const QString suffix = QStringLiteral("_") + QString::fromLatin1(language);
        qputenv("VESK_LANGUAGE", language);
        http::setLoopbackHttpAllowedForTesting(true);
        makeApp(refusing);
        window()->resize(800, 600);
        ASSERT_EQ(shell().screen(), Screen::signInGate);
        ASSERT_TRUE(test::spinUntil([&] { return !shell().signInGate()->checking(); }));
        const auto failureAfter = [&](const char* button, const QString& expected) {
            QQuickItem* notice = find("failureNotice");
            ASSERT_TRUE(notice);
            const QString before = notice->property("text").toString();
            QMetaObject::invokeMethod(find(button), "clicked");
            ASSERT_TRUE(test::spinUntil([&] {
                const QString now = notice->property("text").toString();
                return !now.isEmpty() && now != before && !shell().signInGate()->isAuthenticating();
            }));
            settle();
            EXPECT_EQ(notice->property("text").toString().toStdString(), expected.toStdString());
            EXPECT_TRUE(notice->isVisible());
            const QRectF area = notice->mapRectToItem(window()->contentItem(), QRectF(0, 0, notice->width(), notice->height()));
            EXPECT_TRUE(QRectF(QPointF(0, 0), window()->size()).contains(area)) << area.x() << "," << area.bottom();
        };
        failureAfter("signInButton", english ? QStringLiteral("The website sign-in did not complete. Please try again later; "
                                                              "the records on this computer are kept.")
                                             : QStringLiteral("官网登录没有完成，请稍后重试。本机记录会保留。"));
        keep(QStringLiteral("account_gate_refused_website") + suffix);
        failureAfter("appleSignInButton",
                     english ? QStringLiteral("Sign-in did not complete: Could not connect to the server. Your local results "
                                              "are kept; you can try again later in Settings.")
                             : QStringLiteral("登录未完成：无法连接到服务器。本地结果保留，可稍后在设置中重试。"));
        keep(QStringLiteral("account_gate_refused_apple") + suffix);
        TearDown();
    }
}

} // namespace
} // namespace vesk
