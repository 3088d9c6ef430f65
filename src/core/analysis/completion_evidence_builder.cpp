#include "core/analysis/completion_evidence_builder.h"

#include <QHash>

namespace vesk {

namespace {

CompletionEvidence evidenceOf(const FrameAnalysis& frame, const QString& text, const QString& source,
                              const QString& reference)
{
    CompletionEvidence evidence;
    evidence.text = text;
    evidence.at = frame.timestamp;
    evidence.appName = frame.analysis.actualAppName.value_or(frame.appName);
    evidence.state = toRaw(frame.effectiveState().value_or(FrameState::activeWork));
    evidence.confidence = frame.analysis.confidence;
    evidence.source = source;
    evidence.reference = reference;
    return evidence;
}

} // namespace

QList<CompletionEvidence> CompletionEvidenceBuilder::completionEvidence(const QList<FrameAnalysis>& frameAnalyses,
                                                                        const QList<TaskSegment>& tasks)
{
    QHash<qint64, const FrameAnalysis*> byIndex;
    for (const FrameAnalysis& frame : frameAnalyses)
        if (!byIndex.contains(frame.frameIndex))
            byIndex.insert(frame.frameIndex, &frame);

    QList<CompletionEvidence> items;
    for (const FrameAnalysis& frame : frameAnalyses) {
        const QString reference = QStringLiteral("frame:") + QString::number(frame.frameIndex);
        if (!frame.analysis.currentStep.isEmpty())
            items << evidenceOf(frame, frame.analysis.currentStep, QStringLiteral("currentStep"), reference);
        if (!frame.analysis.reasoning.isEmpty())
            items << evidenceOf(frame, frame.analysis.reasoning, QStringLiteral("reasoning"), reference);
        if (!frame.windowTitle.isEmpty())
            items << evidenceOf(frame, frame.windowTitle, QStringLiteral("windowTitle"), reference);
    }
    for (const TaskSegment& task : tasks) {
        for (const TaskStep& step : task.steps) {
            const auto found = byIndex.constFind(step.frameIndex);
            if (found == byIndex.cend())
                continue;
            items << evidenceOf(**found, step.description, QStringLiteral("step"),
                                QStringLiteral("step:") + task.taskId + QLatin1Char(':') + QString::number(step.stepIndex));
        }
    }
    if (items.size() > maxItems)
        items.remove(0, items.size() - maxItems);
    return items;
}

} // namespace vesk
