#pragma once

#include "core/episodes/task_episode.h"

#include <QString>

#include <optional>

namespace vesk {

// What task memory knows about a plan item, as labelled Chinese lines for the decomposition
// prompt: the source work, the project, people, documents, applications, the current state, goal
// clues and evidence (lists show their first eight non-blank entries, joined by "；"), cut to a
// number of user-perceived characters. Pure; any thread.
class TaskDecompositionEvidenceFormatter {
public:
    TaskDecompositionEvidenceFormatter() = delete;

    static constexpr qsizetype maxListEntries = 8;

    // Blank values give no line; a limit of 0 or below gives the empty text.
    static QString format(const TaskEpisodeContext& context, const std::optional<QString>& sourceTask,
                          qsizetype maxCharacters);

private:
    static void append(const QString& label, const std::optional<QString>& value, QStringList& lines);
    static void appendList(const QString& label, const QStringList& values, QStringList& lines);
};

} // namespace vesk
