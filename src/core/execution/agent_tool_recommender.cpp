#include "core/execution/agent_tool_recommender.h"

#include "core/base/text_units.h"

#include <algorithm>

namespace vesk {

namespace {

using text::uList;

bool containsAny(const QString& text, const QStringList& cues)
{
    return std::any_of(cues.cbegin(), cues.cend(), [&](const QString& cue) { return text.contains(cue); });
}

QStringList tokensOf(const QString& lowered)
{
    QStringList tokens;
    QString piece;
    const auto flush = [&] {
        if (text::graphemeCount(piece) >= 2)
            tokens.append(piece);
        piece.clear();
    };
    for (const char32_t codePoint : lowered.toUcs4()) {
        if (text::isAlphanumeric(codePoint))
            piece += QString::fromUcs4(&codePoint, 1);
        else
            flush();
    }
    flush();
    return tokens;
}

} // namespace

AgentToolRecommender::Query AgentToolRecommender::prepare(const QString& query)
{
    static const QStringList codingCues = uList({"代码", "bug", "修复", "仓库", "swift", "test", "测试", "开发"});
    static const QStringList officeCues = uList({"文档", "汇报", "表格", "会议", "办公", "总结", "ppt"});
    const QString lowered = query.toLower();
    return {tokensOf(lowered), containsAny(lowered, codingCues), containsAny(lowered, officeCues)};
}

bool AgentToolRecommender::isRelevant(const Query& query, const QString& summary, const QString& path)
{
    const QString text = summary.toLower() + QLatin1Char(' ') + path.toLower();
    return containsAny(text, query.tokens);
}

AgentToolRecommendation AgentToolRecommender::score(AgentTarget target, const Evidence& evidence, const Query& query,
                                                    bool hasRelatedSession)
{
    const AgentToolCapabilities& capabilities = descriptor(target).capabilities;
    AgentToolRecommendation r;
    r.target = target;
    r.sampleCount = evidence.relevant;
    if (hasRelatedSession) {
        r.score += 35;
        r.reasons << QStringLiteral("已有相关会话，可延续上下文");
    }
    if (capabilities.automaticExecution == AgentCapabilityLevel::supported) {
        r.score += 20;
        r.reasons << QStringLiteral("支持确认后一键执行");
    }
    if (capabilities.progressMonitoring == AgentCapabilityLevel::supported) {
        r.score += 15;
        r.reasons << QStringLiteral("支持执行状态监控");
    }
    if (evidence.successes >= 1) {
        r.score += std::min<qint64>(8 * evidence.successes, 30);
        r.reasons << QStringLiteral("有 %1 次用户确认成功记录").arg(evidence.successes);
    }
    if (evidence.failures >= 1) {
        r.score -= std::min<qint64>(10 * evidence.failures, 30);
        r.reasons << QStringLiteral("有 %1 次用户确认失败记录").arg(evidence.failures);
    }
    if (query.coding && (target == AgentTarget::qoder || target == AgentTarget::qoderWork || target == AgentTarget::codePilot)) {
        r.score += 12;
        r.reasons << QStringLiteral("适合代码开发任务");
    }
    if (query.office
        && (target == AgentTarget::qwenWork || target == AgentTarget::workBuddy || target == AgentTarget::workBuddyAI)) {
        r.score += 12;
        r.reasons << QStringLiteral("适合办公文档任务");
    }
    if (evidence.relevant == 0)
        r.reasons << QStringLiteral("暂无足够历史执行证据，当前按能力规则推荐");
    else if (r.reasons.isEmpty())
        r.reasons << QStringLiteral("工具已安装，但暂无足够历史证据");
    return r;
}

void AgentToolRecommender::sort(QList<AgentToolRecommendation>& recommendations)
{
    std::stable_sort(recommendations.begin(), recommendations.end(),
                     [](const AgentToolRecommendation& a, const AgentToolRecommendation& b) {
                         if (a.score != b.score)
                             return a.score > b.score;
                         return toRaw(a.target) < toRaw(b.target);
                     });
}

} // namespace vesk
