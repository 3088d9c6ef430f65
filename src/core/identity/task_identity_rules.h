#pragma once

#include "core/vision/task_identity_fields.h"

#include <QString>

#include <optional>
#include <set>

namespace vesk {

// Decides without a model whether two tasks are the same, certainly different (a hard conflict)
// or in need of a semantic judgement. Pure and symmetric; any thread.
class TaskIdentityRules {
public:
    TaskIdentityRules() = delete;

    enum class Verdict { same, different, needsSemantic };
    enum class Conflict { explicitNewInstance, project, account, environment, recipient, dateOrCycle };
    enum class Signal { exactTitle, deliverableDifference, sharedSource, oneSidedDateOrCycle };

    struct Assessment {
        Verdict verdict = Verdict::needsSemantic;
        std::optional<Conflict> conflict; // present exactly for `different`
        std::set<Signal> signalSet; // `signals` is a Qt keyword
        QString reason; // fixed Chinese text

        bool operator==(const Assessment&) const = default;

        bool isHardConflict() const { return verdict == Verdict::different && conflict.has_value(); }
        bool needsSemanticJudgment() const { return verdict == Verdict::needsSemantic; }
        bool deliverableDiffers() const { return signalSet.contains(Signal::deliverableDifference); }
        // Same work theme, different outputs: a candidate for a task group rather than a merge.
        bool suggestsRelated() const { return needsSemanticJudgment() && deliverableDiffers(); }
    };

    static inline const QString version = QStringLiteral("task-identity-rules-v1");

    static Assessment assess(const TaskIdentityFields& a, const TaskIdentityFields& b);

    // The repeat cycles ("daily", "weekly", "biweekly", "monthly", "quarterly", "yearly") whose
    // aliases occur in the lower-cased title.
    static std::set<QString> cycles(const QString& title);
};

QString toRaw(TaskIdentityRules::Verdict verdict);
QString toRaw(TaskIdentityRules::Conflict conflict);
QString toRaw(TaskIdentityRules::Signal signal);

} // namespace vesk
