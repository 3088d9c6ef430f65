#include "core/analysis/local_frame_analysis.h"

#include "core/base/text_units.h"
#include "core/config/l10n.h"
#include "core/vision/work_category_classifier.h"

namespace vesk {

const QString LocalFrameAnalysis::lowQualityReasoning = QStringLiteral("VLM结果低质量，回退结构化解析");
const QString LocalFrameAnalysis::failedCallReasoning = QStringLiteral("VLM调用失败，回退结构化解析");
const QString LocalFrameAnalysis::titleParseReasoning = QStringLiteral("基于窗口标题结构化解析");
const QString LocalFrameAnalysis::sceneTagReasoningPrefix = QStringLiteral("Pre-VLM 场景标签：");
const QString LocalFrameAnalysis::appFallbackReasoning = QStringLiteral("VLM失败或返回未知，使用应用兜底");

bool LocalFrameAnalysis::standsOnModelAnswer(const VLMAnalysis& analysis)
{
    const QString& reasoning = analysis.reasoning;
    return reasoning != failedCallReasoning && reasoning != titleParseReasoning && reasoning != appFallbackReasoning
           && !reasoning.startsWith(sceneTagReasoningPrefix);
}

bool LocalFrameAnalysis::isUnknownTaskName(const QString& taskName)
{
    const QString name = text::trimmed(taskName);
    return name.isEmpty() || name.contains(QStringLiteral("未知"));
}

QString LocalFrameAnalysis::shortText(const QString& value, int max)
{
    if (value.isEmpty() || text::graphemeCount(value) <= max)
        return value;
    return text::graphemePrefix(value, max) + QStringLiteral("...");
}

VLMAnalysis LocalFrameAnalysis::makeAnalysis(const ParsedContext& parse, const QString& reasoning)
{
    VLMAnalysis analysis;
    analysis.currentStep = parse.currentStep;
    analysis.taskName = parse.taskName;
    analysis.confidence = parse.confidence;
    analysis.reasoning = reasoning;
    analysis.stateType = frameStateFromRaw(parse.stateType).value_or(FrameState::activeWork);
    analysis.topic = parse.topic;
    analysis.contacts = QStringList();
    return analysis;
}

VLMAnalysis LocalFrameAnalysis::makeAppFallbackAnalysis(const QString& appName, const QString& windowTitle,
                                                        const std::optional<VLMAnalysis>& base)
{
    QString app = text::trimmed(appName);
    if (app.isEmpty())
        app = L10n::string(QStringLiteral("当前应用"));
    const QString title = shortText(text::trimmed(windowTitle), 24);
    const QString builtStep = title.isEmpty() ? L10n::format(QStringLiteral("在 %@ 中操作"), app)
                                              : L10n::format(QStringLiteral("在 %@ 中操作: %@"), app, title);
    const QString& fixedReasoning = appFallbackReasoning;

    VLMAnalysis analysis;
    analysis.taskName = L10n::format(QStringLiteral("使用 %@"), app);
    if (!base) {
        analysis.currentStep = builtStep;
        analysis.confidence = 55;
        analysis.reasoning = fixedReasoning;
        analysis.stateType = FrameState::activeWork;
        analysis.topic = QStringLiteral("其他");
        analysis.contacts = QStringList();
        return analysis;
    }
    analysis.currentStep = text::isBlank(base->currentStep) ? builtStep : base->currentStep;
    analysis.confidence = std::max<qint64>(base->confidence, 55);
    analysis.predictedNextStep = base->predictedNextStep;
    analysis.reasoning = text::isBlank(base->reasoning) ? fixedReasoning : base->reasoning + QStringLiteral("（应用兜底）");
    analysis.isTaskSwitch = base->isTaskSwitch;
    analysis.stateType = base->stateType.value_or(FrameState::activeWork);
    analysis.topic = base->topic.value_or(QStringLiteral("其他"));
    analysis.contacts = base->contacts.value_or(QStringList());
    return analysis;
}

std::optional<FrameState> LocalFrameAnalysis::detectPreVLMState(const CaptureFrame& frame)
{
    const QString& app = frame.accessibility.appName;
    const WorkCategoryClassifier::SceneTag tag = WorkCategoryClassifier::sceneTag(app);
    if (tag.defaultStateType == FrameState::systemIdle)
        return FrameState::systemIdle;
    if (tag.isLowValue)
        return tag.defaultStateType;
    if (!app.isEmpty() && app != QLatin1String("Unknown"))
        return std::nullopt;
    if (frame.accessibility.visibleElements.isEmpty() && frame.inputEvents.isEmpty())
        return FrameState::systemIdle;
    return std::nullopt;
}

} // namespace vesk
