#include "core/delivery/agent_composer_filler.h"

#include "core/base/background.h"
#include "core/base/json.h"
#include "core/base/text_units.h"
#include "core/capture/accessibility_capture.h"
#include "core/delivery/agent_dispatch_stage_text.h"
#include "core/delivery/blocking_clock.h"

#include <QRegularExpression>

namespace vesk {

namespace {

using namespace std::chrono_literals;

constexpr quint32 fillerKeysymN = 0x006e;

QString fillerComposerText(const std::optional<QString>& value)
{
    return value.value_or(QString());
}

} // namespace

QJsonObject AgentDispatchFailure::toJson() const
{
    return QJsonObject{{QStringLiteral("stage"), toRaw(stage)}, {QStringLiteral("code"), code},
                       {QStringLiteral("reason"), reason}};
}

AgentDispatchFailure AgentDispatchFailure::fromJson(const QJsonObject& object)
{
    const QString rawStage = json::string(object, QStringLiteral("stage")).required();
    const auto stage = agentDispatchStageFromRaw(rawStage);
    if (!stage)
        throw DecodeError("unknown stage \"" + rawStage.toStdString() + "\"");
    return {*stage, json::string(object, QStringLiteral("code")).required(),
            json::string(object, QStringLiteral("reason")).required()};
}

QString AgentComposerFiller::normalize(const QString& text)
{
    QString result = text;
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return result.trimmed();
}

bool AgentComposerFiller::isBlank(const QString& text)
{
    return normalize(text).isEmpty();
}

QString AgentComposerFiller::strippingWhitespace(const QString& text)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return normalize(text).remove(whitespace);
}

bool AgentComposerFiller::readbackMatches(const QString& expected, const QString& actual)
{
    return strippingWhitespace(expected) == strippingWhitespace(actual);
}

QString AgentComposerFiller::readbackFailureReason(const QString& expected, const QString& actual)
{
    if (actual.isEmpty())
        return DeliveryReason::readbackEmpty;
    return DeliveryReason::compose(DeliveryReason::readbackMismatch,
                                   {qlonglong(text::graphemeCount(expected)), qlonglong(text::graphemeCount(actual))});
}

QStringList AgentComposerFiller::composerLabels(const AgentToolDescriptor& descriptor)
{
    QStringList labels;
    for (const auto& label : {descriptor.newTaskComposerAXDescription, descriptor.composerAXDescription}) {
        if (!label)
            continue;
        const QString trimmed = label->trimmed();
        if (!trimmed.isEmpty())
            labels.append(trimmed);
    }
    return labels;
}

std::optional<AgentDispatchFailure> AgentComposerFiller::failureBeforeTry(const QString& prompt,
                                                                          const AgentToolDescriptor& descriptor,
                                                                          bool accessibilityGranted)
{
    if (prompt.trimmed().isEmpty())
        return AgentDispatchFailure{AgentDispatchStage::accessibilityCheck, QStringLiteral("emptyPrompt"),
                                    DeliveryReason::emptyPrompt};
    if (composerLabels(descriptor).isEmpty())
        return AgentDispatchFailure{AgentDispatchStage::findComposer, QStringLiteral("unsupportedTarget"),
                                    DeliveryReason::compose(DeliveryReason::noComposerLabel, {descriptor.displayName})};
    if (!accessibilityGranted)
        return AgentDispatchFailure{AgentDispatchStage::accessibilityCheck, QStringLiteral("permissionDenied"),
                                    DeliveryReason::noAccessibility};
    return std::nullopt;
}

std::optional<QString> AgentComposerFiller::fallbackReasonBeforeTry(const QString& prompt,
                                                                    const AgentToolDescriptor& descriptor,
                                                                    bool accessibilityGranted)
{
    const auto failure = failureBeforeTry(prompt, descriptor, accessibilityGranted);
    return failure ? std::optional(failure->reason) : std::nullopt;
}

QCoro::Task<AgentComposerFillOutcome> AgentComposerFiller::fillInPool(QString prompt, AgentToolDescriptor descriptor)
{
    AgentComposerFiller copy = *this;
    // The job and its future are named: g++ 12 mishandles temporaries inside a co_await expression.
    auto job = [copy, prompt, descriptor]() mutable { return copy.fill(prompt, descriptor); };
    QFuture<AgentComposerFillOutcome> outcome = runInPool(bridge_.desktop().pool, std::move(job));
    co_return co_await outcome;
}

AgentComposerFillOutcome AgentComposerFiller::fill(const QString& prompt, const AgentToolDescriptor& descriptor)
{
    const QString text = prompt.trimmed();
    const QString& name = descriptor.displayName;
    const QString& bundle = descriptor.bundleIdentifier;
    const DeliveryDesktop& desktop = bridge_.desktop();

    // Asked only when the cheaper checks pass, so an empty prompt or an unsupported tool never
    // reaches into another application.
    std::optional<AgentDispatchFailure> failure = failureBeforeTry(text, descriptor, true);
    if (!failure) {
        // "No permission" only where the desktop answered so; a desktop too slow to answer is said
        // to be slow.
        const AccessibilityAccess access = AccessibilityCapture(desktop.windows, desktop.accessibility).checkAccess();
        if (access == AccessibilityAccess::denied)
            failure = failureBeforeTry(text, descriptor, false);
        else if (access == AccessibilityAccess::unanswered)
            failure = AgentDispatchFailure{AgentDispatchStage::accessibilityCheck, QStringLiteral("accessibilityUnanswered"),
                                           DeliveryReason::accessibilityUnanswered};
    }
    if (failure)
        return AgentComposerFillOutcome::fallback(failure->reason, failure->stage, failure->code);

    try {
        bridge_.activateApp(bundle, std::nullopt);
    } catch (const std::exception&) {
        return AgentComposerFillOutcome::fallback(DeliveryReason::compose(DeliveryReason::cannotActivate, {name}), AgentDispatchStage::activateApp,
                                                  QStringLiteral("activateFailed"));
    }
    if (const auto timeout = bridge_.waitForFrontmost(bundle, AgentActivationWatch::budget,
                                                      AgentActivationWatch::pollInterval,
                                                      AgentActivationWatch::reassertInterval))
        return AgentComposerFillOutcome::fallback(AgentActivationWatch::reason(*timeout, name),
                                                  AgentDispatchStage::activateApp, AgentActivationWatch::code(*timeout));
    if (bridge_.appElement(bundle))
        bridge_.enableChromiumAccessibility(bundle);

    bool windowReady = false;
    const AXActionBridge::UnansweredCalls before = AXActionBridge::unansweredCalls();
    for (int attempt = 0; attempt < 20 && !windowReady; ++attempt) {
        windowReady = bridge_.focusedWindow(bundle) != nullptr;
        if (!windowReady)
            desktop.clock.sleep(300ms);
    }
    if (!windowReady) {
        if (auto because = notFoundBecause(bundle, name, AgentDispatchStage::activateApp, before))
            return *because;
    }
    if (!windowReady)
        return AgentComposerFillOutcome::fallback(DeliveryReason::compose(DeliveryReason::windowNotReady, {name}),
                                                  AgentDispatchStage::activateApp, QStringLiteral("windowNotReady"));

    bridge_.copyToClipboard(text);
    // Control+N for another application (one that took the focus meanwhile) would open its own.
    if (!bridge_.pressCommandKeyInto(bundle, fillerKeysymN))
        return AgentComposerFillOutcome::fallback(DeliveryReason::compose(DeliveryReason::lostFocus, {name}),
                                                  AgentDispatchStage::activateApp, QStringLiteral("lostFocus"));
    return fillComposer(text, bundle, name, composerLabels(descriptor));
}

AgentComposerFillOutcome AgentComposerFiller::fillComposer(const QString& text, const QString& bundleId,
                                                           const QString& displayName, const QStringList& labels)
{
    const DeliveryDesktop& desktop = bridge_.desktop();
    const AXActionBridge::UnansweredCalls before = AXActionBridge::unansweredCalls();
    const AccessibleElementPtr composer = pollComposer(bundleId, labels, 12);
    if (!composer) {
        if (auto because = notFoundBecause(bundleId, displayName, AgentDispatchStage::findComposer, before))
            return *because;
    }
    if (!composer)
        return AgentComposerFillOutcome::fallback(DeliveryReason::compose(DeliveryReason::composerNotFound, {displayName}),
                                                  AgentDispatchStage::findComposer, QStringLiteral("composerNotFound"));
    if (!isBlank(fillerComposerText(bridge_.stringValue(QStringLiteral("AXValue"), composer))))
        return AgentComposerFillOutcome::fallback(DeliveryReason::compose(DeliveryReason::draftOccupied, {displayName}),
                                                  AgentDispatchStage::findComposer, QStringLiteral("draftOccupied"));
    const auto center = bridge_.clickableCenter(composer, 60, 8);
    // A click at the composer's centre lands in whatever window lies there: another
    // application's kept above the tool's, or a notice over it, would take it.
    const auto running = center ? bridge_.runningApplication(bundleId) : std::nullopt;
    const auto there = center ? bridge_.windowAt(*center) : std::nullopt;
    if (!center || !running || !there || there->pid != running->pid)
        return AgentComposerFillOutcome::fallback(DeliveryReason::compose(DeliveryReason::untrustedPosition, {displayName}),
                                                  AgentDispatchStage::findComposer, QStringLiteral("untrustedPosition"));
    bridge_.clickAtCoordinate(center->x(), center->y());
    desktop.clock.sleep(600ms);

    // The click may have raised something else; a paste then would land in the wrong window.
    const auto front = bridge_.frontmostApplication();
    if (!front || front->bundleIdentifier != bundleId)
        return AgentComposerFillOutcome::fallback(DeliveryReason::compose(DeliveryReason::lostFocus, {displayName}),
                                                  AgentDispatchStage::paste, QStringLiteral("lostFocus"));
    // Checked again at the key itself: the focus may move between that look and the paste.
    if (!bridge_.pressPasteKeyInto(bundleId))
        return AgentComposerFillOutcome::fallback(DeliveryReason::compose(DeliveryReason::lostFocus, {displayName}),
                                                  AgentDispatchStage::paste, QStringLiteral("lostFocus"));
    desktop.clock.sleep(900ms);

    const AXActionBridge::UnansweredCalls beforeReadback = AXActionBridge::unansweredCalls();
    AccessibleElementPtr again = currentComposer(bundleId, labels);
    if (!again)
        again = pollComposer(bundleId, labels, 3);
    if (!again) {
        if (auto because = notFoundBecause(bundleId, displayName, AgentDispatchStage::readback, beforeReadback))
            return *because;
    }
    if (!again)
        return AgentComposerFillOutcome::fallback(DeliveryReason::compose(DeliveryReason::composerLost, {displayName}),
                                                  AgentDispatchStage::readback, QStringLiteral("composerNotFound"));
    const QString value = fillerComposerText(bridge_.stringValue(QStringLiteral("AXValue"), again));
    if (readbackMatches(text, value))
        return AgentComposerFillOutcome::filled();
    return AgentComposerFillOutcome::fallback(readbackFailureReason(text, value), AgentDispatchStage::readback,
                                              value.isEmpty() ? QStringLiteral("readbackEmpty")
                                                              : QStringLiteral("readbackMismatch"));
}

AccessibleElementPtr AgentComposerFiller::composerIn(const AccessibleElementPtr& window, const QStringList& labels)
{
    if (!window)
        return nullptr;
    for (const QString& label : labels) {
        if (auto found = bridge_.findElementIn(window, QStringLiteral("AXTextArea"), label, composerSearchDepth))
            return found;
    }
    return nullptr;
}

std::optional<AgentComposerFillOutcome> AgentComposerFiller::notFoundBecause(const QString& bundleId, const QString& displayName,
                                                                            AgentDispatchStage stage,
                                                                            const AXActionBridge::UnansweredCalls& before)
{
    // The searches read the tool's focused window: with another application's window in front
    // there is none, however plainly the composer shows.
    const std::optional<ApplicationInfo> front = bridge_.frontmostApplication();
    if (!front || front->bundleIdentifier != bundleId)
        return AgentComposerFillOutcome::fallback(DeliveryReason::compose(DeliveryReason::lostFocus, {displayName}), stage,
                                                  QStringLiteral("lostFocus"));
    if (AXActionBridge::unansweredCalls() != before)
        return AgentComposerFillOutcome::fallback(DeliveryReason::accessibilityUnanswered, stage,
                                                  QStringLiteral("accessibilityUnanswered"));
    return std::nullopt;
}

AccessibleElementPtr AgentComposerFiller::pollComposer(const QString& bundleId, const QStringList& labels, int rounds)
{
    for (int pass = 0; pass < rounds; ++pass) {
        bridge_.desktop().clock.sleep(600ms);
        if (auto found = currentComposer(bundleId, labels))
            return found;
    }
    return nullptr;
}

AccessibleElementPtr AgentComposerFiller::currentComposer(const QString& bundleId, const QStringList& labels)
{
    return composerIn(bridge_.focusedWindow(bundleId), labels);
}

} // namespace vesk
