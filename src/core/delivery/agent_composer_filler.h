#pragma once

#include "core/execution/agent_tool_registry.h"
#include "core/delivery/ax_action_bridge.h"
#include "core/tools/operation_receipt.h"  // AgentDispatchStage

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// One failed delivery stage: a stable English code and a Chinese reason for the user.
// JSON: "stage" (raw value), "code", "reason", all three required.
struct AgentDispatchFailure {
    AgentDispatchStage stage = AgentDispatchStage::accessibilityCheck;
    QString code;
    QString reason;

    bool operator==(const AgentDispatchFailure&) const = default;

    QJsonObject toJson() const;
    // Throws DecodeError on a missing key or an unknown stage.
    static AgentDispatchFailure fromJson(const QJsonObject& object);
};

// What a fill came to: filled, or a fallback that names the stage, code and reason.
class AgentComposerFillOutcome {
public:
    static AgentComposerFillOutcome filled() { return AgentComposerFillOutcome(); }
    static AgentComposerFillOutcome fallback(QString reason, AgentDispatchStage stage, QString code)
    {
        return AgentComposerFillOutcome(AgentDispatchFailure{stage, std::move(code), std::move(reason)});
    }
    // A fallback at the paste stage with the code "fallback".
    static AgentComposerFillOutcome fallback(QString reason)
    {
        return fallback(std::move(reason), AgentDispatchStage::paste, QStringLiteral("fallback"));
    }

    bool isFilled() const { return !failure_; }
    std::optional<QString> reason() const { return failure_ ? std::optional(failure_->reason) : std::nullopt; }
    std::optional<AgentDispatchStage> stage() const { return failure_ ? std::optional(failure_->stage) : std::nullopt; }
    std::optional<QString> code() const { return failure_ ? std::optional(failure_->code) : std::nullopt; }
    const std::optional<AgentDispatchFailure>& failure() const { return failure_; }

    bool operator==(const AgentComposerFillOutcome&) const = default;

private:
    AgentComposerFillOutcome() = default;
    explicit AgentComposerFillOutcome(AgentDispatchFailure failure)
        : failure_(std::move(failure))
    {
    }
    std::optional<AgentDispatchFailure> failure_;
};

// Puts a prompt into an agent tool's message composer: checks, brings the tool to the front,
// opens a new session (Control+N), finds the composer by its accessibility description, pastes
// (Control+V) and reads the composer back. It never submits, never overwrites a draft the
// composer already holds, and gives up at the first stage that cannot be done safely.
class AgentComposerFiller {
public:
    static constexpr int composerSearchDepth = 30;

    explicit AgentComposerFiller(AXActionBridge bridge)
        : bridge_(std::move(bridge))
    {
    }

    // Blocks its thread for up to the sum of its bounded waits; run it with fillInPool().
    AgentComposerFillOutcome fill(const QString& prompt, const AgentToolDescriptor& descriptor);
    // fill() as one job on the desktop's pool, awaited on the calling thread's event loop.
    QCoro::Task<AgentComposerFillOutcome> fillInPool(QString prompt, AgentToolDescriptor descriptor);

    static std::optional<AgentDispatchFailure> failureBeforeTry(const QString& prompt,
                                                                const AgentToolDescriptor& descriptor,
                                                                bool accessibilityGranted);
    static std::optional<QString> fallbackReasonBeforeTry(const QString& prompt, const AgentToolDescriptor& descriptor,
                                                          bool accessibilityGranted);
    // The composer descriptions of a tool: the new-task one first, trimmed, blanks dropped.
    static QStringList composerLabels(const AgentToolDescriptor& descriptor);

    // CRLF and CR become LF, then trimmed.
    static QString normalize(const QString& text);
    static bool isBlank(const QString& text);
    // normalize() without any whitespace left.
    static QString strippingWhitespace(const QString& text);
    static bool readbackMatches(const QString& expected, const QString& actual);
    // Counts in user-perceived characters of the texts as they are.
    static QString readbackFailureReason(const QString& expected, const QString& actual);

private:
    AgentComposerFillOutcome fillComposer(const QString& text, const QString& bundleId, const QString& displayName,
                                          const QStringList& labels);
    AccessibleElementPtr pollComposer(const QString& bundleId, const QStringList& labels, int rounds);
    AccessibleElementPtr currentComposer(const QString& bundleId, const QStringList& labels);
    AccessibleElementPtr composerIn(const AccessibleElementPtr& window, const QStringList& labels);
    // Why the tool's window or composer could not be found, where that is not that it shows none:
    // another application's window took the front (lostFocus), or the tool's searches went
    // unanswered in time since `before` (accessibilityUnanswered). Nothing otherwise.
    std::optional<AgentComposerFillOutcome> notFoundBecause(const QString& bundleId, const QString& displayName,
                                                            AgentDispatchStage stage, const AXActionBridge::UnansweredCalls& before);

    AXActionBridge bridge_;
};

} // namespace vesk
