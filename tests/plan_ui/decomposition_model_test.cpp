#include "core/planning/task_decomposer.h"
#include "core/base/text_units.h"
#include "core/config/l10n.h"
#include "core/config/url_error.h"
#include "core/config/vesk_language.h"
#include "core/timeline/timeline_store.h"
#include "plan_ui/plan_ui_fixture.h"
#include "ui/plan/decomposition_model.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

#include <QCoro/QCoroSignal>

namespace vesk {
namespace {

using text::u;

SubTask sub(const char* id, SubTaskSource source, bool done)
{
    return SubTask{QString::fromUtf8(id), QString::fromUtf8(id), done, source, std::nullopt, std::nullopt};
}

SuggestedSubTask proposal(const QString& title)
{
    return SuggestedSubTask{title, title + QStringLiteral(" detail"), std::nullopt, true};
}

// `screenshots` of the frames have their screenshot on disk; all unless said.
TaskDecompositionContext context(qsizetype frames, TaskDecompositionContext::Source source, qsizetype screenshots = -1)
{
    TaskDecompositionContext made;
    made.text = QStringLiteral("screen");
    made.matchedFrameCount = frames;
    made.matchedScreenshotCount = screenshots < 0 ? frames : screenshots;
    made.source = source;
    made.searchQueries = {QStringLiteral("report")};
    return made;
}

// The decomposition over the plan screen's real editor and plan, with the sources faked: the
// model's answer (or failure) is set per test and held at a gate until the test opens it.
class DecompositionModelTest : public test::PlanUiFixture {
protected:
    void SetUp() override
    {
        PlanUiFixture::SetUp();
        gate.setSingleShot(true);
        DecompositionSources sources;
        sources.resolveKey = [this]() -> std::variant<ResolvedAPIKey, APIFailure> {
            if (keyFailure)
                return *keyFailure;
            return ResolvedAPIKey{QStringLiteral("sk-test"), APIKeyMode::userProvided};
        };
        sources.noteFailure = [this](const APIFailure& failure, APIKeyMode mode) {
            noted.append(mode);
            return failure;
        };
        sources.relevantHistory = [this](const QString& title, qint64 limit) {
            historyAsked.append({title, limit});
            return history;
        };
        sources.episode = [](const QString&) { return std::optional<TaskEpisode>(); };
        sources.profiles = [] { return QList<SoftwareCapabilityProfile>(); };
        sources.resolveContext = [this](TimelineItem, std::optional<TaskEpisode>) -> QCoro::Task<std::optional<TaskDecompositionContext>> {
            co_return std::optional<TaskDecompositionContext>(screen);
        };
        sources.installedTargets = [] { return QList<AgentTarget>{AgentTarget::qoder}; };
        sources.externalContext = [this](std::optional<TaskDecompositionContext>,
                                         QList<AgentTarget>) -> QCoro::Task<QList<ExternalToolWorkContext>> {
            co_return QList<ExternalToolWorkContext>(external);
        };
        sources.decompose = [this](TaskDecompositionRequest request, QString) -> QCoro::Task<QList<SuggestedSubTask>> {
            requests.append(request);
            auto opening = qCoro(&gate, &QTimer::timeout);
            co_await std::move(opening);
            if (failure)
                throw *failure;
            co_return QList<SuggestedSubTask>(answer);
        };
        decomposition = std::make_unique<DecompositionModel>(std::move(sources), model->editor(), &timeline());
    }
    void TearDown() override
    {
        decomposition.reset();
        PlanUiFixture::TearDown();
    }
    void release()
    {
        int ended = 0;
        const QMetaObject::Connection counting =
            QObject::connect(decomposition.get(), &DecompositionModel::finished, decomposition.get(), [&] { ++ended; });
        gate.start(0);
        const bool finished = test::spinUntil([&] { return ended > 0; });
        QObject::disconnect(counting);
        ASSERT_TRUE(finished);
    }
    TimelineItem withSteps(const QString& id)
    {
        TimelineItem made = item(id, at(0, 14));
        made.title = QStringLiteral("Write the report");
        made.subtasks = QList<SubTask>{sub("manual", SubTaskSource::manual, false), sub("openAI1", SubTaskSource::aiGenerated, false),
                                       sub("doneAI", SubTaskSource::aiGenerated, true), sub("openAI2", SubTaskSource::aiGenerated, false)};
        place(made);
        return made;
    }
    static QStringList titles(const QList<SubTask>& steps)
    {
        QStringList list;
        for (const SubTask& step : steps)
            list.append(step.title);
        return list;
    }

    QTimer gate;
    std::optional<APIFailure> keyFailure;
    std::optional<TaskDecomposeError> failure;
    QList<APIKeyMode> noted;
    QList<TaskSegment> history;
    QList<std::pair<QString, qint64>> historyAsked;
    std::optional<TaskDecompositionContext> screen;
    QList<ExternalToolWorkContext> external;
    QList<SuggestedSubTask> answer;
    QList<TaskDecompositionRequest> requests;
    std::unique_ptr<DecompositionModel> decomposition;
};

TEST_F(DecompositionModelTest, TheEditorsPreviewAddsTheTickedStepsInPlaceOfTheOpenAISteps)
{
    const TimelineItem stored = withSteps(QStringLiteral("a"));
    model->editor()->open(stored);
    model->editor()->setTitle(QStringLiteral("edited but not saved"));
    TaskSegment past;
    past.steps = {TaskStep{1, QStringLiteral(" open the draft "), 0, {}, {}}, TaskStep{2, QStringLiteral(" \n\t"), 0, {}, {}}};
    history = {past};
    screen = context(9, TaskDecompositionContext::Source::linkedTask);
    for (const char* title : {"one", "two", "three", "four", "five"})
        answer.append(proposal(QString::fromUtf8(title)));

    decomposition->startDecompose();
    decomposition->startDecompose(); // a second press while the first runs does nothing
    EXPECT_TRUE(decomposition->isDecomposing());
    release();
    ASSERT_EQ(requests.size(), 1);
    // The task as the user is writing it, not as it was saved.
    EXPECT_EQ(requests[0].title, QStringLiteral("edited but not saved"));
    EXPECT_EQ(requests[0].historicalSteps, QStringList{QStringLiteral(" open the draft ")});
    EXPECT_EQ(requests[0].screenshotContext, QStringLiteral("screen"));
    EXPECT_EQ(historyAsked, (QList<std::pair<QString, qint64>>{{QStringLiteral("edited but not saved"), 5}}));
    EXPECT_FALSE(decomposition->isDecomposing());
    EXPECT_TRUE(decomposition->showSheet());
    EXPECT_EQ(decomposition->contextSummary(), u("已结合 6 条来源截图"));
    EXPECT_EQ(decomposition->confirmTitle(), u("确认添加 5 项"));

    for (int i : {0, 2, 4})
        decomposition->toggleSuggestion(i);
    decomposition->setSuggestionTitle(3, QStringLiteral("four, renamed"));
    EXPECT_EQ(decomposition->selectedCount(), 2);
    decomposition->confirmSheet();
    EXPECT_FALSE(decomposition->showSheet());
    const QList<SubTask> steps = model->editor()->subtasks();
    EXPECT_EQ(titles(steps), (QStringList{QStringLiteral("manual"), QStringLiteral("doneAI"), QStringLiteral("two"),
                                          QStringLiteral("four, renamed")}));
    EXPECT_EQ(steps[2].source, SubTaskSource::aiGenerated);
    EXPECT_FALSE(steps[2].isDone);
    EXPECT_EQ(steps[2].description, QStringLiteral("two detail"));
    EXPECT_EQ(steps[2].id.size(), 36);
    // Nothing reaches the plan before the editor saves.
    EXPECT_EQ(titles(*timeline().storedItem(QStringLiteral("a"))->subtasks).size(), 4);

    // Cancelling a later preview leaves the working list as it was.
    decomposition->startDecompose();
    release();
    ASSERT_TRUE(decomposition->showSheet());
    decomposition->cancelSheet();
    EXPECT_EQ(model->editor()->subtasks(), steps);
}

// The preview belongs to the opening of the editor it was made in: closing the editor closes it,
// and a run that ends after the editor closed (or opened on another item) opens none and adds
// nothing there.
TEST_F(DecompositionModelTest, ThePreviewGoesWithItsEditor)
{
    answer = {proposal(QStringLiteral("one")), proposal(QStringLiteral("two"))};
    model->editor()->open(withSteps(QStringLiteral("a")));
    decomposition->startDecompose();
    release();
    ASSERT_TRUE(decomposition->showSheet());
    model->editor()->cancel();
    EXPECT_FALSE(decomposition->showSheet());

    for (const bool reopened : {false, true}) {
        SCOPED_TRACE(reopened ? "another item opened" : "closed");
        model->editor()->open(withSteps(QStringLiteral("a")));
        decomposition->startDecompose();
        model->editor()->cancel();
        if (reopened)
            model->editor()->open(withSteps(QStringLiteral("b")));
        release();
        EXPECT_FALSE(decomposition->showSheet());
        EXPECT_FALSE(decomposition->isDecomposing());
        EXPECT_TRUE(decomposition->contextSummary().isEmpty());
        if (reopened) {
            EXPECT_EQ(model->editor()->subtasks(), *withSteps(QStringLiteral("b")).subtasks);
        }
        model->editor()->cancel();
    }
}

TEST_F(DecompositionModelTest, EditorFailuresShowInTheErrorLine)
{
    model->editor()->open(withSteps(QStringLiteral("a")));
    answer = {proposal(QStringLiteral("one"))};
    decomposition->startDecompose();
    release();
    decomposition->cancelSheet();
    ASSERT_EQ(decomposition->contextSummary(), u("未找到关联截图，仅根据任务说明生成"));

    // No key: the key's message at once, no run, the older summary stays.
    keyFailure = APIFailure(APIFailure::Kind::noKey, u("请先配置 API Key"), QStringLiteral("no key"));
    decomposition->startDecompose();
    EXPECT_FALSE(decomposition->isDecomposing());
    EXPECT_EQ(decomposition->decomposeError(), u("请先配置 API Key"));
    EXPECT_EQ(decomposition->contextSummary(), u("未找到关联截图，仅根据任务说明生成"));
    EXPECT_EQ(requests.size(), 1);
    keyFailure.reset();

    // The model fails: its failure is noted with the key's mode and shown; the old proposals stay.
    failure = TaskDecomposeError::requestFailed(QStringLiteral("status=500"));
    decomposition->startDecompose();
    release();
    EXPECT_EQ(noted, QList<APIKeyMode>{APIKeyMode::userProvided});
    EXPECT_FALSE(decomposition->decomposeError().isEmpty());
    EXPECT_TRUE(decomposition->contextSummary().isEmpty());
    EXPECT_EQ(decomposition->suggestions().size(), 1);

    // A refused key says so and where to put it right, as every model call does.
    failure = TaskDecomposeError::requestFailed(
        QStringLiteral("status=401, body={\"error\":{\"message\":\"Incorrect API key provided.\"}}"));
    decomposition->startDecompose();
    release();
    EXPECT_EQ(decomposition->decomposeError(),
              APIFailure::fromHTTP(401, QStringLiteral("Incorrect API key provided.")).userMessage());
    failure.reset();

    // An empty answer: the sheet stays closed and says what to do.
    answer.clear();
    decomposition->startDecompose();
    release();
    EXPECT_FALSE(decomposition->showSheet());
    EXPECT_EQ(decomposition->decomposeError(), u("未生成可用子任务，请补充任务描述后重试"));
    EXPECT_TRUE(decomposition->suggestions().isEmpty());

    // Another item opened in the editor does not show this item's failure.
    model->editor()->cancel();
    model->editor()->open(withSteps(QStringLiteral("b")));
    EXPECT_TRUE(decomposition->decomposeError().isEmpty());
}

TEST_F(DecompositionModelTest, TheTaskCardStoresTheStepsOrShowsItsBanner)
{
    withSteps(QStringLiteral("a"));
    place(item(QStringLiteral("b"), at(0, 15)));
    screen = context(2, TaskDecompositionContext::Source::sameDayScreenActivity);
    external = {ExternalToolWorkContext{}};
    answer = {proposal(QStringLiteral("x")), proposal(QStringLiteral("y"))};
    decomposition->decomposeItem(QStringLiteral("a"));
    EXPECT_EQ(decomposition->decomposingItemId(), QStringLiteral("a"));
    decomposition->decomposeItem(QStringLiteral("b")); // one at a time
    // Leaving the plan screen frees the button; the run in flight still lands.
    model->setDecomposition(decomposition.get());
    model->disappear();
    EXPECT_TRUE(decomposition->decomposingItemId().isEmpty());
    release();
    EXPECT_EQ(requests.size(), 1);
    EXPECT_TRUE(decomposition->decomposingItemId().isEmpty());
    EXPECT_EQ(titles(*timeline().storedItem(QStringLiteral("a"))->subtasks),
              (QStringList{QStringLiteral("manual"), QStringLiteral("doneAI"), QStringLiteral("x"), QStringLiteral("y")}));
    EXPECT_EQ(decomposition->noticeItemId(), QStringLiteral("a"));
    EXPECT_EQ(decomposition->noticeText(), u("已结合当天截图和 1 个工具上下文生成 2 个子项"));
    // It stays until the next breakdown starts: editing the sub-steps, or another item, keeps it.
    place(item(QStringLiteral("c"), at(0, 16)));
    model->editor()->open(*timeline().storedItem(QStringLiteral("a")));
    model->editor()->removeSubTask(timeline().storedItem(QStringLiteral("a"))->subtasks->last().id);
    ASSERT_TRUE(model->editor()->save());
    timeline().toggleSubTask(QStringLiteral("a"), timeline().storedItem(QStringLiteral("a"))->subtasks->first().id);
    EXPECT_EQ(decomposition->noticeItemId(), QStringLiteral("a"));
    EXPECT_EQ(decomposition->noticeText(), u("已结合当天截图和 1 个工具上下文生成 2 个子项"));

    // An empty answer on b: a retriable banner whose detail names the frames; a's notice is gone.
    screen.reset();
    answer.clear();
    decomposition->decomposeItem(QStringLiteral("b"));
    EXPECT_TRUE(decomposition->noticeText().isEmpty());
    release();
    EXPECT_EQ(decomposition->failureItemId(), QStringLiteral("b"));
    EXPECT_EQ(decomposition->failureMessage(), u("AI 没能结合录屏上下文拆出可执行步骤，请补充任务说明后重试。"));
    EXPECT_TRUE(decomposition->failureIsRetriable());
    decomposition->copyFailureDetail();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("TaskDecomposer returned no steps; matchedFrames=0"));
    EXPECT_FALSE(timeline().storedItem(QStringLiteral("b"))->subtasks.has_value()
                 && !timeline().storedItem(QStringLiteral("b"))->subtasks->isEmpty());

    // A key failure is not retriable; starting on another item removes b's banner at once.
    keyFailure = APIFailure(APIFailure::Kind::noKey, u("请先配置 API Key"), QStringLiteral("no key"));
    decomposition->decomposeItem(QStringLiteral("a"));
    EXPECT_EQ(decomposition->failureItemId(), QStringLiteral("a"));
    EXPECT_FALSE(decomposition->failureIsRetriable());
    EXPECT_TRUE(decomposition->decomposingItemId().isEmpty());
    decomposition->closeFailure();
    EXPECT_TRUE(decomposition->failureItemId().isEmpty());
}

TEST_F(DecompositionModelTest, TheBannerSaysWhatFailedInTheWindowsLanguage)
{
    place(item(QStringLiteral("a"), at(0, 14)));
    const std::exception_ptr refused = std::make_exception_ptr(URLError(URLError::cannotConnectToHost, QStringLiteral("Connection refused")));
    const struct {
        TaskDecomposeError error;
        const char* message; // the key of the sentence the banner shows
        bool retriable;
    } cases[] = {
        {TaskDecomposeError::requestFailed(QStringLiteral("Connection refused"), refused),
         "连不上服务器。如果你在公司网络或开着代理，请先关掉再试。", true},
        {TaskDecomposeError::parseError(QStringLiteral("无法读取 choices[0].message.content")), "AI 返回的内容无法解析，请重试一次。", true},
        {TaskDecomposeError::requestFailed(QStringLiteral("无效 HTTP 响应")), "AI 拆解请求没有成功，请稍后重试。", true},
    };
    for (const VeskLanguage::Value language : VeskLanguage::allCases) {
        VeskLanguage::setCurrent(language);
        for (const auto& c : cases) {
            failure = c.error;
            decomposition->decomposeItem(QStringLiteral("a"));
            release();
            EXPECT_EQ(decomposition->failureMessage(), L10n::string(u(c.message)));
            // Not the decomposer's own wording, and in English no Chinese at all.
            EXPECT_FALSE(decomposition->failureMessage().contains(c.error.description())) << decomposition->failureMessage().toStdString();
            if (language == VeskLanguage::en) {
                const QString shown = decomposition->failureMessage();
                EXPECT_FALSE(std::any_of(shown.begin(), shown.end(), [](QChar ch) { return ch.unicode() >= 0x3000; }))
                    << shown.toStdString();
            }
            EXPECT_EQ(decomposition->failureIsRetriable(), c.retriable);
            // The decomposer's own words stay in the copied detail.
            decomposition->copyFailureDetail();
            EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(c.error.message().left(8)))
                << QGuiApplication::clipboard()->text().toStdString();
        }
    }
}

TEST(DecompositionLinesTest, TheContextLinesFollowTheMatchedFrames)
{
    using Source = TaskDecompositionContext::Source;
    const struct {
        std::optional<TaskDecompositionContext> context;
        qsizetype external;
        qsizetype steps;
        const char* summary;
        const char* notice;
    } cases[] = {
        {std::nullopt, 2, 3, "未找到关联截图，仅根据任务说明生成", "未找到关联截图，已根据任务说明生成 3 个子项"},
        {context(0, Source::linkedTask), 0, 1, "未找到关联截图，仅根据任务说明生成", "未找到关联截图，已根据任务说明生成 1 个子项"},
        {context(9, Source::linkedTask), 1, 4, "已结合 6 条来源截图", "已结合 6 条来源截图生成 4 个子项"},
        {context(3, Source::recentScreenActivity), 1, 4, "已结合 3 条来源截图", "已结合 3 条来源截图生成 4 个子项"},
        {context(4, Source::sameDayScreenActivity), 0, 5, "已结合当天截图和 0 个工具上下文", "已结合当天截图和 0 个工具上下文生成 5 个子项"},
        // Text-only capture keeps no screenshot: the lines speak of the recording, not of screenshots.
        {context(5, Source::linkedTask, 0), 0, 2, "已结合 5 条录制记录", "已结合 5 条录制记录生成 2 个子项"},
        {context(4, Source::sameDayScreenActivity, 0), 1, 3, "已结合当天的录制记录和 1 个工具上下文",
         "已结合当天的录制记录和 1 个工具上下文生成 3 个子项"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecompositionModel::summaryLine(c.context, c.external), u(c.summary));
        EXPECT_EQ(DecompositionModel::noticeLine(c.context, c.external, c.steps), u(c.notice));
    }
}

} // namespace
} // namespace vesk
