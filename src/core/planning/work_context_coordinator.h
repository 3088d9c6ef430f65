#pragma once

#include "core/planning/agent_session_context_reader.h"
#include "core/planning/task_decomposition_context_resolver.h"

#include <QCoro/QCoroTask>
#include <QThreadPool>

#include <memory>
#include <optional>

namespace vesk {

// What one installed agent tool already holds about a task: its earlier sessions, at most three.
struct ExternalToolWorkContext {
    AgentTarget target = AgentTarget::qoder;
    QList<AgentSessionRecollection> recollections;

    bool operator==(const ExternalToolWorkContext&) const = default;

    // The tool, its role and each session that was not a hand-off from this program (title,
    // opening, evidence, latest progress), one fact a line; empty when no such session is left.
    QString text() const;
};

// Finds the earlier sessions of the installed agent tools about a task and renders them for the
// decomposer's prompt.
namespace WorkContextCoordinator {

inline constexpr qsizetype recollectionsAsked = 6;
inline constexpr qsizetype recollectionsKept = 3;

// What the tool does, as the prompt tells the model.
QString roleText(AgentTarget target);

// Blocking: for each target in order, the first three sessions the reader finds for the context's
// search phrases that this program did not start; tools with none are left out. Nothing is read
// when there is no context or it has no phrases.
QList<ExternalToolWorkContext> search(const AgentSessionContextReader& reader,
                                      const std::optional<TaskDecompositionContext>& screenshotContext,
                                      const QList<AgentTarget>& installedTargets);
// search() on a thread of `pool`, awaited; the reader is kept alive until the search ends.
QCoro::Task<QList<ExternalToolWorkContext>> externalContext(QThreadPool& pool,
                                                            std::shared_ptr<const AgentSessionContextReader> reader,
                                                            std::optional<TaskDecompositionContext> screenshotContext,
                                                            QList<AgentTarget> installedTargets);

// The non-empty texts joined by an empty line, cut to `maxCharacters` user-perceived characters
// without an ellipsis; nothing when no context has anything to say.
std::optional<QString> promptText(const QList<ExternalToolWorkContext>& contexts, qsizetype maxCharacters);

} // namespace WorkContextCoordinator

} // namespace vesk
