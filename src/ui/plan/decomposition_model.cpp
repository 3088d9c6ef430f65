#include "ui/plan/decomposition_model.h"

#include "core/base/background.h"
#include "core/base/json.h"
#include "core/base/uuid.h"
#include "core/config/l10n.h"
#include "core/episodes/software_knowledge_query.h"
#include "core/timeline/timeline_store.h"
#include "ui/plan/plan_item_editor_model.h"

#include <QClipboard>
#include <QRegularExpression>
#include <QGuiApplication>

#include <algorithm>
#include <exception>

namespace vesk {

namespace {

const QString decompositionLogTag = QStringLiteral("DecompositionModel");

bool isBlank(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

qsizetype matchedFrames(const std::optional<TaskDecompositionContext>& context)
{
    return context ? context->matchedFrameCount : 0;
}

// Recorded moments without a screenshot on disk (text-only capture) are no screenshots to speak of.
bool withScreenshots(const std::optional<TaskDecompositionContext>& context)
{
    return context && context->matchedScreenshotCount > 0;
}

// A failed breakdown as the user is told it, in the window's language: the transport's own
// failure when there was one (a refused connection says what to check, like every model call),
// the model's refusal ("status=<code>, body=<text>") as the HTTP failure it is, an unreadable
// answer as one. The decomposer's own wording stays in the detail that "复制详情" copies.
APIFailure breakdownFailure(std::exception_ptr error)
{
    using Kind = APIFailure::Kind;
    try {
        std::rethrow_exception(error);
    } catch (const TaskDecomposeError& failure) {
        switch (failure.kind()) {
        case TaskDecomposeError::Case::requestFailed: {
            if (failure.cause())
                return APIFailure::from(failure.cause());
            static const QRegularExpression refused(QStringLiteral("^status=(\\d+), body=(.*)$"),
                                                    QRegularExpression::DotMatchesEverythingOption);
            if (const QRegularExpressionMatch m = refused.match(failure.message()); m.hasMatch())
                return APIFailure::fromHTTP(m.captured(1).toInt(), m.captured(2));
            return APIFailure(Kind(Kind::network), L10n::string(QStringLiteral("AI 拆解请求没有成功，请稍后重试。")),
                              failure.description());
        }
        case TaskDecomposeError::Case::parseError:
            return APIFailure(Kind(Kind::badResponse), L10n::string(QStringLiteral("AI 返回的内容无法解析，请重试一次。")),
                              failure.description());
        case TaskDecomposeError::Case::apiKeyMissing:
            return APIFailure::noKey();
        }
    } catch (const DecodeError& failure) {
        return APIFailure(Kind(Kind::badResponse), L10n::string(QStringLiteral("AI 返回的内容无法解析，请重试一次。")),
                          QStringLiteral("DecodeError: ") + QString::fromUtf8(failure.what()));
    } catch (...) {
    }
    return APIFailure::from(error);
}

} // namespace

DecompositionModel::DecompositionModel(DecompositionSources sources, PlanItemEditorModel* editor, TimelineStore* timeline,
                                       QObject* parent)
    : QObject(parent)
    , sources_(std::move(sources))
    , editor_(editor)
    , timeline_(timeline)
{
    // The preview, the error and the context lines belong to the editor they were made in: the
    // preview closes with it, and another item opened in the editor starts without the lines.
    if (editor_) {
        connect(editor_, &PlanItemEditorModel::openChanged, this, [this] {
            ++editorSession_;
            const bool lines = !isDecomposing_ && !(decomposeError_.isEmpty() && contextSummary_.isEmpty());
            if (!showSheet_ && !lines)
                return;
            showSheet_ = false;
            if (lines) {
                decomposeError_.clear();
                contextSummary_.clear();
            }
            emit editorStateChanged();
        });
    }
}

QStringList DecompositionModel::historicalSteps(const QList<TaskSegment>& segments)
{
    QStringList steps;
    for (const TaskSegment& segment : segments)
        for (const TaskStep& step : segment.steps)
            if (!isBlank(step.description))
                steps.append(step.description);
    return steps;
}

QCoro::Task<DecompositionOutcome> DecompositionModel::run(DecompositionSources sources, TimelineItem item, QString apiKey)
{
    TaskDecompositionRequest request;
    request.title = item.title;
    request.detail = item.detail;
    request.deliverable = item.deliverable;
    request.historicalSteps = historicalSteps(sources.relevantHistory(item.title, historyLimit));
    std::optional<TaskEpisode> episode = sources.episode(item.id);
    const QList<SoftwareCapabilityProfile> profiles = sources.profiles();

    DecompositionOutcome outcome;
    // Each task named first: g++ 12 mishandles temporaries inside a co_await expression.
    auto resolving = sources.resolveContext(item, std::move(episode));
    outcome.context = co_await std::move(resolving);
    const QStringList queries = outcome.context ? outcome.context->searchQueries : QStringList{item.title};
    request.softwareKnowledgeContext = SoftwareKnowledgeQuery::context(profiles, queries.join(QLatin1Char(' ')),
                                                                       contextCharacters);

    auto searching = sources.externalContext(outcome.context, sources.installedTargets());
    const QList<ExternalToolWorkContext> external = co_await std::move(searching);
    outcome.externalContextCount = external.size();
    request.externalToolContext = WorkContextCoordinator::promptText(external, contextCharacters);
    if (outcome.context)
        request.screenshotContext = outcome.context->text;

    auto asking = sources.decompose(std::move(request), std::move(apiKey));
    outcome.steps = co_await std::move(asking);
    co_return outcome;
}

QString DecompositionModel::summaryLine(const std::optional<TaskDecompositionContext>& context, qsizetype externalCount)
{
    const qsizetype frames = matchedFrames(context);
    if (frames < 1)
        return P(QStringLiteral("未找到关联截图，仅根据任务说明生成"),
                 QStringLiteral("No related screenshots found; drafted from the task description alone"));
    const bool screenshots = withScreenshots(context);
    if (context->source == TaskDecompositionContext::Source::sameDayScreenActivity)
        return (screenshots ? P(QStringLiteral("已结合当天截图和 %1 个工具上下文"),
                                QStringLiteral("Drafted from today's screenshots and %1 tool contexts"))
                            : P(QStringLiteral("已结合当天的录制记录和 %1 个工具上下文"),
                                QStringLiteral("Drafted from today's recording and %1 tool contexts")))
            .arg(externalCount);
    return (screenshots ? P(QStringLiteral("已结合 %1 条来源截图"), QStringLiteral("Drafted from %1 source screenshots"))
                        : P(QStringLiteral("已结合 %1 条录制记录"), QStringLiteral("Drafted from %1 recorded moments")))
        .arg(std::min(frames, shownFramesCap));
}

QString DecompositionModel::noticeLine(const std::optional<TaskDecompositionContext>& context, qsizetype externalCount,
                                       qsizetype stepCount)
{
    const qsizetype frames = matchedFrames(context);
    if (frames < 1)
        return P(QStringLiteral("未找到关联截图，已根据任务说明生成 %1 个子项"),
                 QStringLiteral("No related screenshots found; %1 sub-steps drafted from the task description"))
            .arg(stepCount);
    const bool screenshots = withScreenshots(context);
    if (context->source == TaskDecompositionContext::Source::sameDayScreenActivity)
        return (screenshots ? P(QStringLiteral("已结合当天截图和 %1 个工具上下文生成 %2 个子项"),
                                QStringLiteral("%2 sub-steps drafted from today's screenshots and %1 tool contexts"))
                            : P(QStringLiteral("已结合当天的录制记录和 %1 个工具上下文生成 %2 个子项"),
                                QStringLiteral("%2 sub-steps drafted from today's recording and %1 tool contexts")))
            .arg(externalCount)
            .arg(stepCount);
    return (screenshots ? P(QStringLiteral("已结合 %1 条来源截图生成 %2 个子项"),
                            QStringLiteral("%2 sub-steps drafted from %1 source screenshots"))
                        : P(QStringLiteral("已结合 %1 条录制记录生成 %2 个子项"),
                            QStringLiteral("%2 sub-steps drafted from %1 recorded moments")))
        .arg(std::min(frames, shownFramesCap))
        .arg(stepCount);
}

QList<SubTask> DecompositionModel::subTasks(const QList<SuggestedSubTask>& proposals)
{
    QList<SubTask> steps;
    for (const SuggestedSubTask& proposal : proposals)
        steps.append(SubTask{newUUIDString(), proposal.title, false, SubTaskSource::aiGenerated, proposal.description,
                             proposal.action});
    return steps;
}

QList<SubTask> DecompositionModel::replacingOpenAISteps(const QList<SubTask>& current, const QList<SubTask>& added)
{
    QList<SubTask> result;
    for (const SubTask& step : current)
        if (step.source != SubTaskSource::aiGenerated || step.isDone)
            result.append(step);
    result.append(added);
    return result;
}

// --- Editor and preview sheet ---

QVariantList DecompositionModel::suggestionRows() const
{
    QVariantList rows;
    for (const SuggestedSubTask& proposal : suggestions_)
        rows.append(QVariantMap{{QStringLiteral("title"), proposal.title},
                                {QStringLiteral("description"), proposal.description.value_or(QString())},
                                {QStringLiteral("isSelected"), proposal.isSelected}});
    return rows;
}

void DecompositionModel::publishSuggestions()
{
    // Keyed by place: a proposal is renamed or ticked where it stands, never moved.
    QStringList keys;
    for (qsizetype i = 0; i < suggestions_.size(); ++i)
        keys.append(QString::number(i));
    suggestionList_.setRows(keys, suggestionRows());
    emit suggestionsChanged();
}

int DecompositionModel::selectedCount() const
{
    return int(std::count_if(suggestions_.begin(), suggestions_.end(), [](const SuggestedSubTask& s) { return s.isSelected; }));
}

QString DecompositionModel::confirmTitle() const
{
    return P(QStringLiteral("确认添加 %1 项"), QStringLiteral("Add %1")).arg(selectedCount());
}

void DecompositionModel::startDecompose()
{
    if (isDecomposing_ || !editor_ || !editor_->item())
        return;
    const std::variant<ResolvedAPIKey, APIFailure> key = sources_.resolveKey();
    if (const auto* failure = std::get_if<APIFailure>(&key)) {
        decomposeError_ = failure->userMessage();
        emit editorStateChanged();
        return;
    }
    isDecomposing_ = true;
    decomposeError_.clear();
    contextSummary_.clear();
    emit editorStateChanged();
    startDetached(runEditor(*editor_->itemAsTyped(), std::get<ResolvedAPIKey>(key)), decompositionLogTag);
}

QCoro::Task<void> DecompositionModel::runEditor(TimelineItem item, ResolvedAPIKey key)
{
    const QPointer<DecompositionModel> self(this);
    const quint64 session = editorSession_;
    DecompositionOutcome outcome;
    std::exception_ptr error;
    try {
        auto running = run(sources_, std::move(item), key.key);
        outcome = co_await std::move(running);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    isDecomposing_ = false;
    if (session != editorSession_) {
        // The editor it was started in has closed: what came back goes with it, and no preview
        // opens over an editor that is not there (or over another item's).
        if (error)
            sources_.noteFailure(breakdownFailure(error), key.mode);
    } else if (error) {
        const APIFailure failure = sources_.noteFailure(breakdownFailure(error), key.mode);
        decomposeError_ = failure.userMessage();
    } else {
        suggestions_ = outcome.steps;
        contextSummary_ = summaryLine(outcome.context, outcome.externalContextCount);
        if (suggestions_.isEmpty())
            decomposeError_ = P(QStringLiteral("未生成可用子任务，请补充任务描述后重试"),
                                QStringLiteral("No usable sub-steps came back. Add to the task's description and try again."));
        else
            showSheet_ = true;
        publishSuggestions();
    }
    emit editorStateChanged();
    emit finished();
}

void DecompositionModel::toggleSuggestion(int index)
{
    if (index < 0 || index >= suggestions_.size())
        return;
    suggestions_[index].isSelected = !suggestions_[index].isSelected;
    publishSuggestions();
}

void DecompositionModel::setSuggestionTitle(int index, const QString& title)
{
    if (index < 0 || index >= suggestions_.size() || suggestions_[index].title == title)
        return;
    suggestions_[index].title = title;
    publishSuggestions();
}

void DecompositionModel::cancelSheet()
{
    if (!showSheet_)
        return;
    showSheet_ = false;
    emit editorStateChanged();
}

void DecompositionModel::confirmSheet()
{
    if (!showSheet_)
        return;
    QList<SuggestedSubTask> chosen;
    std::copy_if(suggestions_.begin(), suggestions_.end(), std::back_inserter(chosen),
                 [](const SuggestedSubTask& s) { return s.isSelected; });
    if (editor_)
        editor_->setSubtasks(replacingOpenAISteps(editor_->subtasks(), subTasks(chosen)));
    showSheet_ = false;
    emit editorStateChanged();
}

// --- Task card ---

void DecompositionModel::decomposeItem(const QString& itemId)
{
    if (decomposingItemId_)
        return;
    const std::optional<TimelineItem> item = timeline_ ? timeline_->workItem(itemId) : std::nullopt;
    if (!item)
        return;
    decomposingItemId_ = itemId;
    failure_.reset();
    failureItemId_.clear();
    notice_.reset();
    const std::variant<ResolvedAPIKey, APIFailure> key = sources_.resolveKey();
    if (const auto* failure = std::get_if<APIFailure>(&key)) {
        failure_ = *failure;
        failureItemId_ = itemId;
        decomposingItemId_.reset();
        emit cardStateChanged();
        return;
    }
    emit cardStateChanged();
    startDetached(runCard(*item, std::get<ResolvedAPIKey>(key)), decompositionLogTag);
}

QCoro::Task<void> DecompositionModel::runCard(TimelineItem item, ResolvedAPIKey key)
{
    const QPointer<DecompositionModel> self(this);
    const QString itemId = item.id;
    DecompositionOutcome outcome;
    std::exception_ptr error;
    try {
        auto running = run(sources_, std::move(item), key.key);
        outcome = co_await std::move(running);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    if (error) {
        failure_ = sources_.noteFailure(breakdownFailure(error), key.mode);
        failureItemId_ = itemId;
    } else if (outcome.steps.isEmpty()) {
        failure_ = APIFailure(APIFailure::Kind(APIFailure::Kind::badResponse),
                              P(QStringLiteral("AI 没能结合录屏上下文拆出可执行步骤，请补充任务说明后重试。"),
                                QStringLiteral("The AI could not break this task into steps from the recorded context. "
                                               "Add to the task's description and try again.")),
                              QStringLiteral("TaskDecomposer returned no steps; matchedFrames=")
                                  + QString::number(matchedFrames(outcome.context)));
        failureItemId_ = itemId;
    } else if (timeline_) {
        timeline_->replacePendingAISubTasks(itemId, subTasks(outcome.steps));
        notice_ = std::pair{itemId, noticeLine(outcome.context, outcome.externalContextCount, outcome.steps.size())};
    }
    decomposingItemId_.reset();
    emit cardStateChanged();
    emit finished();
}

void DecompositionModel::copyFailureDetail() const
{
    if (!failure_)
        return;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(failure_->detail());
    }
}

void DecompositionModel::closeFailure()
{
    if (!failure_)
        return;
    failure_.reset();
    failureItemId_.clear();
    emit cardStateChanged();
}

void DecompositionModel::forgetRunningItem()
{
    if (!decomposingItemId_)
        return;
    decomposingItemId_.reset();
    emit cardStateChanged();
}

} // namespace vesk
