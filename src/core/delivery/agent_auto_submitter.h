#pragma once

#include "core/execution/agent_execution_status.h"
#include "core/delivery/ax_action_bridge.h"
#include "core/execution/agent_tool_registry.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

namespace vesk {

// A submission pressed, or handed back to the user with a reason.
struct AgentAutoSubmitOutcome {
    bool submitted = false;
    QString reason;  // fallback only

    static AgentAutoSubmitOutcome success() { return {true, {}}; }
    static AgentAutoSubmitOutcome fallback(QString reason) { return {false, std::move(reason)}; }
    bool operator==(const AgentAutoSubmitOutcome&) const = default;
};

// What the composer held before the prompt arrived; only `occupied` changes the decision.
enum class AgentComposerDraftState { blank, occupied, unknown };

// The desktop side of an automatic submission.
class AgentAutoSubmitBoundary {
public:
    virtual ~AgentAutoSubmitBoundary() = default;
    // Whether accessibility reads work (AccessibilityCapture::checkAccess): granted, denied, or
    // no answer in time.
    virtual AccessibilityAccess accessibilityAccess() = 0;
    virtual AgentComposerDraftState composerDraftState() = 0;
    // True when the submit key went into the composer.
    virtual bool pressSubmitKey() = 0;
    virtual void copyToClipboard(const QString& text) = 0;
    // A boundary that cannot read its composer back never blocks a submission.
    virtual bool verifyPromptMatches(const QString& /*expected*/) { return true; }
};

// Presses a tool's submit key (Return) on the user's behalf, but only once the composer is shown to
// hold this prompt and the tool is in front. Never retries; the prompt stays on the clipboard
// whatever the outcome once the checks before it passed.
class AgentAutoSubmitter {
public:
    static constexpr std::chrono::milliseconds singleSubmitWatchdog{30000};

    explicit AgentAutoSubmitter(AgentAutoSubmitBoundary& boundary)
        : boundary_(boundary)
    {
    }

    // Blocks its thread (read-back, activation, key press); callers run it off the main thread.
    AgentAutoSubmitOutcome submit(const QString& prompt, AgentTarget target);

    static bool supportsAutoSubmit(AgentTarget) { return true; }
    // Where a run that stays unconfirmed after a submission goes: resultUnknown from delivered.
    static std::optional<AgentExecutionStatus> stuckOutlet(AgentExecutionStatus status);

private:
    AgentAutoSubmitBoundary& boundary_;
};

// The boundary through the accessibility bridge. The read-back polls the composer for up to 8 s;
// the key goes in only when the tool is frontmost and the composer, once focused, is the
// application's focused element.
class AXAgentAutoSubmitBoundary final : public AgentAutoSubmitBoundary {
public:
    static constexpr std::chrono::milliseconds verifyBudget{8000};
    static constexpr std::chrono::milliseconds verifyPause{200};

    AXAgentAutoSubmitBoundary(AgentTarget target, AXActionBridge bridge);

    AccessibilityAccess accessibilityAccess() override;
    AgentComposerDraftState composerDraftState() override { return AgentComposerDraftState::unknown; }
    bool pressSubmitKey() override;
    void copyToClipboard(const QString& text) override { bridge_.copyToClipboard(text); }
    bool verifyPromptMatches(const QString& expected) override;

    // Equal after CRLF/CR to LF, trimming and removing all whitespace; for Qwen Work also after an
    // anchored, caseless "vesk-task-runner" prefix (the skill tag the tool shows) is cut off.
    static bool promptMatches(const QString& expected, const QString& actual, AgentTarget target);
    static bool frontmostAllowsSubmit(const std::optional<QString>& frontmostBundleID, const QString& expectedBundleID);

    // submit() for this target as one job on the desktop's pool, awaited on the calling thread.
    static QCoro::Task<AgentAutoSubmitOutcome> submitInPool(AXActionBridge bridge, QString prompt, AgentTarget target);

private:
    AccessibleElementPtr findComposer(const AccessibleElementPtr& window);

    AgentTarget target_;
    AXActionBridge bridge_;
    QString bundleIdentifier_;
};

} // namespace vesk
