#include "core/analysis/period_synthesis.h"

#include "core/base/log.h"
#include "core/identity/action_text_rules.h"

#include <exception>

namespace vesk {

namespace {

const QString kPeriodSynthesisTag = QStringLiteral("PendingAction");

PendingActionGenerator::SynthesisResult heuristic(const QList<FrameAnalysis>& frames, const QList<TaskSegment>& tasks)
{
    PendingActionGenerator::SynthesisResult result;
    result.actions = PendingActionGenerator::generate(frames, tasks, ActionSuggestionTextRules());
    return result;
}

} // namespace

QString PeriodSynthesis::promptText(const QList<PendingActionGenerator::StreamSegmentInput>& segments)
{
    QStringList pieces;
    for (const PendingActionGenerator::StreamSegmentInput& segment : segments) {
        const QString summary = PendingActionGenerator::buildTaskSummariesText(segment.frameAnalyses, segment.tasks);
        if (!summary.isEmpty())
            pieces << QStringLiteral("【时段 ") + segment.label + QStringLiteral("】\n") + summary;
    }
    if (pieces.isEmpty())
        return {};
    QString text;
    if (segments.size() >= 2)
        text = QStringLiteral("以下是同一个连续工作时段内的 ") + QString::number(segments.size())
               + QStringLiteral(" 段录制（按时间顺序），请当成一件连贯的工作整体理解，而不是孤立看待每一段：\n\n");
    return text + pieces.join(QStringLiteral("\n\n———（同一时段的下一段录制）———\n\n"));
}

QCoro::Task<PendingActionGenerator::SynthesisResult> PeriodSynthesis::run(Input input)
{
    QList<FrameAnalysis> frames;
    QList<TaskSegment> tasks;
    for (const PendingActionGenerator::StreamSegmentInput& segment : input.segments) {
        frames << segment.frameAnalyses;
        tasks << segment.tasks;
    }
    const QString prompt = promptText(input.segments);
    if (prompt.isEmpty() || !input.client)
        co_return heuristic(frames, tasks);
    std::exception_ptr failure;
    try {
        const VLMClient::SessionSynthesis synthesis =
            co_await input.client->synthesizeSession(prompt, input.identity, input.focusGoal, input.rejectedExamples,
                                                     input.acceptedExamples, input.knowledgeContext);
        logLine(kPeriodSynthesisTag, QStringLiteral("时段级综合完成（%1 段，目标锚点 %2，反例 %3 条，正例 %4 条）: %5 条建议")
                          .arg(input.segments.size())
                          .arg(input.focusGoal ? QStringLiteral("有") : QStringLiteral("无"))
                          .arg(input.rejectedExamples.size())
                          .arg(input.acceptedExamples.size())
                          .arg(synthesis.suggestions.size()));
        co_return PendingActionGenerator::buildSynthesisResult(synthesis, frames, tasks, input.projectID,
                                                               input.relationshipMemory.get(), ActionSuggestionTextRules());
    } catch (const std::exception& error) {
        logLine(kPeriodSynthesisTag, QStringLiteral("时段级综合失败: %1，降级启发式").arg(QString::fromUtf8(error.what())));
        failure = std::current_exception();
    } catch (...) {
        logLine(kPeriodSynthesisTag, QStringLiteral("时段级综合失败: 未知错误，降级启发式"));
        failure = std::current_exception();
    }
    PendingActionGenerator::SynthesisResult result = heuristic(frames, tasks);
    // The caller tells a recording the model could not read from one with nothing to read.
    if (!APIFailure::isCancellation(failure))
        result.modelFailure = APIFailure::from(failure);
    co_return result;
}

} // namespace vesk
