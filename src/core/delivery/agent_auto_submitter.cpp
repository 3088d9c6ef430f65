#include "core/delivery/agent_auto_submitter.h"

#include "core/base/background.h"
#include "core/base/text_units.h"
#include "core/capture/accessibility_capture.h"
#include "core/delivery/agent_composer_filler.h"
#include "core/delivery/agent_dispatch_stage_text.h"
#include "core/delivery/blocking_clock.h"

namespace vesk {

AgentAutoSubmitOutcome AgentAutoSubmitter::submit(const QString& prompt, AgentTarget target)
{
    const QString text = prompt.trimmed();
    const QString& name = descriptor(target).displayName;
    if (text.isEmpty())
        return AgentAutoSubmitOutcome::fallback(DeliveryReason::emptyPrompt);
    const AccessibilityAccess access = boundary_.accessibilityAccess();
    if (access == AccessibilityAccess::denied)
        return AgentAutoSubmitOutcome::fallback(DeliveryReason::noAccessibility);
    // A desktop too slow to answer is no missing permission: the user pastes the prompt instead.
    if (access == AccessibilityAccess::unanswered) {
        boundary_.copyToClipboard(text);
        return AgentAutoSubmitOutcome::fallback(DeliveryReason::accessibilityUnanswered);
    }
    const AgentComposerDraftState draft = boundary_.composerDraftState();
    boundary_.copyToClipboard(text);
    if (draft == AgentComposerDraftState::occupied)
        return AgentAutoSubmitOutcome::fallback(DeliveryReason::compose(DeliveryReason::draftOccupied, {name}));
    if (!boundary_.verifyPromptMatches(text))
        return AgentAutoSubmitOutcome::fallback(DeliveryReason::compose(DeliveryReason::promptMismatch, {name}));
    if (boundary_.pressSubmitKey())
        return AgentAutoSubmitOutcome::success();
    return AgentAutoSubmitOutcome::fallback(DeliveryReason::compose(DeliveryReason::submitNotPressed, {name}));
}

std::optional<AgentExecutionStatus> AgentAutoSubmitter::stuckOutlet(AgentExecutionStatus status)
{
    if (status == AgentExecutionStatus::delivered)
        return AgentExecutionStatus::resultUnknown;
    return std::nullopt;
}

AXAgentAutoSubmitBoundary::AXAgentAutoSubmitBoundary(AgentTarget target, AXActionBridge bridge)
    : target_(target)
    , bridge_(std::move(bridge))
    , bundleIdentifier_(AgentToolRegistry::adapter(target).descriptor().bundleIdentifier)
{
}

AccessibilityAccess AXAgentAutoSubmitBoundary::accessibilityAccess()
{
    const DeliveryDesktop& desktop = bridge_.desktop();
    return AccessibilityCapture(desktop.windows, desktop.accessibility).checkAccess();
}

bool AXAgentAutoSubmitBoundary::promptMatches(const QString& expected, const QString& actual, AgentTarget target)
{
    const QString want = AgentComposerFiller::strippingWhitespace(expected);
    if (text::canonicallyEqual(want, AgentComposerFiller::strippingWhitespace(actual)))
        return true;
    if (target != AgentTarget::qwenWork)
        return false;
    static const QString skillTag = QStringLiteral("vesk-task-runner");
    const QString shown = actual.trimmed();
    if (!shown.startsWith(skillTag, Qt::CaseInsensitive))
        return false;
    return text::canonicallyEqual(want, AgentComposerFiller::strippingWhitespace(shown.mid(skillTag.size())));
}

bool AXAgentAutoSubmitBoundary::frontmostAllowsSubmit(const std::optional<QString>& frontmostBundleID,
                                                      const QString& expectedBundleID)
{
    return frontmostBundleID && *frontmostBundleID == expectedBundleID;
}

AccessibleElementPtr AXAgentAutoSubmitBoundary::findComposer(const AccessibleElementPtr& window)
{
    if (!window)
        return nullptr;
    for (const QString& label : AgentComposerFiller::composerLabels(descriptor(target_))) {
        if (auto found = bridge_.findElementIn(window, QStringLiteral("AXTextArea"), label,
                                               AgentComposerFiller::composerSearchDepth))
            return found;
    }
    return nullptr;
}

bool AXAgentAutoSubmitBoundary::verifyPromptMatches(const QString& expected)
{
    const QStringList labels = AgentComposerFiller::composerLabels(descriptor(target_));
    if (labels.isEmpty())
        return true;
    if (bridge_.appElement(bundleIdentifier_))
        bridge_.enableChromiumAccessibility(bundleIdentifier_);
    BlockingClock& clock = bridge_.desktop().clock;
    const MonotonicTime deadline = clock.monotonicNow() + verifyBudget;
    do {
        const AccessibleElementPtr window = bridge_.focusedWindow(bundleIdentifier_);
        if (window) {
            for (const QString& label : labels) {
                const AccessibleElementPtr composer = bridge_.findElementIn(
                    window, QStringLiteral("AXTextArea"), label, AgentComposerFiller::composerSearchDepth);
                if (!composer)
                    continue;
                const QString value = bridge_.stringValue(QStringLiteral("AXValue"), composer).value_or(QString());
                if (promptMatches(expected, value, target_))
                    return true;
            }
        }
        clock.sleep(verifyPause);
    } while (clock.monotonicNow() < deadline);
    return false;
}

bool AXAgentAutoSubmitBoundary::pressSubmitKey()
{
    try {
        bridge_.activateApp(bundleIdentifier_, std::nullopt);
    } catch (const std::exception&) {
        return false;
    }
    bridge_.waitForFrontmost(bundleIdentifier_, AgentActivationWatch::submitBudget, AgentActivationWatch::pollInterval,
                             AgentActivationWatch::reassertInterval);
    const auto front = bridge_.frontmostApplication();
    if (!frontmostAllowsSubmit(front ? std::optional(front->bundleIdentifier) : std::nullopt, bundleIdentifier_))
        return false;
    if (AgentComposerFiller::composerLabels(descriptor(target_)).isEmpty())
        return bridge_.pressEnterKeyInto(bundleIdentifier_);
    if (!bridge_.appElement(bundleIdentifier_))
        return false;
    const AccessibleElementPtr composer = findComposer(bridge_.focusedWindow(bundleIdentifier_));
    if (!composer)
        return false;
    try {
        bridge_.focusElement(composer);
    } catch (const std::exception&) {
        return false;
    }
    if (!AXActionBridge::sameElement(bridge_.findFocusedElement(bundleIdentifier_), composer))
        return false;
    // A window of another application that took the focus since gets no Return.
    return bridge_.pressEnterKeyInto(bundleIdentifier_);
}

QCoro::Task<AgentAutoSubmitOutcome> AXAgentAutoSubmitBoundary::submitInPool(AXActionBridge bridge, QString prompt,
                                                                           AgentTarget target)
{
    QThreadPool& pool = bridge.desktop().pool;
    // The job and its future are named: g++ 12 mishandles temporaries inside a co_await expression.
    auto job = [bridge, prompt, target] {
        AXAgentAutoSubmitBoundary boundary(target, bridge);
        return AgentAutoSubmitter(boundary).submit(prompt, target);
    };
    QFuture<AgentAutoSubmitOutcome> outcome = runInPool(pool, std::move(job));
    co_return co_await outcome;
}

} // namespace vesk
