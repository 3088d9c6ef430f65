#include "ui/history/execution_result_model.h"

#include "core/base/background.h"
#include "core/config/l10n.h"
#include "core/config/vesk_language.h"
#include "core/delivery/agent_dispatch_stage_text.h"
#include "core/dispatch/agent_discovery_service.h"
#include "core/dispatch/execution_control_center.h"
#include "core/execution/agent_execution_run_state.h"
#include "core/execution/agent_execution_store.h"
#include "ui/history/execution_in_progress_model.h"
#include "ui/history/verification_card_text.h"

#include <QHash>
#include <QLocale>
#include <QPointer>

#include <iterator>

namespace vesk {

namespace {

using ResultStatus = AgentExecutionStatus;

const QString kResultViewLogTag = QStringLiteral("ExecutionResult");
const QString kIncompletePrefix = QStringLiteral("未完成");

// The abbreviated date and the short time of the running language.
QString updatedText(const QDateTime& time)
{
    const bool english = VeskLanguage::current() == VeskLanguage::en;
    const QLocale locale(english ? QStringLiteral("en_US") : QStringLiteral("zh_CN"));
    return locale.toString(time.toLocalTime(), english ? QStringLiteral("MMM d, yyyy h:mm AP")
                                                       : QStringLiteral("yyyy年M月d日 HH:mm"));
}

// "无" is the view's own word for an empty value; other values are the tool's and stay as written.
QString shownValue(const QString& value)
{
    return value == QStringLiteral("无") ? L10n::string(value) : value;
}

// The sentence behind a delivery's failure code, in the running language; nothing for a code
// without one, which is then shown as it is.
std::optional<QString> codeSentence(const QString& code, AgentTarget target)
{
    static const QHash<QString, QString> keys{
        {QStringLiteral("emptyPrompt"), DeliveryReason::emptyPrompt},
        {QStringLiteral("permissionDenied"), DeliveryReason::noAccessibility},
        {QStringLiteral("activateFailed"), DeliveryReason::cannotActivate},
        {QStringLiteral("notFrontmost"), DeliveryReason::notFrontmost},
        {QStringLiteral("windowNotReady"), DeliveryReason::windowNotReady},
        {QStringLiteral("composerNotFound"), DeliveryReason::composerNotFound},
        {QStringLiteral("draftOccupied"), DeliveryReason::draftOccupied},
        {QStringLiteral("untrustedPosition"), DeliveryReason::untrustedPosition},
        {QStringLiteral("lostFocus"), DeliveryReason::lostFocus},
        {QStringLiteral("submitKeyFailed"), DeliveryReason::submitNotPressed},
    };
    const auto key = keys.constFind(code);
    if (key == keys.cend())
        return std::nullopt;
    return key->contains(QLatin1String("%@")) ? L10n::format(*key, descriptor(target).displayName) : L10n::string(*key);
}

} // namespace

QString ExecutionResultModel::stateColor(AgentExecutionDisplayState state)
{
    switch (state) {
    case AgentExecutionDisplayState::inProgress: return QStringLiteral("accent");
    case AgentExecutionDisplayState::needsAttention:
    case AgentExecutionDisplayState::cancelled: return QStringLiteral("warning");
    case AgentExecutionDisplayState::failed: return QStringLiteral("danger");
    case AgentExecutionDisplayState::completed: return QStringLiteral("success");
    }
    return QStringLiteral("accent");
}

QStringList ExecutionResultModel::failureReasons(const AgentExecutionRun& run)
{
    QStringList reasons;
    // A delivery step that gave way is a reason only while nothing later settled it: once the
    // user submitted by hand and the tool ran or answered, the step is history, whatever the
    // user then made of the result.
    const AgentExecutionRunState state = AgentExecutionRunState::of(run);
    if (state.stuckStage && state.stuckCode) {
        const QString stage = L10n::string(displayName(*state.stuckStage));
        const std::optional<QString> sentence = codeSentence(*state.stuckCode, run.target());
        reasons.append(sentence ? L10n::format(QStringLiteral("卡在步骤：%@（%@）"), stage, *sentence)
                                : L10n::format(QStringLiteral("卡在步骤：%@（原因码：%@）"), stage, *state.stuckCode));
        // The permission lives in the desktop's accessibility switch here.
        if (*state.stuckCode == QStringLiteral("permissionDenied"))
            reasons.append(L10n::string(QStringLiteral("请在桌面设置中打开辅助功能（辅助技术）支持。")));
    }
    if (const std::optional<AgentExecutionResult>& result = run.result()) {
        if (result->error && !result->error->isEmpty())
            reasons.append(*result->error);
        reasons.append(result->incompleteItems);
    }
    if (run.status() == ResultStatus::failed && reasons.isEmpty()) {
        const std::optional<QString> note = run.events().isEmpty() ? std::nullopt : run.events().last().note;
        reasons.append(note && !note->isEmpty() ? DeliveryReason::shown(*note)
                                                : L10n::string(QStringLiteral("执行失败，目标工具没有返回可用结果。")));
    }
    if (run.status() == ResultStatus::resultUnknown && reasons.isEmpty())
        reasons.append(L10n::string(QStringLiteral("结果未知：Vesk 没能从目标工具确认最终结果，可重试或手动核对。")));
    reasons.removeDuplicates();
    return reasons;
}

ExecutionResultModel::ExecutionResultModel(AgentExecutionStore& store, ExecutionControlCenter& control, Actions actions,
                                           QObject* parent)
    : QObject(parent), store_(store), control_(control), actions_(std::move(actions))
{
    ticker_.setInterval(1000);
    connect(&ticker_, &QTimer::timeout, this, &ExecutionResultModel::changed);
    // Only a change of the run shown redraws the view: another run streaming its lines does not.
    connect(&store_, &AgentExecutionStore::runsChanged, this, [this] {
        if (drawnRun_.changedTo(run()))
            emit changed();
    });
    connect(&control_, &ExecutionControlCenter::changed, this, &ExecutionResultModel::changed);
    // Whether the retry can start depends on the tool being installed, which changes outside the store.
    if (actions_.installations)
        connect(actions_.installations, &AgentDiscoveryNotifier::publishedViewChanged, this, &ExecutionResultModel::changed);
    connect(this, &ExecutionResultModel::changed, this, &ExecutionResultModel::updateTicker);
}

QDateTime ExecutionResultModel::now() const
{
    return actions_.now ? actions_.now() : QDateTime::currentDateTimeUtc();
}

std::optional<AgentExecutionRun> ExecutionResultModel::run() const
{
    if (runId_.isEmpty())
        return std::nullopt;
    return store_.run(runId_);
}

void ExecutionResultModel::setRunId(const QString& id)
{
    if (id == runId_)
        return;
    runId_ = id;
    drawnRun_.show(run());
    retrying_ = false;
    takeoverDone_ = false;
    rawExpanded_ = false;
    if (shown_)
        openUndoWindowIfNeeded();
    emit changed();
}

void ExecutionResultModel::setShown(bool shown)
{
    if (shown == shown_)
        return;
    shown_ = shown;
    if (shown_) {
        // On screen again: a view built afresh, with its flags down.
        retrying_ = false;
        takeoverDone_ = false;
        rawExpanded_ = false;
        openUndoWindowIfNeeded();
    }
    emit changed();
}

void ExecutionResultModel::openUndoWindowIfNeeded()
{
    const std::optional<AgentExecutionRun> current = run();
    if (!current || control_.undoneRuns().contains(current->id()))
        return;
    const AgentExecutionStatus status = current->status();
    if (status != ResultStatus::completed && status != ResultStatus::partiallyCompleted && status != ResultStatus::verified)
        return;
    // The window opens the first time the result is on screen, so the user always meets the full
    // 30 seconds; the control centre keeps a window's first deadline, so showing the run again
    // neither extends nor restarts it.
    control_.openUndoWindow(current->id(), undoWindowSeconds);
}

void ExecutionResultModel::updateTicker()
{
    const bool ticking = shown_ && canUndo();
    if (ticking && !ticker_.isActive())
        ticker_.start();
    else if (!ticking)
        ticker_.stop();
}

bool ExecutionResultModel::found() const
{
    return run().has_value();
}

QVariantMap ExecutionResultModel::header() const
{
    const std::optional<AgentExecutionRun> current = run();
    if (!current)
        return {{QStringLiteral("icon"), QStringLiteral("circle")}, {QStringLiteral("color"), QStringLiteral("accent")}};
    const AgentExecutionRunState state = AgentExecutionRunState::of(*current);
    return {
        {QStringLiteral("icon"), state.icon},
        {QStringLiteral("color"), stateColor(state.displayState)},
        {QStringLiteral("status"), L10n::string(state.label)},
        {QStringLiteral("headline"), VerificationCardText::verification(*current).headline},
        {QStringLiteral("tool"), descriptor(current->target()).displayName},
        {QStringLiteral("updated"), updatedText(current->updatedAt)},
    };
}

QVariantMap ExecutionResultModel::receipt() const
{
    const std::optional<AgentExecutionRun> current = run();
    if (!current)
        return {};
    const std::optional<AgentExecutionResult>& result = current->result();
    // A deliverable of only spaces still counts: it opens the list, whose row then falls back.
    if (result
        && (!result->summary.isEmpty() || !result->changedFiles.isEmpty() || !result->tests.isEmpty()
            || (result->deliverable && !result->deliverable->isEmpty()))) {
        QString raw;
        if (!result->finalResponse.isEmpty()) {
            raw = AgentExecutionResult::cleanAssistantDialogue(result->finalResponse);
            if (raw.isEmpty())
                raw = result->finalResponse;
        }
        return {
            {QStringLiteral("hasList"), true},
            {QStringLiteral("summary"), result->summary.isEmpty() ? L10n::string(QStringLiteral("无")) : result->summary},
            {QStringLiteral("deliverable"), shownValue(result->effectiveDeliverable())},
            {QStringLiteral("tests"), result->tests.join(L10n::listSeparator())},
            {QStringLiteral("raw"), raw},
        };
    }
    switch (current->status()) {
    case ResultStatus::completed:
    case ResultStatus::verified:
        return {{QStringLiteral("hasList"), false}, {QStringLiteral("line"), L10n::string(QStringLiteral("目标已完成。"))},
                {QStringLiteral("muted"), false}};
    case ResultStatus::cancelled: {
        // Nothing reached the tool: there is no step to keep and no stop to tell of.
        if (AgentExecutionRunState::of(*current).withdrawn)
            return {{QStringLiteral("hasList"), false},
                    {QStringLiteral("line"), L10n::format(QStringLiteral("这次派发在发出前已取消，没有内容发给 %@。"),
                                                          descriptor(current->target()).displayName)},
                    {QStringLiteral("muted"), false}};
        // "At your request" only when the user stopped it; a stop by the tool or by Vesk says so.
        // The stop is the move into "cancelled", not evidence recorded after it.
        const QList<AgentExecutionEvent>& events = current->events();
        auto stopIt = events.crbegin();
        while (std::next(stopIt) != events.crend() && std::next(stopIt)->status == ResultStatus::cancelled)
            ++stopIt;
        const AgentExecutionEvent& stop = *stopIt;
        const bool byUser = stop.source == AgentExecutionEvidenceSource::userAction
                            || stop.source == AgentExecutionEvidenceSource::userVerification;
        const QString line = byUser ? L10n::string(QStringLiteral("已按你的要求停止。此前完成的节点保留在下面。"))
                             : stop.note && !stop.note->isEmpty()
                                 ? L10n::format(QStringLiteral("这次分发没有走完就停止了：%@。此前完成的节点保留在下面。"),
                                                DeliveryReason::shown(*stop.note))
                                 : L10n::string(QStringLiteral("这次分发没有走完就停止了。此前完成的节点保留在下面。"));
        return {{QStringLiteral("hasList"), false}, {QStringLiteral("line"), line}, {QStringLiteral("muted"), false}};
    }
    default:
        return {{QStringLiteral("hasList"), false},
                {QStringLiteral("line"), L10n::string(QStringLiteral("还没有可确认的完成项。"))},
                {QStringLiteral("muted"), true}};
    }
}

QVariantList ExecutionResultModel::reasons() const
{
    const std::optional<AgentExecutionRun> current = run();
    if (!current)
        return {};
    QVariantList rows;
    const QStringList incompleteItems = current->result() ? current->result()->incompleteItems : QStringList();
    for (const QString& reason : failureReasons(*current)) {
        const bool marked = reason.startsWith(kIncompletePrefix);
        const bool incomplete = marked || incompleteItems.contains(reason);
        rows.append(QVariantMap{{QStringLiteral("text"), incomplete && !marked ? L10n::format(QStringLiteral("未完成：%@"), reason) : reason},
                                {QStringLiteral("incomplete"), incomplete}});
    }
    return rows;
}

bool ExecutionResultModel::canRetry() const
{
    // Only what the control centre sends again is offered: a button that could not start a new
    // run would only flicker.
    const std::optional<AgentExecutionRun> current = run();
    if (!current || current->displayState() == AgentExecutionDisplayState::completed)
        return false;
    // A hand-off the user withdrew before it was sent goes out only through a new preview.
    if (AgentExecutionRunState::of(*current).withdrawn)
        return false;
    const AgentExecutionStatus status = current->status();
    return status == ResultStatus::failed || status == ResultStatus::resultUnknown || status == ResultStatus::cancelled;
}

bool ExecutionResultModel::retryEnabled() const
{
    const std::optional<AgentExecutionRun> current = run();
    return current && !retrying_ && actions_.isInstalled && actions_.isInstalled(current->target());
}

QVariantMap ExecutionResultModel::undoSection() const
{
    if (!found())
        return {};
    if (control_.undoneRuns().contains(runId_))
        return {{QStringLiteral("state"), QStringLiteral("undone")}};
    if (!canUndo())
        return {};
    const int seconds = control_.undoRemainingSeconds(runId_, now());
    return {{QStringLiteral("state"), QStringLiteral("countdown")},
            {QStringLiteral("seconds"), seconds},
            {QStringLiteral("text"), L10n::format(QStringLiteral("%llds 内可撤销这次分发"), qlonglong(seconds))}};
}

QVariantList ExecutionResultModel::rollback() const
{
    return found() ? rollbackRows(control_, runId_) : QVariantList();
}

bool ExecutionResultModel::canUndo() const
{
    return found() && !withdrawn() && control_.canUndo(runId_, now());
}

bool ExecutionResultModel::withdrawn() const
{
    const std::optional<AgentExecutionRun> current = run();
    return current && AgentExecutionRunState::of(*current).withdrawn;
}

bool ExecutionResultModel::showComplete() const
{
    const std::optional<AgentExecutionRun> current = run();
    return current && current->displayState() != AgentExecutionDisplayState::completed
           && !AgentExecutionRunState::of(*current).withdrawn;
}

void ExecutionResultModel::toggleRaw()
{
    rawExpanded_ = !rawExpanded_;
    emit changed();
}

void ExecutionResultModel::undo()
{
    // The window is checked again by the control centre: the button may date from an earlier redraw.
    if (const std::optional<AgentExecutionRun> current = run()) {
        if (actions_.onMoving)
            actions_.onMoving(current->id());
        control_.undo(*current, now());
        if (actions_.onMoved)
            actions_.onMoved(current->id());
    }
}

void ExecutionResultModel::takeOver()
{
    const std::optional<AgentExecutionRun> current = run();
    if (!current || takeoverDone_ || withdrawn())
        return;
    if (actions_.onMoving)
        actions_.onMoving(current->id());
    try {
        // False with a write failure: the verdict holds for this run only, which the user hears.
        if (!store_.review(current->id(), AgentExecutionReviewOutcome::manualTakeover,
                           L10n::string(QStringLiteral("用户选择手动接管")), now())
            && store_.writeFailure() && actions_.report)
            actions_.report(L10n::format(QStringLiteral("手动接管没有记下：%@"), *store_.writeFailure()));
    } catch (const std::exception& error) {
        if (actions_.report)
            actions_.report(L10n::format(QStringLiteral("手动接管没有记下：%@"), QString::fromUtf8(error.what())));
    }
    takeoverDone_ = true;
    emit changed();
    if (actions_.onMoved)
        actions_.onMoved(current->id());
}

void ExecutionResultModel::complete()
{
    // Nothing of a withdrawn hand-off was done, whatever the view's button showed.
    const std::optional<AgentExecutionRun> current = run();
    if (!current || withdrawn())
        return;
    // A true answer says the move was stored; the write of the user's confirmation after it may
    // still have failed, and then writeFailure() says why.
    const bool moved = store_.markCompleted(current->id(), std::nullopt, now());
    if (moved && store_.writeFailure() && actions_.report) {
        actions_.report(L10n::format(QStringLiteral("已标记为完成，但没有记下你的确认：%@"), *store_.writeFailure()));
    } else if (!moved && actions_.report) {
        if (store_.writeFailure())
            actions_.report(L10n::format(QStringLiteral("没有记下已完成：%@"), *store_.writeFailure()));
        else
            actions_.report(L10n::format(QStringLiteral("「%@」的记录不能标记为已完成"),
                                         L10n::string(displayName(current->status()))));
    }
    if (actions_.onDone)
        actions_.onDone(current->id());
}

void ExecutionResultModel::retry()
{
    const std::optional<AgentExecutionRun> current = run();
    if (!current || !canRetry() || !retryEnabled()) {
        // A button drawn before the tool went is drawn again as it now stands.
        emit changed();
        return;
    }
    retrying_ = true;
    emit changed();
    startDetached(retryRun(*current), kResultViewLogTag);
}

QCoro::Task<void> ExecutionResultModel::retryRun(AgentExecutionRun run)
{
    QPointer<ExecutionResultModel> self(this);
    auto retrying = control_.retry(run);
    const std::optional<QString> newRunID = co_await std::move(retrying);
    if (!self)
        co_return;
    if (runId_ == run.id()) {
        retrying_ = false;
        emit changed();
    }
    if (newRunID) {
        if (actions_.onOpenRun)
            actions_.onOpenRun(*newRunID);
    } else if (actions_.report) {
        // The button is offered to eligible runs only: what is left is a record that could not be made.
        actions_.report(L10n::string(QStringLiteral("重试没有开始，请稍后再试。")));
    }
}

} // namespace vesk
