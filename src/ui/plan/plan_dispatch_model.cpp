#include "ui/plan/plan_dispatch_model.h"

#include "core/automation/agent_loop_manager.h"
#include "core/base/background.h"
#include "core/base/clock.h"
#include "core/config/l10n.h"
#include "core/connectors/product_telemetry.h"
#include "core/delivery/agent_dispatch_stage_text.h"
#include "core/episodes/agent_tool_memory_store.h"
#include "core/execution/agent_execution_run_state.h"
#include "core/execution/agent_execution_store.h"
#include "core/execution/agent_tool_recommender.h"
#include "core/execution/dispatch_guard.h"
#include "core/execution/dispatch_verification_copy.h"
#include "core/identity/task_merge_ledger.h"
#include "core/sessions/session_store.h"
#include "ui/history/verification_card_text.h"
#include "ui/plan/agent_execution_panel_model.h"
#include "ui/plan/execution_timing.h"
#include "ui/plan/plan_home_model.h"

#include <QLocale>
#include <QRegularExpression>

namespace vesk {

namespace {

using Status = AgentExecutionStatus;
using Source = AgentExecutionEvidenceSource;
const QString kTag = QStringLiteral("plan-dispatch");

QString trimmedOrEmpty(const std::optional<QString>& text)
{
    return text ? text->trimmed() : QString();
}

QString toolName(AgentTarget target)
{
    return descriptor(target).displayName;
}

QString outcomeRaw(AgentExecutionReviewOutcome outcome)
{
    switch (outcome) {
    case AgentExecutionReviewOutcome::accepted: return QStringLiteral("accepted");
    case AgentExecutionReviewOutcome::rejected: return QStringLiteral("rejected");
    case AgentExecutionReviewOutcome::partial: return QStringLiteral("partial");
    case AgentExecutionReviewOutcome::continueWork: return QStringLiteral("continueWork");
    case AgentExecutionReviewOutcome::manualTakeover: return QStringLiteral("manualTakeover");
    }
    return {};
}

std::optional<AgentExecutionReviewOutcome> outcomeFromRaw(const QString& raw)
{
    for (const auto outcome : {AgentExecutionReviewOutcome::accepted, AgentExecutionReviewOutcome::rejected,
                               AgentExecutionReviewOutcome::partial, AgentExecutionReviewOutcome::continueWork,
                               AgentExecutionReviewOutcome::manualTakeover}) {
        if (outcomeRaw(outcome) == raw)
            return outcome;
    }
    return std::nullopt;
}

QString feedbackLabel(AgentExecutionReviewOutcome outcome)
{
    switch (outcome) {
    case AgentExecutionReviewOutcome::accepted: return L10n::string(QStringLiteral("结果正确"));
    case AgentExecutionReviewOutcome::rejected: return L10n::string(QStringLiteral("结果不正确"));
    case AgentExecutionReviewOutcome::partial: return L10n::string(QStringLiteral("部分完成"));
    case AgentExecutionReviewOutcome::continueWork: return L10n::string(QStringLiteral("继续处理"));
    case AgentExecutionReviewOutcome::manualTakeover: return L10n::string(QStringLiteral("人工接管"));
    }
    return {};
}

// A recommendation's reason, kept in Chinese by the recommender, in the running language.
QString recommendationReason(const QString& reason)
{
    for (const QString& key : {QStringLiteral("有 %lld 次用户确认成功记录"), QStringLiteral("有 %lld 次用户确认失败记录")}) {
        const QString pattern = QRegularExpression::escape(key).replace(QStringLiteral("\\%lld"), QStringLiteral("(\\d+)"));
        const QRegularExpressionMatch m = QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(reason);
        if (m.hasMatch())
            return L10n::format(key, m.captured(1).toLongLong());
    }
    return L10n::string(reason);
}

QStringList knowledgeQuery(const TimelineItem& item)
{
    QStringList parts{item.title, item.detail.value_or(QString())};
    for (const SubTask& step : item.subtasks.value_or(QList<SubTask>()))
        parts.append(step.title);
    return parts;
}

} // namespace

PlanDispatchModel::PlanDispatchModel(Services services, PlanHomeModel& home, QObject* parent)
    : QObject(parent)
    , s_(std::move(services))
    , home_(home)
{
    connect(s_.executions, &AgentExecutionStore::runsChanged, this, [this] {
        settleProgressNotice();
        touch();
    });
    if (s_.agentLoop)
        connect(s_.agentLoop, &AgentLoopManager::isRunningChanged, this, &PlanDispatchModel::touch);
    // "派发" is offered while a tool is installed: a tool removed takes the pill away at once.
    connect(&home_, &PlanHomeModel::installedAgentTargetsChanged, this, &PlanDispatchModel::touch);
}

PlanDispatchModel::~PlanDispatchModel() = default;

QDateTime PlanDispatchModel::now() const
{
    return s_.clock->now();
}

void PlanDispatchModel::touch()
{
    ++revision_;
    emit changed();
}

void PlanDispatchModel::track(const QString& event, const QMap<QString, QString>& properties) const
{
    if (s_.track)
        s_.track(event, properties);
    else
        ProductTelemetry::track(event, properties);
}

void PlanDispatchModel::notify(const QString& itemId, const QString& text, bool isError,
                               const std::optional<QString>& runId)
{
    home_.setDispatchNotice(PlanHomeModel::DispatchNotice{itemId, text, isError, isError ? std::nullopt : runId});
}

// A hand-off's progress line stands only while its run is under way: once the run has ended it
// gives way to the outcome, a failure saying why and the rest left to the card's banner.
void PlanDispatchModel::settleProgressNotice()
{
    const std::optional<PlanHomeModel::DispatchNotice> notice = home_.dispatchNotice();
    if (!notice || notice->isError || !notice->runId)
        return;
    const std::optional<AgentExecutionRun> followed = run(*notice->runId);
    if (!followed || !isTerminal(followed->status()))
        return;
    const AgentExecutionRun& r = *followed;
    if (r.status() != Status::failed) {
        home_.setDispatchNotice(std::nullopt);
        return;
    }
    const QString title = toolName(r.target()) + QStringLiteral(" · ")
                          + L10n::string(DispatchVerificationCopy::executionStatusText(r.status(), r.target()));
    const std::optional<QString> note = r.events().isEmpty() ? std::nullopt : r.events().constLast().note;
    home_.setDispatchNotice(PlanHomeModel::DispatchNotice{
        notice->itemId, note && !note->isEmpty() ? L10n::format(QStringLiteral("%@：%@"), title, DeliveryReason::shown(*note)) : title,
        true, std::nullopt});
}

bool PlanDispatchModel::isAgentLoopRunning() const
{
    return s_.agentLoop && s_.agentLoop->isRunning();
}

std::optional<TimelineItem> PlanDispatchModel::item(const QString& id) const
{
    if (std::optional<TimelineItem> found = home_.timelineItem(id))
        return found;
    return std::nullopt;
}

std::optional<AgentExecutionRun> PlanDispatchModel::run(const QString& id) const
{
    return s_.executions->run(id);
}

// --- Card ---

QVariantMap PlanDispatchModel::contextPanel(const QString& itemId) const
{
    const std::optional<TimelineItem> found = item(itemId);
    if (!found)
        return {};
    const TimelineItem& it = *found;
    const QString detail = trimmedOrEmpty(it.detail);
    const QString deliverable = trimmedOrEmpty(it.deliverable);
    const bool suggested = it.source == TimelineItemSource::aiInferred || it.source == TimelineItemSource::migration;
    const bool complete = !detail.isEmpty() && !deliverable.isEmpty();
    QVariantMap panel;
    panel[QStringLiteral("tint")] = suggested && !complete ? QStringLiteral("warning") : QStringLiteral("accent");
    panel[QStringLiteral("header")] = L10n::string(suggested ? QStringLiteral("建议依据") : QStringLiteral("任务说明"));
    if (it.suggestionConfidence) {
        const int percent = int(*it.suggestionConfidence * 100);  // truncated, not rounded
        panel[QStringLiteral("confidenceText")] = L10n::format(QStringLiteral("可信度 %lld%%"), qlonglong(percent));
        panel[QStringLiteral("confidenceHigh")] = *it.suggestionConfidence >= 0.8;
    }
    panel[QStringLiteral("detail")] = detail;
    panel[QStringLiteral("evidenceWarning")] =
        detail.isEmpty() && suggested ? L10n::string(QStringLiteral("缺少可核对的观察证据，请先补充或删除这条建议")) : QString();
    // The origin: the stored source name (even an empty one), else the task memory's source task.
    std::optional<QString> source = it.sourceTaskName;
    if (!source && s_.episode) {
        if (const std::optional<TaskEpisode> episode = s_.episode(it.id)) {
            for (const QString& reference : episode->sourceReferences) {
                if (reference.startsWith(QStringLiteral("source-task:"))) {
                    source = reference.mid(12);
                    break;
                }
            }
        }
    }
    const QString origin = source ? source->trimmed() : QString();
    panel[QStringLiteral("origin")] =
        origin.isEmpty() ? QString() : L10n::format(QStringLiteral("来自：%@"), WorkItemActionCoordinator::shownSourceName(origin));
    panel[QStringLiteral("deliverable")] =
        deliverable.isEmpty() ? QString() : L10n::format(QStringLiteral("预计产出：%@"), deliverable);
    panel[QStringLiteral("deliverableWarning")] =
        deliverable.isEmpty() && suggested ? L10n::string(QStringLiteral("预计产出缺失，难以判断做到什么程度算完")) : QString();
    panel[QStringLiteral("criteria")] = it.acceptanceCriteria.value_or(QStringList());
    panel[QStringLiteral("notes")] = it.confirmationNotes.value_or(QStringList());
    panel[QStringLiteral("showFillIn")] = suggested && !complete;
    QVariantList merged;
    if (s_.sessions) {
        for (const TaskHistoryOrganizer::MergedSource& m : s_.sessions->mergedHistorySources(itemId))
            merged.append(QVariantMap{{QStringLiteral("id"), m.id}, {QStringLiteral("title"), m.title},
                                      {QStringLiteral("status"), m.status}});
    }
    panel[QStringLiteral("mergedSources")] = merged;
    panel[QStringLiteral("mergedLabel")] =
        merged.isEmpty() ? QString() : L10n::format(QStringLiteral("合并来源（%lld）"), qlonglong(merged.size()));
    return panel;
}

std::optional<AgentTarget> PlanDispatchModel::dispatchTarget(const SubTask& step)
{
    if (!step.action || step.action->type != ActionSpec::ActionType::dispatchToAgent || step.action->params.isEmpty())
        return std::nullopt;
    const auto target = step.action->params.constFind(QStringLiteral("target"));
    if (target == step.action->params.cend())
        return std::nullopt;
    return agentTargetFromRaw(*target);
}

QString PlanDispatchModel::buildGoal(const TimelineItem& item)
{
    const QString detail = trimmedOrEmpty(item.detail);
    if (detail.isEmpty())
        return item.title;
    return item.title + QLatin1Char('\n') + QStringLiteral("详情：") + detail;
}

QVariantList PlanDispatchModel::toolMenu(const QString& itemId) const
{
    const std::optional<TimelineItem> found = item(itemId);
    if (!found || !s_.installedTargets)
        return {};
    // A tool holds a session of this task only when one of the task's runs found or opened one
    // there; a step meant for a tool is no session in it.
    QSet<AgentTarget> related;
    for (const AgentExecutionRun& r : s_.executions->runs(found->id)) {
        if (r.externalSessionID && !r.externalSessionID->isEmpty())
            related.insert(r.target());
    }
    QStringList query{found->title, found->detail.value_or(QString())};
    for (const SubTask& step : found->subtasks.value_or(QList<SubTask>()))
        query.append(step.title);
    const QList<AgentToolMemory> memories = s_.toolMemory ? s_.toolMemory->memories() : QList<AgentToolMemory>();
    QVariantList entries;
    for (const AgentToolRecommendation& r :
         AgentToolRecommender::rank(query.join(QLatin1Char(' ')), s_.installedTargets(), memories, related, now())) {
        QString text = toolName(r.target);
        if (r.score >= 1)
            text += QStringLiteral(" · ") + (r.reasons.isEmpty() ? L10n::string(QStringLiteral("推荐")) : recommendationReason(r.reasons.constFirst()));
        entries.append(QVariantMap{{QStringLiteral("target"), toRaw(r.target)}, {QStringLiteral("text"), text}});
    }
    return entries;
}

bool PlanDispatchModel::canOfferDispatch(const QString& itemId) const
{
    const std::optional<TimelineItem> found = item(itemId);
    return found && found->status != TimelineItemStatus::done && !isAgentLoopRunning()
        && !home_.installedAgentTargets().isEmpty();
}

QString PlanDispatchModel::runLabel(const QString& itemId) const
{
    const std::optional<TimelineItem> found = item(itemId);
    const bool hasSteps = found && found->subtasks && !found->subtasks->isEmpty();
    return L10n::string(hasSteps ? QStringLiteral("执行") : QStringLiteral("AI 执行"));
}

QString PlanDispatchModel::subtaskTargetLabel(const QString& itemId, const QString& subTaskId) const
{
    const std::optional<TimelineItem> found = item(itemId);
    if (!found)
        return {};
    for (const SubTask& step : found->subtasks.value_or(QList<SubTask>())) {
        if (step.id == subTaskId) {
            // The step is meant for the tool; nothing has been sent yet (the notice of a run that
            // was handed over says "Handed to" in English for the same Chinese words).
            if (const auto target = dispatchTarget(step))
                return P(QStringLiteral("交给 %1"), QStringLiteral("For %1")).arg(toolName(*target));
        }
    }
    return {};
}

void PlanDispatchModel::dispatchItem(const QString& itemId, const QString& targetRaw)
{
    const std::optional<TimelineItem> found = item(itemId);
    const std::optional<AgentTarget> target = agentTargetFromRaw(targetRaw);
    if (found && target)
        dispatchItem(*found, *target);
}

void PlanDispatchModel::dispatchItem(const TimelineItem& it, AgentTarget target)
{
    // One preparation at a time; a request meanwhile is dropped without a word.
    if (home_.dispatchingItemId())
        return;
    home_.setDispatchingItemId(it.id);
    recall_.reset();
    notify(it.id, L10n::format(QStringLiteral("正在翻 %@ 里聊过的记录…"), toolName(target)), false);
    touch();
    const QPointer<PlanDispatchModel> self(this);
    startDetached(
        [](QPointer<PlanDispatchModel> self, TimelineItem item, AgentTarget target) -> QCoro::Task<void> {
            Gathered gathered;
            if (self && self->s_.gather) {
                auto gathering = self->s_.gather(item, target);
                gathered = co_await std::move(gathering);
            }
            if (!self)
                co_return;
            if (!gathered.recollections.isEmpty()) {
                self->home_.setDispatchNotice(std::nullopt);
                self->recall_ = PendingRecall{item, target, gathered.recollections, gathered.screenContext,
                                              gathered.softwareContext};
            } else {
                // The search line gives way to the sheet (or to why there is none).
                self->home_.setDispatchNotice(std::nullopt);
                self->prepareDispatchPreview(item, target, {}, gathered.screenContext, gathered.softwareContext);
            }
            self->home_.setDispatchingItemId(std::nullopt);
            self->touch();
        }(self, it, target),
        kTag);
}

void PlanDispatchModel::executeItem(const QString& itemId)
{
    const std::optional<TimelineItem> found = item(itemId);
    if (!found || !s_.agentLoop)
        return;
    home_.setExecutingItemId(found->id);
    QStringList open;
    for (const SubTask& step : found->subtasks.value_or(QList<SubTask>())) {
        if (!step.isDone)
            open.append(step.title);
    }
    const QString goal = open.isEmpty() ? buildGoal(*found) : found->title;
    // Through the page's automation card when there is one: it keeps the item, so a refused
    // start and the run's end (done, failed, stopped) stay on the card for the user to read.
    if (auto* panel = qobject_cast<AgentExecutionPanelModel*>(home_.automationPanel()))
        panel->runItem(found->id, goal, open);
    else if (!open.isEmpty())
        s_.agentLoop->start(goal, open);
    else
        s_.agentLoop->start(goal);
    touch();
}

// --- Recall ---

QString PlanDispatchModel::recallSubtitle(const AgentSessionRecollection& r)
{
    QStringList parts{r.updatedAt.toLocalTime().toString(QStringLiteral("M月d日")),
                      L10n::format(QStringLiteral("%lld 条消息"), qlonglong(r.messageCount))};
    if (!r.matchedSegments.isEmpty())
        parts.append(L10n::format(QStringLiteral("命中「%@」"), r.matchedSegments.join(L10n::string(QStringLiteral("、")))));
    if (r.match == AgentSessionRecollection::Match::fullText)
        parts.append(L10n::string(QStringLiteral("在正文里")));
    return parts.join(QStringLiteral(" · "));
}

QVariantMap PlanDispatchModel::recall() const
{
    if (!recall_)
        return {};
    const bool http = descriptor(recall_->target).dispatchChannel == AgentDispatchChannel::localHTTP;
    QVariantList rows;
    for (const AgentSessionRecollection& r : recall_->recollections)
        rows.append(QVariantMap{{QStringLiteral("id"), r.chatID}, {QStringLiteral("title"), r.title},
                                {QStringLiteral("subtitle"), recallSubtitle(r)}});
    return {
        {QStringLiteral("header"), L10n::format(QStringLiteral("在 %@ 里翻到 %lld 条像是同一件事的会话"),
                                                toolName(recall_->target), qlonglong(recall_->recollections.size()))},
        {QStringLiteral("rows"), rows},
        {QStringLiteral("primary"),
         L10n::string(http ? QStringLiteral("追加到这条会话并执行") : QStringLiteral("带上这些进展"))},
        {QStringLiteral("secondary"),
         L10n::string(http ? QStringLiteral("不是同一件事，新开一个") : QStringLiteral("不是同一件事，只发任务"))},
    };
}

void PlanDispatchModel::answerRecall(bool withRecollections)
{
    if (!recall_)
        return;
    const PendingRecall pending = *recall_;
    prepareDispatchPreview(pending.item, pending.target,
                           withRecollections ? pending.recollections : QList<AgentSessionRecollection>(),
                           pending.screenContext, pending.softwareContext);
}

void PlanDispatchModel::cancelRecall()
{
    recall_.reset();
    touch();
}

// --- Preparation ---

void PlanDispatchModel::cancelSupersededDrafts(const QString& taskID, AgentTarget target, const QString& excluding)
{
    const std::shared_ptr<TaskMergeLedger> ledger = s_.delivery.ledger ? s_.delivery.ledger : TaskMergeLedger::shared();
    const QStringList ids = DispatchGuard::supersededAwaitingConfirmation(
        s_.executions->runs(), taskID, target, excluding, [ledger](const QString& id) { return ledger->primaryID(id); });
    for (const QString& id : ids) {
        try {
            s_.executions->transition(id, Status::cancelled, Source::userAction,
                                      QStringLiteral("被新一次核对取代，未分发"), std::nullopt, std::nullopt, now());
        } catch (const std::exception&) {
            // The next preparation tries again; the new preview is not held up by an old one.
        }
    }
}

void PlanDispatchModel::prepareDispatchPreview(const TimelineItem& it, AgentTarget target,
                                               const QList<AgentSessionRecollection>& recollections,
                                               const std::optional<QString>& screenContext,
                                               const std::optional<QString>& softwareContext)
{
    recall_.reset();
    const QString runID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    cancelSupersededDrafts(it.id, target, runID);
    // What was read from the screen goes to the tool as observed text, the knowledge base's notes
    // as its facts.
    QStringList observed;
    if (screenContext)
        observed.append(QStringLiteral("【屏幕工作现场】") + QLatin1Char('\n') + screenContext->trimmed());
    if (softwareContext)
        observed.append(*softwareContext);
    std::optional<QString> knowledgeContext;
    if (s_.knowledge) {
        if (const std::optional<QString> local = s_.knowledge(knowledgeQuery(it).join(QLatin1Char(' ')), 1200))
            knowledgeContext = QStringLiteral("【本地知识】") + QLatin1Char('\n') + *local;
    }
    const std::optional<QString> observedContext =
        observed.isEmpty() ? std::nullopt : std::optional(observed.join(QStringLiteral("\n\n")));
    const AgentExecutionPackage package = s_.buildPackage(it, runID, recollections, knowledgeContext, observedContext);
    const std::optional<QString> sessionID =
        recollections.isEmpty() ? std::nullopt : std::optional(recollections.constFirst().chatID);
    try {
        s_.executions->create(it.id, runID, target, sessionID, std::nullopt, package, now());
    } catch (const std::exception& error) {
        // Without its record nothing may be sent: no preview opens, and the user hears why.
        notify(it.id, L10n::format(QStringLiteral("无法保存派发记录：%@"), WorkItemActionCoordinator::failureDescription(error)), true);
        touch();
        return;
    }
    preview_ = PendingDispatchPreview{QUuid::createUuid(), it, target, recollections, package, runID};
    acknowledgements_.clear();
    touch();
}

// --- Preview ---

std::optional<DispatchVerification> PlanDispatchModel::previewVerification() const
{
    if (!preview_)
        return std::nullopt;
    if (preview_->package.verification)
        return preview_->package.verification;
    if (const std::optional<AgentExecutionRun> found = run(preview_->runID))
        return VerificationCardText::verification(*found);
    return std::nullopt;
}

QVariantMap PlanDispatchModel::preview() const
{
    if (!preview_)
        return {};
    const AgentToolDescriptor& tool = descriptor(preview_->target);
    QVariantMap map{
        {QStringLiteral("title"), L10n::format(QStringLiteral("派发到 %@"), tool.displayName)},
        {QStringLiteral("note"), L10n::string(QStringLiteral("确认后 Vesk 自动填入并替你提交；失败时正文留在输入框等你按回车。"))},
        {QStringLiteral("sendText"), L10n::string(tool.capabilities.automaticExecution == AgentCapabilityLevel::supported
                                                      ? QStringLiteral("派发并执行")
                                                      : QStringLiteral("打开并填入"))},
        {QStringLiteral("itemId"), preview_->item.id},
        {QStringLiteral("previewId"), preview_->id.toString(QUuid::WithoutBraces)},
    };
    if (const std::optional<DispatchVerification> verification = previewVerification()) {
        QStringList ticks(acknowledgements_.cbegin(), acknowledgements_.cend());
        map[QStringLiteral("card")] =
            VerificationCardText::cardData(*verification, preview_->package.renderedPrompt(), ticks);
    }
    return map;
}

bool PlanDispatchModel::canSend() const
{
    if (!preview_ || !DispatchAckGate::allowsTransmit(previewVerification(), acknowledgements_))
        return false;
    return s_.isInstalled && s_.isInstalled(preview_->target);
}

void PlanDispatchModel::previewShown()
{
    if (acknowledgements_.isEmpty())
        return;
    acknowledgements_.clear();
    touch();
}

void PlanDispatchModel::toggleAcknowledgement(const QString& id)
{
    if (!acknowledgements_.remove(id))
        acknowledgements_.insert(id);
    touch();
}

void PlanDispatchModel::cancelPreview()
{
    if (!preview_)
        return;
    // Only a waiting run is withdrawn: one that moved on meanwhile keeps its course.
    const std::optional<AgentExecutionRun> prepared = run(preview_->runID);
    if (prepared && prepared->status() == Status::awaitingConfirmation) {
        try {
            s_.executions->transition(preview_->runID, Status::cancelled, Source::userAction, std::nullopt,
                                      std::nullopt, std::nullopt, now());
        } catch (const std::exception& error) {
            // The sheet closes all the same; the item says why the run still waits.
            notify(preview_->item.id,
                   L10n::format(QStringLiteral("无法保存派发记录：%@"), WorkItemActionCoordinator::failureDescription(error)),
                   true);
        }
    }
    preview_.reset();
    touch();
}

void PlanDispatchModel::dismissPreview()
{
    // Nothing goes out without the user's yes: a sheet closed by Esc or a click beside it is a no.
    cancelPreview();
}

void PlanDispatchModel::send()
{
    if (!preview_)
        return;
    // Nothing leaves while a high-risk action is unticked or the tool is missing, whatever the
    // view's button showed. A tool removed since the sheet opened is said on the item, and the
    // prepared run is let go: a press that did nothing would leave the user waiting for it.
    if (!canSend()) {
        if (!(s_.isInstalled && s_.isInstalled(preview_->target))) {
            const PendingDispatchPreview p = *preview_;
            const QString reason = L10n::format(QStringLiteral("%@ 没有安装在这台机器上"), toolName(p.target));
            preview_.reset();
            try {
                s_.executions->transition(p.runID, Status::cancelled, Source::userAction, reason, std::nullopt, std::nullopt,
                                          now());
            } catch (const std::exception&) {
                // The run may have moved on meanwhile; the item says why all the same.
            }
            notify(p.item.id, reason, true);
            touch();
        }
        return;
    }
    const PendingDispatchPreview p = *preview_;
    const QString tool = toolName(p.target);
    const std::optional<AgentExecutionRun> current = run(p.runID);
    if (!current || current->status() != Status::awaitingConfirmation) {
        preview_.reset();
        notify(p.item.id,
               L10n::string(QStringLiteral("这条派发已不在待确认状态（可能已提交或已取消），请刷新执行记录后再试")), false);
        touch();
        return;
    }
    const std::shared_ptr<TaskMergeLedger> ledger = s_.delivery.ledger ? s_.delivery.ledger : TaskMergeLedger::shared();
    const std::optional<DispatchGuard::Block> block =
        DispatchGuard::blockingRun(s_.executions->runs(), p.item.id, p.target, p.runID,
                                   [ledger](const QString& id) { return ledger->primaryID(id); });
    if (block && !block->maySupersede) {
        notify(p.item.id,
               L10n::format(QStringLiteral("这个任务已派发到 %@，当前状态：%@。请先刷新结果，避免重复发送"), tool,
                            L10n::string(displayName(block->status))),
               false);
        preview_.reset();
        try {
            s_.executions->transition(p.runID, Status::cancelled, Source::userAction,
                                      QStringLiteral("已有未结束的派发，未重复发送"), std::nullopt, std::nullopt, now());
        } catch (const std::exception&) {
        }
        touch();
        return;
    }
    if (block) {
        try {
            s_.executions->transition(block->runID, Status::cancelled, Source::userAction,
                                      QStringLiteral("用户重新派发，旧的待提交交接作废"), std::nullopt, std::nullopt,
                                      now());
        } catch (const std::exception&) {
        }
    }
    preview_.reset();
    // The ticks travel with the run before anything is sent: a hand-off whose acknowledgements are
    // not on disk does not go out.
    try {
        s_.executions->recordAcknowledgements(p.runID, QStringList(acknowledgements_.cbegin(), acknowledgements_.cend()));
    } catch (const std::exception& error) {
        notify(p.item.id, L10n::format(QStringLiteral("无法保存派发记录：%@"), WorkItemActionCoordinator::failureDescription(error)), true);
        touch();
        return;
    }
    const QPointer<PlanDispatchModel> self(this);
    const std::optional<AgentSessionRecollection> recollection =
        p.recollections.isEmpty() ? std::nullopt : std::optional(p.recollections.constFirst());
    const bool moved = WorkItemActionCoordinator::transmit(
        s_.delivery, p.item.id, p.package.renderedPrompt(), p.runID, p.target, recollection,
        [self, runID = p.runID](const QString& taskID, const QString& text, bool isError) {
            if (!self)
                return;
            self->notify(taskID, text, isError, runID);
            // A hand-off's line that arrives after its run has ended (a stream's close) is no
            // progress any more.
            if (!isError)
                self->settleProgressNotice();
        },
        {});
    // Counted only once the run has really moved on towards the tool.
    if (moved)
        track(QStringLiteral("agent_started"), {{QStringLiteral("task_id"), p.item.id},
                                                {QStringLiteral("agent"), toRaw(p.target)}});
    touch();
}

// --- Execution history banner ---

QVariantMap PlanDispatchModel::historyBanner(const QString& itemId) const
{
    const QList<AgentExecutionRun> runs = s_.executions->runs(itemId);
    if (runs.isEmpty())
        return {};
    const AgentExecutionRun& r = runs.constFirst();
    const Status status = r.status();
    const AgentToolDescriptor& tool = descriptor(r.target());
    QVariantMap map;
    map[QStringLiteral("runId")] = r.id();
    // Headed by the tool's own status; the user's verdict is the feedback line below.
    map[QStringLiteral("icon")] = systemImage(status);
    // A hand-off left on the clipboard says so, not "已填入".
    map[QStringLiteral("title")] = tool.displayName + QStringLiteral(" · ") + L10n::string(AgentExecutionRunState::of(r).statusLabel);
    map[QStringLiteral("timeText")] = r.updatedAt.toLocalTime().toString(QStringLiteral("M/d HH:mm"));
    map[QStringLiteral("prompt")] = r.executionPackage().renderedPrompt();
    map[QStringLiteral("runCountText")] =
        runs.size() >= 2 ? L10n::format(QStringLiteral("历史执行：%lld 次"), qlonglong(runs.size())) : QString();
    // A run keeps its notes as they were written (in Chinese); the banner shows them in the
    // window's language, as History does.
    std::optional<QString> lastNote = r.events().isEmpty() ? std::nullopt : r.events().constLast().note;
    if (lastNote && !lastNote->isEmpty())
        lastNote = DeliveryReason::shown(*lastNote);
    if (const std::optional<AgentExecutionResult>& result = r.result()) {
        map[QStringLiteral("summary")] = result->summary.trimmed();
        map[QStringLiteral("resultSummary")] = result->summary;
        map[QStringLiteral("finalResponse")] = result->finalResponse;
        if (status == Status::resultUnknown && lastNote)
            map[QStringLiteral("unknownNote")] = *lastNote;
        if (!result->changedFiles.isEmpty())
            map[QStringLiteral("changedText")] = L10n::format(QStringLiteral("修改：%@"), result->changedFiles.join(QStringLiteral("、")));
        if (!result->tests.isEmpty())
            map[QStringLiteral("testsText")] = L10n::format(QStringLiteral("验证：%@"), result->tests.join(QStringLiteral("；")));
        if (!result->incompleteItems.isEmpty())
            map[QStringLiteral("pendingText")] =
                L10n::format(QStringLiteral("待处理：%@"), result->incompleteItems.join(QStringLiteral("；")));
        const std::optional<TimelineItem> planned = item(itemId);
        if (const std::optional<ExecutionTiming::Summary> timing = planned ? ExecutionTiming::summary(r, *planned) : std::nullopt) {
            map[QStringLiteral("timingText")] = timing->text;
            map[QStringLiteral("timingFormula")] = timing->formula.value_or(QString());
        }
    } else if (lastNote && !lastNote->isEmpty()) {
        map[QStringLiteral("lastNote")] = *lastNote;
    }
    const bool hasSession = r.externalSessionID.has_value();
    map[QStringLiteral("canOpenSession")] = hasSession && r.target() == AgentTarget::codePilot;
    map[QStringLiteral("canStop")] =
        hasSession && status == Status::running && tool.capabilities.cancellation == AgentCapabilityLevel::supported;
    const bool reviewed = r.review().has_value();
    map[QStringLiteral("showReview")] = !reviewed && (status == Status::completed || status == Status::partiallyCompleted);
    map[QStringLiteral("showRecover")] =
        !reviewed
        && (status == Status::delivered || status == Status::running || status == Status::resultUnknown
            || status == Status::failed || status == Status::awaitingUser);
    map[QStringLiteral("canPaste")] =
        !reviewed
        && (status == Status::delivered || status == Status::running || status == Status::resultUnknown
            || status == Status::awaitingUser);
    map[QStringLiteral("feedback")] =
        reviewed ? L10n::format(QStringLiteral("用户反馈：%@"), feedbackLabel(r.review()->outcome)) : QString();
    return map;
}

void PlanDispatchModel::openSession(const QString& runId)
{
    const std::optional<AgentExecutionRun> r = run(runId);
    if (!r || !r->externalSessionID || !s_.openSession)
        return;
    startDetached(
        [](std::function<QCoro::Task<void>(QString, AgentTarget)> open, QString session,
           AgentTarget target) -> QCoro::Task<void> {
            try {
                auto opening = open(session, target);
                co_await std::move(opening);
            } catch (const std::exception&) {
                // The conversation's page simply does not open; the run is unchanged.
            }
        }(s_.openSession, *r->externalSessionID, r->target()),
        kTag);
}

void PlanDispatchModel::stopRun(const QString& runId)
{
    const std::optional<AgentExecutionRun> r = run(runId);
    if (!r || !r->externalSessionID || !s_.interruptSession)
        return;
    const QPointer<PlanDispatchModel> self(this);
    startDetached(
        [](QPointer<PlanDispatchModel> self, QString runID, QString session, AgentTarget target) -> QCoro::Task<void> {
            std::optional<QString> failure;
            try {
                auto stopping = self->s_.interruptSession(session, target);
                co_await std::move(stopping);
            } catch (const std::exception& error) {
                failure = WorkItemActionCoordinator::failureDescription(error);
            }
            if (!self)
                co_return;
            AgentExecutionStore* store = self->s_.executions;
            if (failure) {
                // The run keeps running; why it could not be stopped shows in its events.
                store->recordEvidence(runID, Source::adapter, *failure, std::nullopt, std::nullopt, self->now());
                co_return;
            }
            try {
                store->transition(runID, Status::cancelled, Source::userAction, QStringLiteral("用户从 Vesk 停止执行"),
                                  std::nullopt, std::nullopt, self->now());
            } catch (const std::exception&) {
            }
        }(self, runId, *r->externalSessionID, r->target()),
        kTag);
}

void PlanDispatchModel::reviewRun(const QString& runId, const QString& outcomeName)
{
    const std::optional<AgentExecutionRun> r = run(runId);
    const std::optional<AgentExecutionReviewOutcome> outcome = outcomeFromRaw(outcomeName);
    if (!r || !outcome)
        return;
    if (*outcome == AgentExecutionReviewOutcome::continueWork) {
        continueRun(runId, r->taskID());
        return;
    }
    track(QStringLiteral("result_viewed"), {{QStringLiteral("task_id"), r->taskID()},
                                            {QStringLiteral("outcome"), outcomeRaw(*outcome)},
                                            {QStringLiteral("agent"), toRaw(r->target())}});
    bool stored = false;
    try {
        stored = s_.executions->review(runId, *outcome, std::nullopt, now());
    } catch (const std::exception&) {
        // The status move the verdict calls for was refused: nothing was stored.
    }
    // The tool memory learns only from a verdict that is on disk.
    if (stored && s_.toolMemory) {
        if (const std::optional<AgentExecutionRun> reviewed = run(runId))
            s_.toolMemory->learn(*reviewed, std::nullopt, now());
    }
    touch();
}

void PlanDispatchModel::continueRun(const QString& runId, const QString& itemId)
{
    const std::optional<AgentExecutionRun> old = run(runId);
    std::optional<TimelineItem> it = item(itemId);
    if (!old || !it)
        return;
    bool stored = false;
    try {
        stored = s_.executions->review(runId, AgentExecutionReviewOutcome::continueWork, std::nullopt, now());
    } catch (const std::exception&) {
    }
    if (stored && s_.toolMemory) {
        if (const std::optional<AgentExecutionRun> reviewed = run(runId))
            s_.toolMemory->learn(*reviewed, std::nullopt, now());
    }
    const QString newRunID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    cancelSupersededDrafts(it->id, old->target(), newRunID);
    // The earlier prompt's own text and the progress Vesk wrote in it stay as progress, where the
    // check reads them again. What a tool or the earlier run wrote (the record the earlier prompt
    // carried, its answer) goes into the new prompt's record; the earlier screen text into its own
    // observed block; the earlier reference notes stand in for the knowledge base's when it gives
    // none.
    const AgentExecutionPackageBuilder::EarlierPrompt earlier = AgentExecutionPackageBuilder::takeApart(old->executionPackage());
    QStringList prior{QStringLiteral("原任务：") + earlier.rest};
    if (earlier.progress)
        prior.append(QStringLiteral("原任务的已有进展：") + *earlier.progress);
    QStringList recorded;
    if (earlier.record)
        recorded.append(QStringLiteral("原任务的已有进展：") + *earlier.record);
    if (const std::optional<AgentExecutionResult>& result = old->result()) {
        recorded.append(QStringLiteral("上次结果：") + result->finalResponse);
        if (result->error)
            recorded.append(QStringLiteral("失败信息：") + *result->error);
        if (!result->incompleteItems.isEmpty())
            recorded.append(QStringLiteral("剩余事项：") + result->incompleteItems.join(QStringLiteral("；")));
    }
    AgentExecutionPackageInput input;
    input.taskID = it->id;
    input.runID = newRunID;
    input.title = QStringLiteral("继续处理：") + it->title;
    input.detail = it->detail;
    input.deliverable = it->deliverable;
    input.sourceContext = it->sourceTaskName;
    if (s_.knowledge)
        input.knowledgeContext = s_.knowledge(it->title, 4800);
    if (!input.knowledgeContext)
        input.knowledgeContext = earlier.notes;
    input.observedContext = earlier.observed;
    input.priorContext = prior.join(QStringLiteral("\n\n"));
    if (!recorded.isEmpty())
        input.recordedContext = recorded.join(QStringLiteral("\n\n"));
    input.continuedRunID = old->executionPackage().runID;
    for (const SubTask& step : it->subtasks.value_or(QList<SubTask>())) {
        if (!step.isDone)
            input.pendingSteps.append(step.title);
    }
    if (const std::optional<int> minutes = it->shownMinutes())
        input.estimatedMinutes = *minutes;
    const AgentExecutionPackage package = AgentExecutionPackageBuilder::build(input, now());
    try {
        s_.executions->create(it->id, newRunID, old->target(), old->externalSessionID, std::nullopt, package, now());
    } catch (const std::exception& error) {
        notify(it->id, L10n::format(QStringLiteral("无法保存派发记录：%@"), WorkItemActionCoordinator::failureDescription(error)), true);
        touch();
        return;
    }
    preview_ = PendingDispatchPreview{QUuid::createUuid(), *it, old->target(), {}, package, newRunID};
    acknowledgements_.clear();
    touch();
}

void PlanDispatchModel::refreshResult(const QString& runId)
{
    if (!s_.recover)
        return;
    startDetached(
        [](std::function<QCoro::Task<void>(QString)> recover, QString runID) -> QCoro::Task<void> {
            auto recovering = recover(runID);
            co_await std::move(recovering);
        }(s_.recover, runId),
        kTag);
}

void PlanDispatchModel::openManualResult(const QString& runId)
{
    manualResultRunID_ = runId;
    manualResultError_.reset();
    setManualResultText(QString());
    touch();
}

void PlanDispatchModel::cancelManualResult()
{
    manualResultRunID_.reset();
    touch();
}

void PlanDispatchModel::setManualResultText(const QString& text)
{
    if (text == manualResultText_)
        return;
    manualResultText_ = text;
    emit manualResultTextChanged();
}

QString PlanDispatchModel::manualResultExplanation() const
{
    const std::optional<AgentExecutionRun> r = manualResultRunID_ ? run(*manualResultRunID_) : std::nullopt;
    const QString tool = r ? toolName(r->target()) : L10n::string(QStringLiteral("目标工具"));
    return L10n::format(QStringLiteral("从 %@ 复制执行反馈并粘贴到这里，可在自动回收暂不可用时补收。保存后仍需你验收结果。"), tool);
}

void PlanDispatchModel::applyManualResult()
{
    const QString text = manualResultText_.trimmed();
    if (!manualResultRunID_ || text.isEmpty())
        return;
    // The same reader as a tool's recovered final answer, handback block included.
    const AgentExecutionResult result = AgentExecutionResult::fromAssistantText(text, std::nullopt);
    try {
        s_.executions->applyRecoveredResult(*manualResultRunID_, result, Status::completed, std::nullopt,
                                            Source::userAction, std::nullopt, std::nullopt,
                                            QStringLiteral("用户粘贴回填执行结果"));
    } catch (const std::exception& error) {
        manualResultError_ =
            L10n::format(QStringLiteral("结果保存失败，请重试：%@"), WorkItemActionCoordinator::failureDescription(error));
        touch();
        return;
    }
    manualResultError_.reset();
    manualResultRunID_.reset();
    touch();
}

} // namespace vesk
