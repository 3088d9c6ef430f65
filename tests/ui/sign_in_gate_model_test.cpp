// The sign-in gate's account block over a scripted account store: what it shows of the store's
// status, when its buttons reach the store, and that it notifies only on a change.

#include "ui/shell/sign_in_gate_model.h"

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

} // namespace
} // namespace vesk
