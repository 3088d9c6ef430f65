#include "core/episodes/task_decomposition_evidence_formatter.h"

#include "core/base/text_units.h"

namespace vesk {

using text::u;

void TaskDecompositionEvidenceFormatter::append(const QString& label, const std::optional<QString>& value,
                                                QStringList& lines)
{
    if (!value)
        return;
    const QString trimmed = text::trimmed(*value);
    if (!trimmed.isEmpty())
        lines.append(label + u("：") + trimmed);
}

void TaskDecompositionEvidenceFormatter::appendList(const QString& label, const QStringList& values, QStringList& lines)
{
    QStringList kept;
    for (const QString& value : values) {
        const QString trimmed = text::trimmed(value);
        if (!trimmed.isEmpty())
            kept.append(trimmed);
    }
    if (!kept.isEmpty())
        lines.append(label + u("：") + kept.mid(0, maxListEntries).join(u("；")));
}

QString TaskDecompositionEvidenceFormatter::format(const TaskEpisodeContext& context,
                                                   const std::optional<QString>& sourceTask, qsizetype maxCharacters)
{
    QStringList lines;
    append(u("来源工作"), sourceTask, lines);
    append(u("项目"), context.project, lines);
    appendList(u("涉及人物"), context.people, lines);
    appendList(u("相关文档"), context.documents, lines);
    appendList(u("相关应用"), context.applications, lines);
    append(u("当前状态"), context.currentState, lines);
    appendList(u("目标线索"), context.goalClues, lines);
    appendList(u("已有证据"), context.evidenceExcerpts, lines);
    return text::graphemePrefix(lines.join(QLatin1Char('\n')), std::max<qsizetype>(0, maxCharacters));
}

} // namespace vesk
