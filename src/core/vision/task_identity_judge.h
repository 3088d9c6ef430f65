#pragma once

#include "core/vision/task_identity_fields.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// The identity judge's answer for one pair of tasks.
enum class TaskIdentityVerdict { same, different, uncertain };

QString toRaw(TaskIdentityVerdict verdict);
// Exact and case-sensitive; any other text gives no verdict.
std::optional<TaskIdentityVerdict> taskIdentityVerdictFromRaw(const QString& raw);

// The outcome of one identity question as a caller keeps it. Not stored.
struct TaskIdentityDecision {
    // Who decided.
    enum class Basis { local, model, unjudged };

    TaskIdentityVerdict verdict = TaskIdentityVerdict::uncertain;
    QString reason;
    Basis basis = Basis::unjudged;

    bool operator==(const TaskIdentityDecision&) const = default;
};

QString toRaw(TaskIdentityDecision::Basis basis);
// Exact and case-sensitive.
std::optional<TaskIdentityDecision::Basis> taskIdentityDecisionBasisFromRaw(const QString& raw);

// The model exchange that decides whether two tasks are the same piece of work, without its
// transport: prompts, answer parser and the prompt's version tag. Pure; any thread.
class TaskIdentityJudge {
public:
    struct JudgePair {
        TaskIdentityFields a; // shown to the model as A
        TaskIdentityFields b; // shown as B
    };

    static const QString judgePromptVersion;
    static const QString judgeSystemPrompt;

    // One block per pair ("#i", "A：…", "B：…"), blocks separated by an empty line.
    static QString judgeUserPrompt(const QList<JudgePair>& pairs);

    // Exactly `count` verdicts (pairs the answer leaves out stay uncertain), or nothing when the
    // answer cannot be read at all.
    static std::optional<QList<TaskIdentityVerdict>> parseJudgeResponse(const QString& text, qsizetype count);

private:
    static QString factsLine(const TaskIdentityFields& fields);
};

} // namespace vesk
