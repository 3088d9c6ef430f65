#include "ui/session_detail/report_model.h"

#include "core/analysis/analysis_manager.h"
#include "core/base/background.h"
#include "core/base/clock.h"
#include "core/base/json.h"
#include "core/config/l10n.h"
#include "core/config/vesk_date_formatters.h"
#include "core/segmentation/app_colors.h"
#include "core/sessions/session_store.h"
#include "core/theme/vesk_palette.h"
#include "core/timeline/timeline_store.h"
#include "ui/session_detail/report_snapshot.h"

#include <QPointer>
#include <QThreadPool>

#include <algorithm>

namespace vesk {

using namespace std::chrono_literals;

namespace {

const QString reportLogTag = QStringLiteral("SessionReport");

QString typeSymbol(ActionType type)
{
    switch (type) {
    case ActionType::communication:
        return QStringLiteral("bubble.left.and.bubble.right.fill");
    case ActionType::documentation:
        return QStringLiteral("doc.text.fill");
    case ActionType::action:
        return QStringLiteral("checkmark.square.fill");
    case ActionType::attention:
        return QStringLiteral("bell.badge.fill");
    case ActionType::meeting:
        return QStringLiteral("person.2.fill");
    }
    return {};
}

// The palette field a pending suggestion's type icon is drawn in.
QString typeColor(ActionType type)
{
    switch (type) {
    case ActionType::communication:
        return QStringLiteral("warning");
    case ActionType::documentation:
        return QStringLiteral("accent");
    case ActionType::action:
        return QStringLiteral("success");
    case ActionType::attention:
        return QStringLiteral("danger");
    case ActionType::meeting:
        return QStringLiteral("analysis");
    }
    return {};
}

QString tierColor(ReportSections::ConfidenceTier tier)
{
    switch (tier) {
    case ReportSections::ConfidenceTier::high:
        return QStringLiteral("success");
    case ReportSections::ConfidenceTier::medium:
        return QStringLiteral("warning");
    case ReportSections::ConfidenceTier::low:
        break;
    }
    return QStringLiteral("textMuted");
}

bool hasText(const std::optional<QString>& text)
{
    return text && !text->trimmed().isEmpty();
}

} // namespace

ReportModel::ReportModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , deps_(std::move(dependencies))
{
    SessionStore* store = deps_.sessions;
    for (auto signal : {&SessionStore::sessionsChanged, &SessionStore::selectedSessionIdChanged,
                        &SessionStore::taskGroupsChanged, &SessionStore::currentPendingActionsChanged,
                        &SessionStore::livePendingActionsBySessionChanged, &SessionStore::todayDecisionsChanged})
        connect(store, signal, this, &ReportModel::scheduleRebuild);
    connect(store, &SessionStore::analysisSnapshotChanged, this, [this](const QString& sessionId) {
        if (sessionId == deps_.sessions->selectedSessionIdText())
            scheduleRebuild();
    });
    // The stored verdict and the rows that look their plan item up.
    connect(store, &SessionStore::currentFeedbackChanged, this, &ReportModel::changed);
    connect(deps_.timeline, &TimelineStore::daysChanged, this, &ReportModel::scheduleRebuild);
    connect(store, &SessionStore::selectedSessionIdChanged, this, [this] {
        // Another recording: the draft was about the one before.
        draftVerdict_.reset();
        draftIssues_.clear();
        draftComment_.clear();
        verdictError_.clear();
        emit draftChanged();
    });
    connect(deps_.analysis, &AnalysisManager::statusChanged, this, &ReportModel::exportChanged);
    rebuild();
}

ReportModel::~ReportModel()
{
    stop_.request_stop();
}

void ReportModel::scheduleRebuild()
{
    if (rebuildPending_)
        return;
    rebuildPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (rebuildPending_)
                rebuild();
        },
        Qt::QueuedConnection);
}

void ReportModel::rebuild()
{
    rebuildPending_ = false;
    // What the view shows, to tell whether this rebuild changed any of it.
    const auto shown = [this] {
        return std::make_tuple(aiFailureMessage_, suggestionsShown_, narrative_, coreGoal_, pendingCount_,
                               suggestions_.size(), suggestionLines_, summaryText_, metrics_, slices_, timelineRows_,
                               l3_, hasReportData_);
    };
    const auto before = shown();
    const auto session = deps_.sessions->selectedSession();
    const auto snapshot = session ? deps_.sessions->analysisSnapshot(session->sessionId) : std::nullopt;

    aiFailureMessage_ = snapshot && snapshot->aiCompleted == false ? snapshot->aiFailureMessage.value_or(QString()) : QString();
    // The inbox may have settled a suggestion since the recording was analysed (from Pending, or
    // through a card that absorbed it when duplicates were tidied): the report says what it says.
    const PendingStateAuthority::Facts facts = deps_.sessions->inboxFacts();
    suggestions_ = snapshot ? ReportSections::withInboxStates(snapshot->pendingActions,
                                                              deps_.sessions->visiblePendingActions(), facts)
                            : QList<PendingAction>();
    narrative_ = snapshot ? snapshot->narrative : std::nullopt;
    coreGoal_ = snapshot && hasText(snapshot->coreGoal) ? *snapshot->coreGoal : QString();
    suggestionsShown_ = narrative_.has_value() || !suggestions_.isEmpty();
    pendingCount_ = int(std::count_if(suggestions_.begin(), suggestions_.end(),
                                      [](const PendingAction& a) { return a.status == ActionStatus::pending; }));
    suggestionLines_.clear();
    const auto lines = ReportSections::suggestionLines(ReportSections::visibleSuggestions(suggestions_, showAll_),
                                                       deps_.sessions->taskGroups(), collapsedGroups_);
    for (const ReportSections::SuggestionLine& line : lines) {
        if (line.isGroupHeader) {
            suggestionLines_.append(QVariantMap{{QStringLiteral("header"), true},
                                                {QStringLiteral("id"), line.group.id},
                                                {QStringLiteral("title"), line.group.title},
                                                {QStringLiteral("collapsed"), line.collapsed},
                                                {QStringLiteral("memberCount"), qint64(line.groupMemberCount)}});
        } else {
            suggestionLines_.append(rowFields(line.action, facts.canonical));
        }
    }

    const QList<AppUsageItem> usage =
        snapshot ? ReportSections::appUsage(snapshot->appUsage, AppColors::shared()) : QList<AppUsageItem>();
    const qint64 taskCount = snapshot ? snapshot->tasks.size() : 0;
    const QString duration = session ? session->formattedDuration(deps_.clock->now()) : QString();
    const qint64 frames = session ? session->frameCount : 0;
    summaryText_ = ReportSections::summaryText(duration, frames, taskCount, usage.size());
    const auto metric = [](const QString& value, const QString& label, const QString& color) {
        return QVariantMap{{QStringLiteral("value"), value}, {QStringLiteral("label"), label}, {QStringLiteral("color"), color}};
    };
    metrics_ = {metric(QString::number(frames), L10n::string(QStringLiteral("帧")), QStringLiteral("accent")),
                metric(duration, L10n::string(QStringLiteral("时长")), QStringLiteral("success")),
                metric(QString::number(taskCount), L10n::string(QStringLiteral("任务")), QStringLiteral("analysis")),
                metric(QString::number(usage.size()), L10n::string(QStringLiteral("应用")), QStringLiteral("warning"))};

    sliceData_ = ReportSections::chartSlices(usage);
    double top = 1;
    for (const auto& slice : sliceData_)
        top = std::max(top, slice.percentage);
    slices_.clear();
    for (const auto& slice : sliceData_) {
        slices_.append(QVariantMap{{QStringLiteral("appName"), slice.appName},
                                   {QStringLiteral("percentText"), ReportSections::percentText(slice.percentage)},
                                   {QStringLiteral("share"), slice.percentage / top},
                                   {QStringLiteral("color"), slice.isOther ? VeskTheme::palette().textMuted : slice.color}});
    }

    timeline_ = snapshot ? ReportSections::sortedTimeline(SessionStore::makeTimelineEntries(
                               snapshot->frameAnalyses, snapshot->tasks, session, AppColors::shared()))
                         : QList<TimelineEntry>();
    timelineRows_.clear();
    for (const TimelineEntry& entry : timeline_) {
        timelineRows_.append(QVariantMap{
            {QStringLiteral("taskName"), entry.taskName.isEmpty() ? L10n::string(QStringLiteral("未命名任务")) : entry.taskName},
            {QStringLiteral("startText"), VeskDateFormatters::string(entry.startTime.toLocalTime(), QStringLiteral("HH:mm"))},
            {QStringLiteral("detail"),
             entry.appName + QStringLiteral(" · ") +
                 ReportSections::timelineDuration(double(entry.startTime.msecsTo(entry.endTime)) / 1000.0)},
            {QStringLiteral("color"), entry.color}});
    }
    l3_ = snapshot ? ReportSections::l3Samples(snapshot->frameAnalyses) : ReportSections::L3Samples();
    hasReportData_ = !usage.isEmpty() || !timeline_.isEmpty();
    if (shown() != before)
        emit changed();
}

QVariantMap ReportModel::rowFields(const PendingAction& action,
                                   const std::function<QString(const QString&)>& canonical) const
{
    const bool added = addedId_ == action.id;
    const bool resolved = action.status != ActionStatus::pending;
    QString trailing = QStringLiteral("pending");
    if (added)
        trailing = QStringLiteral("added");
    else if (action.status == ActionStatus::skipped)
        trailing = QStringLiteral("skipped");
    else if (action.status == ActionStatus::done)
        // The plan item may carry the id of the card that absorbed this suggestion.
        trailing = deps_.timeline->workItem(action.id) || deps_.timeline->workItem(canonical(action.id))
            ? QStringLiteral("inPlan")
            : QStringLiteral("completed");
    const double confidence = double(action.confidence);
    const auto percent = ReportSections::truncatedPercent(confidence);
    return QVariantMap{
        {QStringLiteral("header"), false},
        {QStringLiteral("id"), action.id},
        {QStringLiteral("title"), action.title},
        {QStringLiteral("symbol"), typeSymbol(action.actionType)},
        {QStringLiteral("symbolColor"), resolved ? QStringLiteral("textMuted") : typeColor(action.actionType)},
        {QStringLiteral("resolved"), resolved},
        {QStringLiteral("done"), action.status == ActionStatus::done},
        {QStringLiteral("detail"), hasText(action.detail) ? *action.detail : QString()},
        {QStringLiteral("deliverable"), hasText(action.deliverable) ? *action.deliverable : QString()},
        {QStringLiteral("isMeeting"), action.actionType == ActionType::meeting},
        {QStringLiteral("confidenceText"), percent ? L10n::format(QStringLiteral("可信度 %lld%%"), *percent)
                                                   : L10n::format(QStringLiteral("可信度 %@"), QStringLiteral("—"))},
        {QStringLiteral("confidenceColor"), tierColor(ReportSections::confidenceTier(confidence))},
        {QStringLiteral("source"), action.sourceTaskName && !action.sourceTaskName->isEmpty()
                                       ? L10n::format(QStringLiteral("来源: %@"), *action.sourceTaskName)
                                       : QString()},
        {QStringLiteral("trailing"), trailing},
    };
}

// --- Suggestions ---

void ReportModel::toggleShowAll()
{
    showAll_ = !showAll_;
    rebuild();
}

void ReportModel::toggleGroup(const QString& groupId)
{
    if (!collapsedGroups_.remove(groupId))
        collapsedGroups_.insert(groupId);
    rebuild();
}

void ReportModel::setRowNotice(const QString& notice)
{
    if (notice == rowNotice_)
        return;
    rowNotice_ = notice;
    emit changed();
}

namespace {

// Whether the store now lists the suggestion with `status`.
bool storeShows(const SessionStore& store, const QString& id, ActionStatus status)
{
    const QList<PendingAction> visible = store.visiblePendingActions();
    return std::any_of(visible.begin(), visible.end(),
                       [&](const PendingAction& a) { return a.id == id && a.status == status; });
}

} // namespace

std::optional<PendingAction> ReportModel::inboxCard(const QString& suggestionId) const
{
    return ReportSections::inboxCard(suggestionId, deps_.sessions->visiblePendingActions(),
                                     deps_.sessions->inboxFacts());
}

bool ReportModel::addToPlan(const QString& suggestionId)
{
    const auto found = std::find_if(suggestions_.begin(), suggestions_.end(),
                                    [&](const PendingAction& a) { return a.id == suggestionId; });
    if (found == suggestions_.end() || found->status != ActionStatus::pending)
        return false;
    const PendingAction action = *found;
    const QList<TimelineStore::SuggestedItemOutcome> outcomes =
        deps_.timeline->addSuggestedItems({ReportSections::adoptionRequest(action, deps_.clock->now())});
    if (outcomes.isEmpty() || outcomes.constFirst().kind == TimelineStore::SuggestedItemOutcome::Kind::dayOutOfWindow) {
        setRowNotice(L10n::string(QStringLiteral("今天不在日程可安排的范围内，未能加入。")));
        return false;
    }
    const bool created = outcomes.constFirst().kind == TimelineStore::SuggestedItemOutcome::Kind::created;
    // The inbox's card is the one settled, so every report of the same suggestion shows it done.
    // Adding writes no decision: the plan item is the record of it.
    const std::optional<PendingAction> card = inboxCard(action.id);
    if (card)
        deps_.sessions->updatePendingActionStatus(card->id, ActionStatus::done, std::nullopt);
    if (created && (!card || !storeShows(*deps_.sessions, card->id, ActionStatus::done))) {
        setRowNotice(L10n::string(QStringLiteral("已加入今日日程，但这条建议的状态未能更新。")));
        rebuild();
        return true;
    }
    setRowNotice({});
    addedId_ = action.id;
    rebuild();
    startDetached(
        [](QPointer<ReportModel> self, Clock* clock, std::stop_token stop) -> QCoro::Task<void> {
            co_await clock->sleep(2s, stop);
            if (!self)
                co_return;
            // Whatever was added last goes back to its plain state.
            self->addedId_.reset();
            self->rebuild();
        }(this, deps_.clock, stop_.get_token()),
        reportLogTag);
    return true;
}

void ReportModel::complete(const QString& suggestionId)
{
    const std::optional<PendingAction> card = inboxCard(suggestionId);
    if (card && deps_.sessions->markSuggestionCompleted(card->id, QStringLiteral("user"), QStringLiteral("user")))
        setRowNotice({});
    else
        setRowNotice(L10n::string(QStringLiteral("这条建议已不在待办列表中，未能更新。")));
    rebuild();
}

void ReportModel::skip(const QString& suggestionId)
{
    const std::optional<PendingAction> card = inboxCard(suggestionId);
    if (card)
        deps_.sessions->updatePendingActionStatus(card->id, ActionStatus::skipped, std::nullopt);
    if (card && storeShows(*deps_.sessions, card->id, ActionStatus::skipped))
        setRowNotice({});
    else
        setRowNotice(L10n::string(QStringLiteral("这条建议已不在待办列表中，未能更新。")));
    rebuild();
}

void ReportModel::toggleDistribution()
{
    distributionExpanded_ = !distributionExpanded_;
    emit changed();
}

// --- L3 verdict ---

QString ReportModel::storedVerdict() const
{
    const auto stored = deps_.sessions->feedback(FrameFeedback::wholeSessionFrameIndex);
    if (!stored)
        return {};
    return stored->isCorrect ? QStringLiteral("correct") : QStringLiteral("wrong");
}

int ReportModel::draftVerdict() const
{
    return draftVerdict_ ? (*draftVerdict_ ? 1 : 2) : 0;
}

QStringList ReportModel::draftIssues() const
{
    QStringList raw;
    for (const FeedbackIssue issue : allFeedbackIssues()) {
        if (draftIssues_.contains(toRaw(issue)))
            raw.append(toRaw(issue));
    }
    return raw;
}

void ReportModel::setDraftComment(const QString& comment)
{
    if (comment == draftComment_)
        return;
    draftComment_ = comment;
    emit draftChanged();
}

bool ReportModel::canSubmitVerdict() const
{
    if (!draftVerdict_)
        return false;
    return *draftVerdict_ || !draftIssues_.isEmpty() || !draftComment_.trimmed().isEmpty();
}

void ReportModel::chooseVerdict(bool accurate)
{
    draftVerdict_ = accurate;
    if (accurate)
        draftIssues_.clear();
    emit draftChanged();
}

void ReportModel::toggleIssue(const QString& rawIssue)
{
    if (!feedbackIssueFromRaw(rawIssue))
        return;
    if (!draftIssues_.remove(rawIssue))
        draftIssues_.insert(rawIssue);
    emit draftChanged();
}

bool ReportModel::submitVerdict()
{
    if (!canSubmitVerdict())
        return false;
    QList<FeedbackIssue> issues;
    if (!*draftVerdict_) {
        for (const QString& raw : draftIssues())
            issues.append(*feedbackIssueFromRaw(raw));
    }
    const QString comment = draftComment_.trimmed();
    const bool stored = deps_.sessions->submitFeedback(FrameFeedback::wholeSessionFrameIndex, *draftVerdict_, issues,
                                                       comment.isEmpty() ? std::nullopt : std::optional<QString>(comment));
    verdictError_ = stored ? QString() : L10n::string(QStringLiteral("反馈未能保存，请重试。"));
    emit draftChanged();
    emit changed();
    return stored;
}

void ReportModel::syncDraft()
{
    if (draftVerdict_ || !draftIssues_.isEmpty() || !draftComment_.isEmpty())
        return;
    const auto stored = deps_.sessions->feedback(FrameFeedback::wholeSessionFrameIndex);
    if (!stored)
        return;
    draftVerdict_ = stored->isCorrect;
    for (const FeedbackIssue issue : stored->issues)
        draftIssues_.insert(toRaw(issue));
    draftComment_ = stored->comment.value_or(QString());
    emit draftChanged();
}

// --- Export ---

bool ReportModel::exportEnabled() const
{
    const auto session = deps_.sessions->selectedSession();
    const AnalysisManager& engine = *deps_.analysis;
    return !(session && engine.isAnalyzing() && engine.analyzingSessionId() == session->sessionId);
}

void ReportModel::setExportStatus(std::optional<QString> text, bool isError)
{
    exportStatusText_ = std::move(text);
    exportStatusIsError_ = isError;
    emit exportChanged();
}

void ReportModel::scheduleExportStatusClear()
{
    const quint64 generation = ++exportClearGeneration_;
    startDetached(
        [](QPointer<ReportModel> self, Clock* clock, std::stop_token stop, quint64 generation,
           std::optional<QString> text) -> QCoro::Task<void> {
            co_await clock->sleep(3s, stop);
            // A later success started its own wait; a later message is not this one's to clear.
            if (!self || self->exportClearGeneration_ != generation || self->exportStatusText_ != text)
                co_return;
            self->setExportStatus(std::nullopt, self->exportStatusIsError_);
        }(this, deps_.clock, stop_.get_token(), generation, exportStatusText_),
        reportLogTag);
}

void ReportModel::exportPdf()
{
    const auto session = deps_.sessions->selectedSession();
    if (!session || !deps_.chooseExportPath)
        return;
    const auto path = deps_.chooseExportPath(QStringLiteral("Vesk_Report_") + session->sessionId + QStringLiteral(".pdf"));
    if (!path || path->isEmpty())
        return;
    exportPdfTo(*path);
}

void ReportModel::exportPdfTo(const QString& path)
{
    setExportStatus(L10n::string(QStringLiteral("正在导出 PDF...")), false);
    startDetached(
        [](QPointer<ReportModel> self, QImage image, QString path) -> QCoro::Task<void> {
            auto render = [image] { return reportPdf(image); };
            const std::optional<QByteArray> pdf = co_await runInPool(*QThreadPool::globalInstance(), std::move(render));
            if (!pdf) {
                if (self)
                    self->setExportStatus(L10n::string(QStringLiteral("导出失败：无法生成 PDF 数据")), true);
                co_return;
            }
            // Through the one writer that checks every write: a full disk must fail here, not
            // commit an empty file in place of the user's earlier export.
            QString error;
            const bool written = JsonFile::writeBytes(path, *pdf, &error, JsonFile::Folders::usersOwn);
            if (!written)
                logLine(reportLogTag, QStringLiteral("PDF not written to %1: %2").arg(path, error));
            // The tab may be gone by now; the file is written all the same.
            if (!self)
                co_return;
            if (!written) {
                self->setExportStatus(L10n::format(QStringLiteral("导出失败：%@"), error), true);
                co_return;
            }
            self->setExportStatus(L10n::string(QStringLiteral("已导出 PDF ✓")), false);
            self->scheduleExportStatusClear();
        }(this, renderSnapshot(), path),
        reportLogTag);
}

void ReportModel::copyImage()
{
    const std::optional<QByteArray> png = reportPng(renderSnapshot());
    if (!png || !deps_.copyData) {
        setExportStatus(L10n::string(QStringLiteral("复制失败：无法生成 PNG 数据")), true);
        return;
    }
    deps_.copyData(QStringLiteral("image/png"), *png);
    setExportStatus(L10n::string(QStringLiteral("报告图片已复制到剪贴板 ✓")), false);
    scheduleExportStatusClear();
}

QImage ReportModel::renderSnapshot() const
{
    const auto session = deps_.sessions->selectedSession();
    const VeskPalette& palette = VeskTheme::palette();
    ReportSnapshotContent content;
    content.title = L10n::string(QStringLiteral("Vesk 分析报告"));
    if (session) {
        content.subtitle = L10n::format(QStringLiteral("%@ · %@"),
                                        VeskDateFormatters::string(session->startTime.toLocalTime(), QStringLiteral("MM/dd HH:mm")),
                                        session->formattedDuration(deps_.clock->now()));
    }
    content.hasData = hasReportData_;
    content.emptyTitle = L10n::string(session && session->hasAnalysis ? QStringLiteral("暂无可展示报告数据")
                                                                      : QStringLiteral("此录制尚未分析"));
    content.summary = summaryText_;
    for (const QVariant& value : metrics_) {
        const QVariantMap m = value.toMap();
        const QString color = m.value(QStringLiteral("color")).toString();
        const QColor tint = color == QStringLiteral("accent")    ? palette.accent
                            : color == QStringLiteral("success") ? palette.success
                            : color == QStringLiteral("analysis") ? palette.analysis
                                                                  : palette.warning;
        content.metrics.append({m.value(QStringLiteral("value")).toString(), m.value(QStringLiteral("label")).toString(), tint});
    }
    content.distributionTitle = L10n::string(QStringLiteral("应用分布"));
    content.distributionExpanded = distributionExpanded_;
    for (const QVariant& value : slices_) {
        const QVariantMap m = value.toMap();
        content.slices.append({m.value(QStringLiteral("appName")).toString(), m.value(QStringLiteral("percentText")).toString(),
                               m.value(QStringLiteral("share")).toDouble(), m.value(QStringLiteral("color")).value<QColor>()});
    }
    content.timelineTitle = L10n::string(QStringLiteral("任务时间线"));
    for (const QVariant& value : timelineRows_) {
        const QVariantMap m = value.toMap();
        content.timeline.append({m.value(QStringLiteral("taskName")).toString(), m.value(QStringLiteral("startText")).toString(),
                                 m.value(QStringLiteral("detail")).toString(), m.value(QStringLiteral("color")).value<QColor>()});
    }
    if (!l3_.isEmpty()) {
        content.insightsTitle = L10n::string(QStringLiteral("意图与关联洞察"));
        content.insights = {{L10n::string(QStringLiteral("阶段目标")), QStringLiteral("target"), l3_.goals},
                            {L10n::string(QStringLiteral("关键前后关联")), QStringLiteral("link"), l3_.links},
                            {L10n::string(QStringLiteral("主要证据")), QStringLiteral("text.quote"), l3_.evidence}};
        if (l3_.confidenceReason)
            content.confidenceLine = L10n::format(QStringLiteral("置信说明：%@"), *l3_.confidenceReason);
    }
    return renderReportSnapshot(content, palette);
}

} // namespace vesk
