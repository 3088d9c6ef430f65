#include "core/segmentation/pending_action_generator.h"

#include "core/base/text_units.h"

#include <algorithm>

namespace vesk {

namespace {

// The frames whose index lies within the task's range, in frame order.
QList<const FrameAnalysis*> framesOf(const QList<FrameAnalysis>& frameAnalyses, const TaskSegment& task)
{
    QList<const FrameAnalysis*> frames;
    for (const auto& frame : frameAnalyses) {
        if (frame.frameIndex >= task.startFrameIndex && frame.frameIndex <= task.endFrameIndex)
            frames.append(&frame);
    }
    std::stable_sort(frames.begin(), frames.end(),
                     [](const FrameAnalysis* a, const FrameAnalysis* b) { return a->frameIndex < b->frameIndex; });
    return frames;
}

void appendDistinct(QStringList& list, const QString& value)
{
    if (!value.isEmpty() && !list.contains(value))
        list.append(value);
}

} // namespace

QStringList PendingActionGenerator::extractContacts(const QList<FrameAnalysis>& frameAnalyses,
                                                    const TaskSegment& task)
{
    QStringList names;
    for (const FrameAnalysis* frame : framesOf(frameAnalyses, task)) {
        if (!frame->analysis.contacts)
            continue;
        for (const auto& contact : *frame->analysis.contacts) {
            if (!text::isBlank(contact) && !names.contains(contact))
                names.append(contact);
        }
    }
    return names;
}

QString PendingActionGenerator::buildTaskSummariesText(const QList<FrameAnalysis>& frameAnalyses,
                                                       const QList<TaskSegment>& tasks)
{
    if (tasks.isEmpty())
        return {};

    QStringList parts;
    parts.append(QStringLiteral("本次录制共 %1 个任务片段：\n").arg(tasks.size()));
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        const TaskSegment& task = tasks[i];
        const auto frames = framesOf(frameAnalyses, task);

        FrameState state = FrameState::activeWork;
        if (!frames.isEmpty()) {
            if (const auto own = frames.first()->effectiveState())
                state = *own;
        }
        QString entry = QString::number(i + 1) + QStringLiteral(". 【") + label(state) + QStringLiteral("】")
            + task.taskName;

        QStringList apps;
        for (const auto& step : task.steps)
            appendDistinct(apps, step.appName);
        if (!apps.isEmpty())
            entry += QStringLiteral("（使用 ") + apps.join(QStringLiteral("、")) + QStringLiteral("）");

        const QStringList contacts = extractContacts(frameAnalyses, task);
        if (!contacts.isEmpty())
            entry += QStringLiteral("，涉及联系人：") + contacts.join(QStringLiteral("、"));

        entry += QStringLiteral("\n   描述：") + task.description;

        QStringList intents;
        for (const FrameAnalysis* frame : frames) {
            if (frame->agentInsight)
                appendDistinct(intents, frame->agentInsight->intent);
        }
        if (!intents.isEmpty())
            entry += QStringLiteral("\n   意图：") + intents.join(QStringLiteral("；"));

        QStringList keySteps;
        for (qsizetype s = std::max<qsizetype>(0, task.steps.size() - 3); s < task.steps.size(); ++s) {
            const QString& description = task.steps[s].description;
            if (!description.isEmpty() && text::graphemeCount(description) >= 5
                && !description.startsWith(QLatin1Char('{')))
                keySteps.append(description);
        }
        if (!keySteps.isEmpty())
            entry += QStringLiteral("\n   关键步骤：") + keySteps.join(QStringLiteral(" → "));

        parts.append(entry);
    }
    return parts.join(QLatin1Char('\n'));
}

} // namespace vesk
