#pragma once

#include "core/execution/agent_execution_run.h"
#include "core/execution/agent_tool_registry.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <concepts>
#include <optional>

namespace vesk {

// One tool's place in the suggested order for a task.
struct AgentToolRecommendation {
    AgentTarget target = AgentTarget::qoder;
    qint64 score = 0;       // may be negative
    QStringList reasons;    // user-facing Chinese, in the order they were earned
    qint64 sampleCount = 0; // tool-memory records that counted as relevant

    bool operator==(const AgentToolRecommendation&) const = default;
};

// A lesson about a tool learned from a reviewed run, as the recommender reads it (the tool memory
// lives above this area and comes in through this shape): the tool, the texts matched against the
// task, the user's verdict, who vouches for it and when it stops counting.
template <class Memory>
concept AgentToolMemoryLike = requires(const Memory& m) {
    { m.target } -> std::convertible_to<AgentTarget>;
    { m.summary } -> std::convertible_to<QString>;
    { m.path } -> std::convertible_to<QString>;
    { m.outcome } -> std::convertible_to<AgentExecutionReviewOutcome>;
    { m.authority == decltype(m.authority)::userConfirmed } -> std::convertible_to<bool>;
    { m.expiresAt } -> std::convertible_to<std::optional<QDateTime>>;
};

// Ranks the installed tools for a task from their declared capabilities, the user-confirmed
// lessons of past runs, an existing related session and whether the task reads as coding or office
// work. Pure and deterministic; any thread.
class AgentToolRecommender {
public:
    AgentToolRecommender() = delete;

    // One recommendation per entry of `available`, highest score first, equal scores by raw value.
    template <AgentToolMemoryLike Memory>
    static QList<AgentToolRecommendation> rank(const QString& query, const QList<AgentTarget>& available,
                                               const QList<Memory>& memories, const QSet<AgentTarget>& hasRelatedSession,
                                               const QDateTime& now)
    {
        const Query q = prepare(query);
        QList<AgentToolRecommendation> out;
        for (const AgentTarget target : available) {
            Evidence evidence;
            for (const Memory& memory : memories) {
                if (memory.target != target || (memory.expiresAt && !(*memory.expiresAt > now))
                    || !isRelevant(q, memory.summary, memory.path))
                    continue;
                ++evidence.relevant;
                const bool userConfirmed = memory.authority == decltype(memory.authority)::userConfirmed;
                if (userConfirmed && memory.outcome == AgentExecutionReviewOutcome::accepted)
                    ++evidence.successes;
                else if (userConfirmed && memory.outcome == AgentExecutionReviewOutcome::rejected)
                    ++evidence.failures;
            }
            out.append(score(target, evidence, q, hasRelatedSession.contains(target)));
        }
        sort(out);
        return out;
    }

private:
    struct Query {
        QStringList tokens;  // pieces of two or more letters, marks or numbers
        bool coding = false;
        bool office = false;
    };
    struct Evidence {
        qint64 relevant = 0;
        qint64 successes = 0;
        qint64 failures = 0;
    };

    static Query prepare(const QString& query);
    static bool isRelevant(const Query& query, const QString& summary, const QString& path);
    static AgentToolRecommendation score(AgentTarget target, const Evidence& evidence, const Query& query,
                                         bool hasRelatedSession);
    static void sort(QList<AgentToolRecommendation>& recommendations);
};

} // namespace vesk
