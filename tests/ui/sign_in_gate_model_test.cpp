// The sign-in gate's account block over a scripted account store: what it shows of the store's
// status, when its buttons reach the store, and that it notifies only on a change.

#include "ui/shell/sign_in_gate_model.h"

#include "support/scripted_http_server.h"
#include "support/test_helpers.h"
#include "account_routes.h"

#include <QCoro/QCoroSignal>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using Account = SignInGateModel::Account;

// An account store that answers what the test set and moves as the real one does: a sign-in makes
// it authenticating at once, a cancel signed out.
struct ScriptedAccount {
    Account now;
    int signIns = 0;
    int cancels = 0;

    SignInGateModel::Actions actions()
    {
        return {[this] { return now; },
                [this] {
                    ++signIns;
                    now.authenticating = true;
                    now.failure.reset();
                },
                [this] {
                    ++cancels;
                    now.authenticating = false;
                }};
    }
};

TEST(SignInGateModelTest, ShowsTheStoreAndNotifiesOnlyOnAChange)
{
    ScriptedAccount store;
    store.now.configured = true;
    SignInGateModel model(store.actions());
    QSignalSpy changed(&model, &SignInGateModel::changed);
    EXPECT_TRUE(model.isConfigured());
    EXPECT_TRUE(model.canSignIn());
    EXPECT_FALSE(model.isAuthenticating());
    EXPECT_TRUE(model.failureMessage().isEmpty());

    model.refresh();
    EXPECT_EQ(changed.count(), 0);

    store.now.failure = QStringLiteral("登录页没能打开：检查网络或代理后重试，本机记录不会丢失。");
    model.refresh();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.failureMessage(), *store.now.failure);
    // A failed attempt leaves the button on: pressing it again is the retry.
    EXPECT_TRUE(model.canSignIn());

    store.now.failure.reset();
    store.now.authenticating = true;
    model.refresh();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(model.isAuthenticating());
    EXPECT_FALSE(model.canSignIn());
    EXPECT_TRUE(model.failureMessage().isEmpty());
}

// The buttons reach the store only when the gate offers them; a press that acts shows the store's
// new state at once.
TEST(SignInGateModelTest, ButtonsActOnlyWhenOffered)
{
    struct Case {
        const char* name;
        Account before;
        int signIns;  // after a press of "登录 / 注册", then one of "取消登录"
        int cancels;
    };
    const Case cases[] = {
        {"signed out", {true, false, std::nullopt}, 1, 1},
        {"after a failure", {true, false, QStringLiteral("failed")}, 1, 1},
        {"no account service", {false, false, std::nullopt}, 0, 0},
        {"attempt under way", {true, true, std::nullopt}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAccount store;
        store.now = c.before;
        SignInGateModel model(store.actions());
        QSignalSpy changed(&model, &SignInGateModel::changed);

        model.signIn();
        EXPECT_EQ(store.signIns, c.signIns);
        EXPECT_EQ(changed.count(), c.signIns);
        EXPECT_EQ(model.isAuthenticating(), c.before.authenticating || c.signIns > 0);
        model.cancelSignIn();
        EXPECT_EQ(store.cancels, c.cancels);
        EXPECT_FALSE(model.isAuthenticating());
    }
}

// A status that changed behind the model's back (the store's own tasks) is read before a press
// decides anything: a press during an attempt never starts a second one.
TEST(SignInGateModelTest, APressReadsTheStoreFirst)
{
    ScriptedAccount store;
    store.now.configured = true;
    SignInGateModel model(store.actions());
    store.now.authenticating = true;
    model.signIn();
    EXPECT_EQ(store.signIns, 0);
    EXPECT_TRUE(model.isAuthenticating());
}

// The answer, once the gate opens.
QCoro::Task<std::optional<AccountCapabilities>> answerAfter(ReplyGate* gate, std::optional<AccountCapabilities> answer)
{
    if (!gate->isOpen())
        co_await qCoro(gate, &ReplyGate::opened);
    co_return answer;
}

// A usable route is e-mail, or the website with a phone or Google sign-in behind it; an absent
// flag is false.
TEST(SignInGateModelTest, ARouteNeedsEmailOrTheWebsiteWithPhoneOrGoogle)
{
    struct Case {
        const char* name;
        AccountCapabilities capabilities;
        bool offers;
    };
    const Case cases[] = {
        {"e-mail alone", test::signInRoutes(true, std::nullopt, false, std::nullopt), true},
        {"website and Google", test::signInRoutes(std::nullopt, true, false, true), true},
        {"website and phone", test::signInRoutes(false, true, true, false), true},
        {"website alone", test::signInRoutes(std::nullopt, true, false, std::nullopt), false},
        {"phone without the website", test::signInRoutes(std::nullopt, std::nullopt, true, true), false},
        {"nothing", test::signInRoutes(std::nullopt, std::nullopt, false, std::nullopt), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SignInGateModel::offersSignIn(c.capabilities), c.offers);
    }
}

// The check shows the unreachable notice only once it has ended without a route (a failed request
// alike); "重新检查" is off while a check runs, and without an account service nothing is asked.
TEST(SignInGateModelTest, TheRouteCheckTellsWhenNoSignInIsReachable)
{
    ScriptedAccount store;
    store.now.configured = true;
    ReplyGate latch;
    int asked = 0;
    std::optional<AccountCapabilities> answer;
    auto actions = store.actions();
    actions.capabilities = [&] {
        ++asked;
        return answerAfter(&latch, answer);
    };
    SignInGateModel model(actions);

    model.check();
    EXPECT_TRUE(model.checking());
    EXPECT_FALSE(model.serviceUnreachable()) << "no notice before the first answer";
    model.check();
    EXPECT_EQ(asked, 1) << "a second check while one runs";
    latch.open();
    ASSERT_TRUE(test::spinUntil([&] { return !model.checking(); }));
    EXPECT_TRUE(model.serviceUnreachable()) << "a failed request";

    answer = test::signInRoutes(true, std::nullopt, false, std::nullopt);
    model.check();
    ASSERT_TRUE(test::spinUntil([&] { return !model.checking(); }));
    EXPECT_FALSE(model.serviceUnreachable());

    ScriptedAccount unconfigured;
    auto none = unconfigured.actions();
    none.capabilities = [&] {
        ++asked;
        return answerAfter(&latch, answer);
    };
    SignInGateModel offline(none);
    offline.check();
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(offline.checking());
    EXPECT_FALSE(offline.serviceUnreachable());
}

} // namespace
} // namespace vesk
