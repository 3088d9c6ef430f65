#pragma once

#include "core/segmentation/pending_action.h"
#include "core/segmentation/suggestion_text_rules.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// The last gate of every list of suggestion cards before it is shown or stored: drops cards with
// an unusable or self-referential title, below the confidence floor, without decision context or
// repeating an earlier title; clears template and self-referential details; orders the rest by
// confidence. Pure; any thread.
class PendingActionFilter {
public:
    // What one call did. `input` equals `kept` plus the five drop counts; `detailSanitized` counts
    // cards among the kept ones.
    struct Report {
        qint64 input = 0;
        qint64 selfReferential = 0;
        qint64 invalidTitle = 0;
        qint64 duplicate = 0;
        qint64 lowConfidence = 0;
        qint64 missingContext = 0;
        qint64 detailSanitized = 0;
        qint64 kept = 0;

        bool operator==(const Report&) const = default;
        // "输入 5 → 保留 3（自指 0 / 无效标题 0 / 重复 0 / 低可信度 0 / 上下文不足 2 / detail 模板串清洗 0）"
        QString logLine() const;
    };

    struct Result {
        QList<PendingAction> actions;
        Report report;
    };

    static constexpr double confidenceFloor = 0.4;

    // Cards in the given order, the first rule that fires deciding; the survivors ordered by higher
    // confidence, then lower priority number, then input position.
    static Result apply(const QList<PendingAction>& actions, const SuggestionTextRules& rules);
    // apply, plus one "[Vesk][ACTION][<stage>] " console line when anything was dropped or changed.
    static QList<PendingAction> applyLogging(const QList<PendingAction>& actions, const QString& stage,
                                             const SuggestionTextRules& rules);

private:
    static PendingAction withDetail(const PendingAction& action, std::optional<QString> detail);
};

} // namespace vesk
