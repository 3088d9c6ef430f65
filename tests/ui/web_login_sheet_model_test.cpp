// The website-login approval sheet over a scripted prompt: which of its buttons (and keys) act in
// each state of the prompt.

#include "ui/shell/web_login_sheet_model.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using Prompt = WebLoginSheetModel::Prompt;

TEST(WebLoginSheetModelTest, ButtonsActOnlyInTheirState)
{
    struct Case {
        const char* name;
        std::optional<Prompt> prompt;
        bool approves;
        bool cancels;
    };
    const Prompt ready{QStringLiteral("f"), QStringLiteral("https://app.vesk.test"), QStringLiteral("李雷"),
                       QString(), false, std::nullopt};
    Prompt submitting = ready;
    submitting.isSubmitting = true;
    Prompt failed = ready;
    failed.errorMessage = QStringLiteral("该授权请求已过期，请在网页端重新发起。");
    Prompt failedWhileSubmitting = failed;
    failedWhileSubmitting.isSubmitting = true;
    const Case cases[] = {
        {"ready", ready, true, true},
        {"submitting", submitting, false, false},
        {"error", failed, false, true},
        {"error while submitting shows the error's close", failedWhileSubmitting, false, true},
        {"no prompt", std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Prompt> current = c.prompt;
        int approvals = 0;
        int cancels = 0;
        WebLoginSheetModel model({[&] { return current; }, [&] { ++approvals; }, [&] { ++cancels; }});
        EXPECT_EQ(model.shown(), c.prompt.has_value());
        model.approve();
        model.cancel();
        EXPECT_EQ(approvals, c.approves ? 1 : 0);
        EXPECT_EQ(cancels, c.cancels ? 1 : 0);
    }
}

// An empty detail is no detail; a change of the prompt redraws, the same prompt does not.
TEST(WebLoginSheetModelTest, FollowsThePrompt)
{
    std::optional<Prompt> current =
        Prompt{QStringLiteral("f"), QStringLiteral("site"), QStringLiteral("李雷"), QString(), false, std::nullopt};
    WebLoginSheetModel model({[&] { return current; }, {}, {}});
    QSignalSpy changed(&model, &WebLoginSheetModel::changed);
    EXPECT_TRUE(model.accountDetail().isEmpty());
    EXPECT_FALSE(model.hasError());
    model.refresh();
    EXPECT_EQ(changed.count(), 0);
    current->errorMessage = QStringLiteral("授权请求状态无效（Pending）");
    model.refresh();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(model.hasError());
    current.reset();
    model.refresh();
    EXPECT_FALSE(model.shown());
}

} // namespace
} // namespace vesk
