#include "core/segmentation/pending_action_filter.h"

#include "core/base/log.h"

#include <QSet>

#include <algorithm>

namespace vesk {

QString PendingActionFilter::Report::logLine() const
{
    return QStringLiteral("输入 ") + QString::number(input) + QStringLiteral(" → 保留 ") + QString::number(kept)
        + QStringLiteral("（自指 ") + QString::number(selfReferential) + QStringLiteral(" / 无效标题 ")
        + QString::number(invalidTitle) + QStringLiteral(" / 重复 ") + QString::number(duplicate)
        + QStringLiteral(" / 低可信度 ") + QString::number(lowConfidence) + QStringLiteral(" / 上下文不足 ")
        + QString::number(missingContext) + QStringLiteral(" / detail 模板串清洗 ") + QString::number(detailSanitized)
        + QStringLiteral("）");
}

PendingAction PendingActionFilter::withDetail(const PendingAction& action, std::optional<QString> detail)
{
    PendingAction copy = action;
    copy.detail = std::move(detail);
    return copy;
}

PendingActionFilter::Result PendingActionFilter::apply(const QList<PendingAction>& actions,
                                                       const SuggestionTextRules& rules)
{
    Result result;
    Report& report = result.report;
    report.input = actions.size();
    QSet<QString> seenKeys;
    for (const auto& action : actions) {
        if (rules.isUnusableTitle(action.title)) {
            ++report.invalidTitle;
            continue;
        }
        if (rules.isSelfReferentialAction(action.title)) {
            ++report.selfReferential;
            continue;
        }
        if (action.confidence < confidenceFloor) {
            ++report.lowConfidence;
            continue;
        }
        if (!rules.hasDecisionContext(action.detail, action.deliverable)) {
            ++report.missingContext;
            continue;
        }
        const QString key = rules.dedupKey(action.title);
        if (!key.isEmpty()) {
            if (seenKeys.contains(key)) {
                ++report.duplicate;
                continue;
            }
            seenKeys.insert(key);
        }
        if (action.detail && (rules.isTemplateDetail(*action.detail) || rules.isSelfReferentialAction(*action.detail))) {
            result.actions.append(withDetail(action, std::nullopt));
            ++report.detailSanitized;
        } else {
            result.actions.append(action);
        }
    }
    std::stable_sort(result.actions.begin(), result.actions.end(), [](const PendingAction& a, const PendingAction& b) {
        if (a.confidence != b.confidence)
            return a.confidence > b.confidence;
        return a.priority < b.priority;
    });
    report.kept = result.actions.size();
    return result;
}

QList<PendingAction> PendingActionFilter::applyLogging(const QList<PendingAction>& actions, const QString& stage,
                                                       const SuggestionTextRules& rules)
{
    Result result = apply(actions, rules);
    const Report& r = result.report;
    if (r.selfReferential > 0 || r.invalidTitle > 0 || r.duplicate > 0 || r.lowConfidence > 0 || r.missingContext > 0
        || r.detailSanitized > 0 || r.kept != r.input)
        logLine(QStringLiteral("Vesk][ACTION][") + stage, r.logLine());
    return std::move(result.actions);
}

} // namespace vesk
