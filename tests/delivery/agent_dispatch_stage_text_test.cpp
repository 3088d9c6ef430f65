#include "core/config/vesk_language.h"
#include "core/delivery/agent_dispatch_stage_text.h"
#include "core/delivery/external_application_launcher.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// A fill's or submission's reason is kept in Chinese with the tool's name in it; the window puts it
// into the running language, the name kept, a reason inside another translated too.
TEST(DeliveryReasonTest, AKeptReasonIsShownInTheRunningLanguage)
{
    using namespace DeliveryReason;
    const QString waiting = compose(composerNotFound, {QStringLiteral("Qoder")});
    EXPECT_EQ(waiting, QStringLiteral("等不到 Qoder 的输入框"));
    const QString mismatch = compose(readbackMismatch, {qlonglong(120), qlonglong(1)});
    EXPECT_EQ(mismatch, QStringLiteral("贴进去的内容和原文对不上（原文 120 字，输入框里 1 字）"));

    struct Case {
        QString kept;
        QString english;
    };
    const QList<Case> cases{
        {waiting, QStringLiteral("The Qoder input box did not appear")},
        {mismatch, QStringLiteral("What was pasted does not match the text (120 characters in the text, 1 in the input box)")},
        {compose(alsoOnClipboard, {compose(promptMismatch, {QStringLiteral("Qwen 工作台")})}),
         QStringLiteral("The text in the Qwen 工作台 input box differs from this task, so it was not submitted; check it, "
                        "then press Return yourself; the text is also on the clipboard")},
        {compose(submitNotPressed, {QStringLiteral("Qoder")}),
         QStringLiteral("Submitting did not go through; the text is in the Qoder input box waiting for you to press Return")},
        {noAccessibility, QStringLiteral("Vesk does not have accessibility access yet")},
        // A tool that could not be started, and the hand-over it left unmade.
        {compose(notHandedOver, {ExternalApplicationLaunchError::noApplication().description()}),
         QStringLiteral("The system started no process for the app; the task text is on the clipboard and was not handed over")},
        {ExternalApplicationLaunchError::rejected(QStringLiteral("xdg"), 2).description(),
         QStringLiteral("The system could not open the app (xdg:2)")},
        {ExternalApplicationLaunchError::timedOut().description(),
         QStringLiteral("The app took too long to start; open it yourself and try again")},
        {QStringLiteral("别的什么原因"), QStringLiteral("别的什么原因")},
    };
    const auto restore = qScopeGuard([] { VeskLanguage::setCurrent(VeskLanguage::zhHans); });
    VeskLanguage::setCurrent(VeskLanguage::en);
    for (const Case& c : cases)
        EXPECT_EQ(shown(c.kept), c.english) << c.kept.toStdString();
    VeskLanguage::setCurrent(VeskLanguage::zhHans);
    for (const Case& c : cases)
        EXPECT_EQ(shown(c.kept), c.kept);
    // Only the submitter's mismatch says "不一致", which the dispatch side reads.
    for (const QString& key : {emptyPrompt, noComposerLabel, noAccessibility, cannotActivate, notFrontmost, neverLaunched,
                               windowNotReady, composerNotFound, draftOccupied, untrustedPosition, lostFocus,
                               composerLost, readbackEmpty, readbackMismatch, submitNotPressed, alsoOnClipboard})
        EXPECT_FALSE(key.contains(QStringLiteral("不一致"))) << key.toStdString();
}

} // namespace
} // namespace vesk
