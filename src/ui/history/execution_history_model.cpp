#include "ui/history/execution_history_model.h"

#include "core/base/log.h"
#include "core/base/uuid.h"
#include "core/config/l10n.h"
#include "core/config/vesk_date_formatters.h"
#include "core/config/vesk_language.h"
#include "core/execution/agent_execution_run_state.h"
#include "core/execution/agent_execution_store.h"
#include "core/execution/agent_tool_registry.h"
#include "ui/history/verification_card_text.h"

#include <QClipboard>
#include <QGuiApplication>

#include <array>
#include <iterator>

namespace vesk {

namespace {

const QString kExecutionHistoryLogTag = QStringLiteral("ExecutionHistory");

// A row's time: month, day and 24-hour time without the year ("03月07日 14:05", "Mar 7, 14:05").
QString rowTime(const QDateTime& time)
{
    if (VeskLanguage::current().isEnglish())
        return VeskDateFormatters::string(time, QStringLiteral("MMM d, HH:mm"), QLocale(QStringLiteral("en_US")));
    return VeskDateFormatters::string(time, QStringLiteral("MM月dd日 HH:mm"));
}

QString shownTime(const QDateTime& time)
{
    return time.toLocalTime().toString(QStringLiteral("MM/dd HH:mm"));
}

QString toolName(AgentTarget target)
{
    return AgentToolRegistry::adapter(target).descriptor().displayName;
}

QVariantMap card(const AgentExecutionRun& run)
{
    return VerificationCardText::cardData(VerificationCardText::verification(run), run.executionPackage().renderedPrompt(),
                                          run.acknowledgedHighRiskActions);
}

} // namespace

ExecutionHistoryModel::ExecutionHistoryModel(AgentExecutionStore& store, ExecutionControlCenter& control, Actions actions,
                                             QObject* parent)
    : QObject(parent), store_(store), actions_(std::move(actions))
{
    // The page shows an ended run in its result view at once, so the live view's own way there
    // has nothing to do.
    live_ = std::make_unique<ExecutionInProgressModel>(store_, control, nullptr);
    ExecutionResultModel::Actions resultActions;
    resultActions.now = actions_.now;
    resultActions.isInstalled = actions_.isInstalled;
    resultActions.installations = actions_.installations;
    resultActions.onDone = [this](const QString& id) { resultDone(id); };
    // The retry's new run is in another tab (under way, or failed to start): the tab goes with it.
    resultActions.onOpenRun = [this](const QString& id) { followRun(id); };
    resultActions.onMoving = [this](const QString& id) { holdRunId_ = id; };
    resultActions.onMoved = [this](const QString& id) {
        holdRunId_.reset();
        followRun(id);
    };
    resultActions.report = [this](const QString& problem) { reportProblem(problem); };
    result_ = std::make_unique<ExecutionResultModel>(store_, control, std::move(resultActions));
    connect(&store_, &AgentExecutionStore::runsChanged, this, &ExecutionHistoryModel::refresh);
    connect(this, &ExecutionHistoryModel::changed, this, &ExecutionHistoryModel::syncRunViews);
    refresh();
}

ExecutionHistoryModel::~ExecutionHistoryModel() = default;

void ExecutionHistoryModel::syncRunViews()
{
    const std::optional<AgentExecutionRun> run = selected();
    const bool ended = run && isTerminal(run->status());
    // Each view keeps its run while the other one shows, so coming back is a new showing.
    if (run && !ended)
        live_->setRunId(run->id());
    if (ended)
        result_->setRunId(run->id());
    result_->setShown(shown_ && ended);
}

void ExecutionHistoryModel::followRun(const QString& id)
{
    const std::optional<AgentExecutionRun> run = store_.run(id);
    if (!run || (run->displayState() == filter_ && selectedRunId_ == id))
        return;
    filter_ = run->displayState();
    selectedRunId_ = id;
    refresh();
}

void ExecutionHistoryModel::resultDone(const QString& id)
{
    const QList<AgentExecutionRun> list = runs();
    if (std::any_of(list.begin(), list.end(), [&](const AgentExecutionRun& run) { return run.id() == id; }))
        return;
    if (list.isEmpty())
        selectedRunId_.reset();
    else
        selectedRunId_ = list.first().id();
    refresh();
}

void ExecutionHistoryModel::reportProblem(const QString& problem)
{
    problem_ = problem;
    refresh();
}

bool ExecutionHistoryModel::hasRuns() const
{
    return !store_.runs().isEmpty();
}

int ExecutionHistoryModel::totalCount() const
{
    return int(store_.runs().size());
}

QList<AgentExecutionRun> ExecutionHistoryModel::runs() const
{
    QList<AgentExecutionRun> kept;
    for (const AgentExecutionRun& run : store_.runs())
        if (run.displayState() == filter_)
            kept.append(run);
    return kept;
}

QString ExecutionHistoryModel::tabTitle() const
{
    return L10n::string(title(filter_));
}

QVariantMap ExecutionHistoryModel::makeRow(const AgentExecutionRun& run, bool selected)
{
    const AgentExecutionRunState state = AgentExecutionRunState::of(run);
    const bool completed = state.displayState == AgentExecutionDisplayState::completed;
    return {{QStringLiteral("id"), run.id()},
            {QStringLiteral("headline"), VerificationCardText::verification(run).headline},
            {QStringLiteral("target"), toolName(run.target())},
            // The row's state is its tab's: a completed run with open items says "待处理" under
            // that tab, not "已完成".
            {QStringLiteral("status"), L10n::string(title(state.displayState))},
            {QStringLiteral("icon"), systemImage(state.displayState)},
            {QStringLiteral("color"), ExecutionResultModel::stateColor(state.displayState)},
            {QStringLiteral("updated"), rowTime(run.updatedAt)},
            {QStringLiteral("completed"), completed},
            // Nothing of a hand-off withdrawn before it was sent got done.
            {QStringLiteral("canMarkCompleted"), !completed && !state.withdrawn},
            {QStringLiteral("selected"), selected}};
}

void ExecutionHistoryModel::refresh()
{
    // One walk of the store: the tab counts and the runs of the selected tab.
    const QList<AgentExecutionRun>& all = store_.runs();
    std::array<int, std::size(allAgentExecutionDisplayStates)> counts{};
    QList<qsizetype> listed;
    QStringList ids;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const AgentExecutionDisplayState state = all.at(i).displayState();
        ++counts[size_t(state)];
        if (state == filter_) {
            listed.append(i);
            ids.append(all.at(i).id());
        }
    }
    tabIds_ = ids;

    QStringList tabKeys;
    QVariantList tabRows;
    for (AgentExecutionDisplayState state : allAgentExecutionDisplayStates) {
        tabKeys.append(toRaw(state));
        tabRows.append(QVariantMap{{QStringLiteral("raw"), toRaw(state)},
                                   {QStringLiteral("title"), L10n::string(title(state))},
                                   {QStringLiteral("count"), counts[size_t(state)]},
                                   {QStringLiteral("selected"), state == filter_}});
    }
    tabList_.setRows(tabKeys, tabRows);

    // A row is made again only when its run or its selection changed: a year of runs keeps its
    // rows (and their formatted times) while one run streams.
    if (cacheLanguage_ != int(VeskLanguage::current().value())) {
        rowCache_.clear();
        cacheLanguage_ = int(VeskLanguage::current().value());
    }
    const std::optional<QString> shown = selectedId();
    QHash<QString, CachedRow> kept;
    kept.reserve(listed.size());
    QVariantList rows;
    rows.reserve(listed.size());
    for (const qsizetype index : std::as_const(listed)) {
        const AgentExecutionRun& run = all.at(index);
        const RowSource source{run.status(), run.displayState(), run.updatedAt, run.events().size(), shown == run.id()};
        auto cached = rowCache_.constFind(run.id());
        CachedRow row = cached != rowCache_.cend() && cached->source == source ? *cached
                                                                                : CachedRow{source, makeRow(run, source.selected)};
        rows.append(row.row);
        kept.insert(run.id(), std::move(row));
    }
    rowCache_ = std::move(kept);
    rowList_.setRows(ids, rows);
    emit changed();
}

std::optional<QString> ExecutionHistoryModel::selectedId() const
{
    // The run the user is changing in its view stays shown until the list has followed it.
    if (holdRunId_ && store_.run(*holdRunId_))
        return holdRunId_;
    if (selectedRunId_ && tabIds_.contains(*selectedRunId_))
        return selectedRunId_;
    if (tabIds_.isEmpty())
        return std::nullopt;
    return tabIds_.first();
}

std::optional<AgentExecutionRun> ExecutionHistoryModel::selected() const
{
    const std::optional<QString> id = selectedId();
    return id ? store_.run(*id) : std::nullopt;
}

QVariantMap ExecutionHistoryModel::selectedRun() const
{
    const std::optional<AgentExecutionRun> run = selected();
    if (!run)
        return {};
    const std::optional<QUuid> conversation = run->veskSessionID ? uuidFromString(*run->veskSessionID) : std::nullopt;
    return {
        {QStringLiteral("id"), run->id()},
        {QStringLiteral("status"), L10n::string(displayName(run->status()))},
        {QStringLiteral("target"), toolName(run->target())},
        {QStringLiteral("created"), shownTime(run->createdAt())},
        {QStringLiteral("updated"), shownTime(run->updatedAt)},
        {QStringLiteral("terminal"), isTerminal(run->status())},
        {QStringLiteral("conversationId"), conversation && actions_.openConversation ? uuidString(*conversation) : QString()},
    };
}

QVariantMap ExecutionHistoryModel::auditRun() const
{
    if (auditRunId_.isEmpty())
        return {};
    const std::optional<AgentExecutionRun> run = store_.run(auditRunId_);
    if (!run)
        return {};
    return {
        {QStringLiteral("id"), run->id()},
        {QStringLiteral("target"), toolName(run->target())},
        {QStringLiteral("state"), toRaw(run->displayState())},
        {QStringLiteral("stateLabel"), title(run->displayState())},
        // The run's last change, not its creation: the audit shows the record as it now stands.
        {QStringLiteral("updated"), VeskLanguage::current().isEnglish()
                                        ? VeskDateFormatters::string(run->updatedAt, QStringLiteral("MMM d, yyyy HH:mm"),
                                                                     QLocale(QStringLiteral("en_US")))
                                        : VeskDateFormatters::string(run->updatedAt, QStringLiteral("yyyy年MM月dd日 HH:mm"))},
        {QStringLiteral("canCopy"), !run->executionPackage().renderedPrompt().trimmed().isEmpty()},
        {QStringLiteral("card"), card(*run)},
    };
}

void ExecutionHistoryModel::openAudit(const QString& id)
{
    if (!store_.run(id))
        return;
    auditRunId_ = id;
    refresh();
}

void ExecutionHistoryModel::closeAudit()
{
    auditRunId_.clear();
    refresh();
}

void ExecutionHistoryModel::copyAuditPrompt() const
{
    const std::optional<AgentExecutionRun> run = store_.run(auditRunId_);
    if (!run)
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(run->executionPackage().renderedPrompt());
}

void ExecutionHistoryModel::openConversation(const QString& id)
{
    const std::optional<AgentExecutionRun> run = store_.run(id);
    const std::optional<QUuid> conversation = run && run->veskSessionID ? uuidFromString(*run->veskSessionID) : std::nullopt;
    if (conversation && actions_.openConversation)
        actions_.openConversation(*conversation);
}

void ExecutionHistoryModel::selectTab(const QString& raw)
{
    const std::optional<AgentExecutionDisplayState> state = agentExecutionDisplayStateFromRaw(raw);
    if (!state)
        return;
    filter_ = *state;
    // A tab that lists runs also selects its first one.
    if (const QList<AgentExecutionRun> list = runs(); !list.isEmpty())
        selectedRunId_ = list.first().id();
    refresh();
}

void ExecutionHistoryModel::selectRun(const QString& id)
{
    selectedRunId_ = id;
    refresh();
}

void ExecutionHistoryModel::appear()
{
    const QList<AgentExecutionRun>& all = store_.runs();
    if (std::any_of(all.begin(), all.end(), [](const AgentExecutionRun& run) { return !isTerminal(run.status()); }))
        filter_ = AgentExecutionDisplayState::inProgress;
    else if (std::any_of(all.begin(), all.end(), [](const AgentExecutionRun& run) {
                 return run.displayState() == AgentExecutionDisplayState::needsAttention;
             }))
        filter_ = AgentExecutionDisplayState::needsAttention;
    // Otherwise the tab stays as it was ("待处理" on a first appearance).
    if (!selectedRunId_) {
        if (const QList<AgentExecutionRun> list = runs(); !list.isEmpty())
            selectedRunId_ = list.first().id();
        else if (!all.isEmpty())
            selectedRunId_ = all.first().id();
    }
    consumePendingFocus();
    refresh();
}

void ExecutionHistoryModel::consumePendingFocus()
{
    // Taking the request clears it before anything else, so each request is handled once.
    const std::optional<QString> id = actions_.takePendingFocus ? actions_.takePendingFocus() : std::nullopt;
    if (!id)
        return;
    if (const std::optional<AgentExecutionRun> run = store_.run(*id); run && run->displayState() != filter_)
        filter_ = run->displayState();
    selectedRunId_ = *id;
    refresh();
}

void ExecutionHistoryModel::requestDelete(const QString& id)
{
    pendingDeleteId_ = id;
    refresh();
}

void ExecutionHistoryModel::cancelDelete()
{
    pendingDeleteId_.clear();
    refresh();
}

void ExecutionHistoryModel::confirmDelete()
{
    const QString id = pendingDeleteId_;
    pendingDeleteId_.clear();
    if (!id.isEmpty() && store_.run(id)) {
        if (const std::optional<QString> reason = store_.remove(id)) {
            // The record is still there: say why and leave the selection on it.
            problem_ = L10n::format(QStringLiteral("删除失败：%@"), *reason);
            refresh();
            return;
        }
        if (selectedRunId_ == id) {
            selectedRunId_.reset();
            for (const AgentExecutionRun& run : runs())
                if (run.id() != id) {
                    selectedRunId_ = run.id();
                    break;
                }
        }
    }
    refresh();
}

void ExecutionHistoryModel::markCompleted(const QString& id)
{
    const std::optional<AgentExecutionRun> run = store_.run(id);
    if (!run)
        return;
    const QDateTime now = actions_.now ? actions_.now() : QDateTime::currentDateTimeUtc();
    const bool withdrawn = AgentExecutionRunState::of(*run).withdrawn;
    if (withdrawn || !store_.markCompleted(id, std::nullopt, now)) {
        // A withdrawn run was never offered for completion: an older write's failure is not its reason.
        problem_ = !withdrawn && store_.writeFailure()
            ? L10n::format(QStringLiteral("没有记下已完成：%@"), *store_.writeFailure())
            : L10n::format(QStringLiteral("「%@」的记录不能标记为已完成"), L10n::string(displayName(run->status())));
        refresh();
        return;
    }
    // The move was stored; the write of the user's confirmation after it may still have failed.
    if (store_.writeFailure())
        problem_ = L10n::format(QStringLiteral("已标记为完成，但没有记下你的确认：%@"), *store_.writeFailure());
    selectedRunId_.reset();
    for (const AgentExecutionRun& listed : runs())
        if (listed.id() != id) {
            selectedRunId_ = listed.id();
            break;
        }
    refresh();
}

void ExecutionHistoryModel::exportRuns()
{
    if (!actions_.chooseExportPath)
        return;
    const std::optional<QString> path = actions_.chooseExportPath(AgentExecutionStore::exportFileName);
    if (!path || path->isEmpty())
        return;
    try {
        AgentExecutionStore::exportRuns(runs(), *path);
    } catch (const std::exception& error) {
        // A failed export is said on the screen and logged, never dropped.
        const QString reason = QString::fromUtf8(error.what());
        logLine(kExecutionHistoryLogTag, QStringLiteral("export to %1 failed: %2").arg(*path, reason));
        problem_ = L10n::format(QStringLiteral("导出失败：%@"), reason);
        refresh();
    }
}

void ExecutionHistoryModel::setShown(bool shown)
{
    if (shown_ == shown)
        return;
    shown_ = shown;
    if (shown_)
        appear();
    else
        syncRunViews();
}

void ExecutionHistoryModel::pendingFocusChanged()
{
    if (shown_)
        consumePendingFocus();
}

void ExecutionHistoryModel::dismissProblem()
{
    problem_.clear();
    refresh();
}

} // namespace vesk
