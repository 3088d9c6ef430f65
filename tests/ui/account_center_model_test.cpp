// The account centre over a scripted account store: the website choice's pill from the route
// check, the binding rows from the profile and the capabilities, and when it closes itself.

#include "ui/shell/account_center_model.h"

#include "support/scripted_http_server.h"
#include "support/test_helpers.h"
#include "account_routes.h"

#include <QCoro/QCoroSignal>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using CentreAccount = AccountCenterModel::Account;
using CentreAnswer = AccountCenterModel::CapabilityAnswer;

QCoro::Task<CentreAnswer> answerOnceOpen(ReplyGate* gate, CentreAnswer answer)
{
    if (!gate->isOpen())
        co_await qCoro(gate, &ReplyGate::opened);
    co_return answer;
}

// An account store that moves as the real one does: a sign-in makes it authenticating, a cancel
// ends that; the test says what the service answers and when.
struct ScriptedStore {
    CentreAccount now;
    CentreAnswer answer;
    ReplyGate gate;
    int capabilityRequests = 0;
    int profileLoads = 0;
    int cancels = 0;
    QList<std::pair<bool, std::optional<BrowserAuthenticationMethod>>> starts;
    std::optional<CentreAccount> profileResult; // what a profile load leaves the store at

    AccountCenterModel::Actions actions()
    {
        AccountCenterModel::Actions a;
        a.account = [this] { return now; };
        a.capabilities = [this] {
            ++capabilityRequests;
            return answerOnceOpen(&gate, answer);
        };
        a.loadProfile = [this]() -> QCoro::Task<void> {
            ++profileLoads;
            if (profileResult)
                now = *profileResult;
            co_return;
        };
        a.startBrowserSignIn = [this](bool binding, std::optional<BrowserAuthenticationMethod> method) {
            starts.append({binding, method});
            now.authenticating = true;
            now.failure.reset();
        };
        a.cancelSignIn = [this] {
            ++cancels;
            now.authenticating = false;
        };
        return a;
    }
};

// Signed out, the pill says "查询中…" until the check's answer is in, then what the answer means;
// an answer for an account that changed meanwhile is dropped.
TEST(AccountCenterModelTest, ThePillFollowsTheRouteCheck)
{
    struct Case {
        const char* name;
        CentreAnswer answer;
        QString pill;
    };
    const Case cases[] = {
        {"website with Google", {true, test::signInRoutes(std::nullopt, true, false, true)}, QString()},
        {"e-mail whatever else", {true, test::signInRoutes(true, false, false, false)}, QString()},
        {"website alone", {true, test::signInRoutes(std::nullopt, true, false, std::nullopt)}, QStringLiteral("暂未开放")},
        {"request failed", {true, std::nullopt}, QStringLiteral("暂不可用")},
        {"another account meanwhile", {false, test::signInRoutes(true, true, true, true)}, QStringLiteral("查询中…")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedStore store;
        store.now.configured = true;
        store.answer = c.answer;
        AccountCenterModel model(store.actions());
        model.open();
        EXPECT_EQ(model.pillText(), QStringLiteral("查询中…"));
        EXPECT_TRUE(model.canSignIn()) << "the pill never blocks the choice";
        store.gate.open();
        ASSERT_TRUE(test::spinUntil([&] { return model.pillText() != QStringLiteral("查询中…") || !c.answer.accepted; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(model.pillText(), c.pill);
        EXPECT_EQ(store.profileLoads, 0) << "no profile without a session";
    }
}

// Which rows count as bound, which offer their button, and what it starts.
TEST(AccountCenterModelTest, BindingRowsFollowTheProfileAndTheCapabilities)
{
    struct Row {
        bool bound;
        bool available;
        bool disabled;
    };
    struct Case {
        const char* name;
        bool profile;
        std::optional<QString> email;
        std::optional<QString> phone;
        std::optional<bool> google;
        AccountCapabilities capabilities;
        Row rows[3]; // e-mail, Google, phone
    };
    const Case cases[] = {
        {"e-mail bound, Google offered, phone without the website", true, QStringLiteral("l***@example.com"),
         std::nullopt, std::nullopt, test::signInRoutes(std::nullopt, std::nullopt, true, true),
         {{true, true, true}, {false, true, false}, {false, false, true}}},
        {"an empty masked value counts as bound", true, QString(), QStringLiteral(""), false,
         test::signInRoutes(std::nullopt, true, true, false), {{true, true, true}, {false, false, true}, {true, true, true}}},
        {"no profile: nothing bound, every button off", false, QStringLiteral("x"), std::nullopt, true,
         test::signInRoutes(std::nullopt, true, true, true), {{false, true, true}, {false, true, true}, {false, true, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedStore store;
        store.now = {true, false, true, std::nullopt, QStringLiteral("li"), c.profile, c.email, c.phone, c.google};
        store.profileResult = store.now;
        store.answer = {true, c.capabilities};
        store.gate.open();
        AccountCenterModel model(store.actions());
        model.open();
        ASSERT_TRUE(test::spinUntil([&] { return store.profileLoads == 1; }));
        EXPECT_EQ(model.profileMissing(), !c.profile);
        const QVariantList rows = model.bindingRows();
        ASSERT_EQ(rows.size(), 3);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const QVariantMap row = rows[i].toMap();
            EXPECT_EQ(row.value("isBound").toBool(), c.rows[i].bound);
            EXPECT_EQ(row.value("isAvailable").toBool(), c.rows[i].available);
            EXPECT_EQ(row.value("disabled").toBool(), c.rows[i].disabled);
        }
        // A press reaches the store only where the row offers it.
        for (const char* method : {"email", "google", "phone"})
            model.bind(QString::fromLatin1(method));
        int offered = 0;
        for (const Row& row : c.rows)
            offered += row.disabled ? 0 : 1;
        ASSERT_EQ(store.starts.size(), offered);
        if (offered == 1) {
            EXPECT_TRUE(store.starts.first().first) << "a binding";
            EXPECT_EQ(store.starts.first().second, BrowserAuthenticationMethod::google);
        }
    }
    // The prefix and the masked value make the subtitle.
    ScriptedStore store;
    store.now = {true, false, true, std::nullopt, QStringLiteral("li"), true, QStringLiteral("l***@example.com"),
                 QStringLiteral("138****0000"), true};
    AccountCenterModel model(store.actions());
    const QVariantList rows = model.bindingRows();
    EXPECT_EQ(rows[0].toMap().value("subtitle").toString(), QStringLiteral("已绑定邮箱：l***@example.com"));
    EXPECT_EQ(rows[1].toMap().value("subtitle").toString(), QStringLiteral("已绑定 Google"));
    EXPECT_EQ(rows[2].toMap().value("subtitle").toString(), QStringLiteral("已绑定手机号：138****0000"));
}

// A sign-in begun in a centre opened signed out closes it once it completes; a binding in one
// opened signed in does not. Closing abandons an attempt still being opened.
TEST(AccountCenterModelTest, ClosesItselfOnlyForASignInBegunSignedOut)
{
    ScriptedStore store;
    store.now.configured = true;
    store.gate.open();
    AccountCenterModel model(store.actions());
    model.open();
    model.signIn();
    ASSERT_EQ(store.starts.size(), 1);
    EXPECT_FALSE(store.starts.first().first);
    EXPECT_EQ(store.starts.first().second, std::nullopt);
    EXPECT_FALSE(model.canSignIn()) << "the choice is off while the page opens";
    store.now.authenticating = false;
    store.now.hasSession = true;
    store.now.displayName = QStringLiteral("lily");
    model.refresh();
    EXPECT_FALSE(model.isOpen());
    EXPECT_EQ(model.initial(), QStringLiteral("L"));

    model.open();
    model.bind(QStringLiteral("email")); // no profile yet: nothing starts
    EXPECT_EQ(store.starts.size(), 1);
    store.now.profileLoaded = true;
    model.refresh();
    model.bind(QStringLiteral("email"));
    ASSERT_EQ(store.starts.size(), 2);
    EXPECT_TRUE(store.starts.last().first);
    store.now.authenticating = false;
    store.now.emailMasked = QStringLiteral("l***@example.com");
    model.refresh();
    EXPECT_TRUE(model.isOpen()) << "a binding keeps it open";

    model.bind(QStringLiteral("google"));
    EXPECT_EQ(store.starts.size(), 2) << "Google is not offered";
    store.now.authenticating = true;
    model.close();
    EXPECT_EQ(store.cancels, 1);
    EXPECT_FALSE(store.now.authenticating);
}

} // namespace
} // namespace vesk
