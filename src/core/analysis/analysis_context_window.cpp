#include "core/analysis/analysis_context_window.h"

#include "core/analysis/local_frame_analysis.h"
#include "core/base/text_units.h"
#include "core/config/l10n.h"

#include <algorithm>
#include <initializer_list>

namespace vesk {

namespace {

const QString kNoIntent = QStringLiteral("无明确深层意图");

// The insight texts written here, in Chinese; each is written in the running language.
const QString kSwitched = QStringLiteral("从%@切换到%@，继续推进「%@」。");
const QString kReadToEdit = QStringLiteral("由资料查阅阶段转入落地修改/记录阶段。");
const QString kEditToVerify = QStringLiteral("由修改阶段转入验证阶段。");
const QString kEarlierGoal = QStringLiteral("延续前序目标：%@");
const QString kRevise = QStringLiteral("完成%@的内容修订。");
const QString kGather = QStringLiteral("收集并核对%@相关信息。");
const QString kAdvance = QStringLiteral("推进%@的下一步。");
const QString kFrontApp = QStringLiteral("前台应用：%@");
const QString kWindowTitle = QStringLiteral("窗口标题：%@");
const QString kLinkedReason = QStringLiteral("基于当前窗口上下文与最近步骤链路推断，存在可追溯前后关联。");
const QString kPlainReason = QStringLiteral("基于当前窗口上下文与连续操作轨迹推断。");

bool containsAnyOf(const QString& haystack, std::initializer_list<const char16_t*> needles)
{
    for (const char16_t* needle : needles)
        if (haystack.contains(QString::fromUtf16(needle)))
            return true;
    return false;
}

} // namespace

void AnalysisContextWindow::trim(const QDateTime& referenceTime)
{
    entries_.removeIf([&](const Entry& entry) {
        return static_cast<double>(entry.timestamp.msecsTo(referenceTime)) / 1000.0 > windowSeconds;
    });
    if (entries_.size() > maxCount)
        entries_.remove(0, entries_.size() - maxCount);
}

void AnalysisContextWindow::append(const VLMAnalysis& analysis, const QString& appName, const QDateTime& timestamp)
{
    const QString taskName = text::trimmed(analysis.taskName);
    if (taskName.isEmpty())
        return;
    Entry entry;
    entry.timestamp = timestamp;
    entry.appName = appName;
    entry.taskName = taskName;
    entry.currentStep = text::trimmed(analysis.currentStep);
    entry.intent = kNoIntent;
    if (analysis.agentInsight) {
        const QString intent = text::trimmed(analysis.agentInsight->intent);
        if (!intent.isEmpty())
            entry.intent = intent;
        entry.goal = text::trimmed(analysis.agentInsight->goal);
    }
    entries_.append(entry);
    trim(timestamp);
}

QStringList AnalysisContextWindow::buildContextLinks(const QString& taskName, const QString& currentStep,
                                                     const QString& appName, const QDateTime& timestamp)
{
    trim(timestamp);
    if (entries_.isEmpty())
        return {};
    const Entry& previous = entries_.last();
    QStringList links;
    if (previous.appName != appName)
        links << L10n::format(kSwitched, previous.appName, appName, taskName);
    const QString relation = inferStepRelation(previous.currentStep, currentStep);
    if (!relation.isEmpty())
        links << relation;
    if (!previous.goal.isEmpty())
        links << L10n::format(kEarlierGoal, previous.goal);
    return links;
}

QString AnalysisContextWindow::deriveGoal(const QString& taskName, const QString& currentStep)
{
    const QString task = text::trimmed(taskName);
    const QString step = text::trimmed(currentStep).toLower();
    if (task.isEmpty() && step.isEmpty())
        return {};
    if (containsAnyOf(step, {u"编辑", u"更新", u"修订", u"修改"}))
        return L10n::format(kRevise, task.isEmpty() ? L10n::string(QStringLiteral("当前内容")) : task);
    if (containsAnyOf(step, {u"查看", u"搜索", u"浏览", u"阅读"}))
        return L10n::format(kGather, task.isEmpty() ? L10n::string(QStringLiteral("当前主题")) : task);
    return L10n::format(kAdvance, task.isEmpty() ? L10n::string(QStringLiteral("当前任务")) : task);
}

QString AnalysisContextWindow::inferStepRelation(const QString& previousStep, const QString& currentStep)
{
    const QString previous = previousStep.toLower();
    const QString current = currentStep.toLower();
    if (previous.isEmpty() || current.isEmpty())
        return {};
    if (containsAnyOf(previous, {u"查看", u"搜索", u"浏览", u"阅读"}) && containsAnyOf(current, {u"编辑", u"更新", u"修订", u"记录"}))
        return L10n::string(kReadToEdit);
    if (containsAnyOf(previous, {u"编辑", u"更新"}) && containsAnyOf(current, {u"测试", u"验证", u"运行"}))
        return L10n::string(kEditToVerify);
    return {};
}

QStringList AnalysisContextWindow::makeEvidenceRefs(const QString& appName, const QString& windowTitle)
{
    QStringList refs;
    const QString app = text::trimmed(appName);
    if (!app.isEmpty())
        refs << L10n::format(kFrontApp, app);
    const QString title = text::trimmed(windowTitle);
    if (!title.isEmpty())
        refs << L10n::format(kWindowTitle, LocalFrameAnalysis::shortText(title, 36));
    return refs;
}

QStringList AnalysisContextWindow::mergeUnique(const QStringList& base, const QStringList& extra, int maxCount)
{
    QStringList result;
    for (const QStringList* list : {&base, &extra}) {
        for (const QString& item : *list) {
            if (result.size() >= maxCount)
                return result;
            const QString value = text::trimmed(item);
            if (value.isEmpty() || result.contains(value))
                continue;
            result << value;
        }
    }
    return result;
}

VLMAnalysis AnalysisContextWindow::enrich(const VLMAnalysis& analysis, const QString& appName,
                                          const QString& windowTitle, const QDateTime& timestamp)
{
    const std::optional<AgentInsight>& existing = analysis.agentInsight;
    QString goal = existing ? text::trimmed(existing->goal) : QString();
    if (goal.isEmpty())
        goal = deriveGoal(analysis.taskName, analysis.currentStep);
    const QStringList newLinks = buildContextLinks(analysis.taskName, analysis.currentStep, appName, timestamp);
    AgentInsight insight;
    insight.goal = goal;
    insight.evidenceRefs =
        mergeUnique(existing ? existing->evidenceRefs : QStringList(), makeEvidenceRefs(appName, windowTitle), 4);
    insight.contextLinks = mergeUnique(existing ? existing->contextLinks : QStringList(), newLinks, 4);
    const QString reason = existing ? text::trimmed(existing->confidenceReason) : QString();
    if (!reason.isEmpty())
        insight.confidenceReason = reason;
    else if (!insight.contextLinks.isEmpty())
        insight.confidenceReason = L10n::string(kLinkedReason);
    else
        insight.confidenceReason = L10n::string(kPlainReason);
    if (existing) {
        insight.intent = existing->intent;
        insight.blockers = existing->blockers;
        insight.suggestions = existing->suggestions;
    }
    VLMAnalysis result = analysis;
    result.agentInsight = insight;
    return result;
}

QString AnalysisContextWindow::shownText(const QString& text)
{
    static const QStringList keys{kSwitched, kEarlierGoal, kRevise, kGather, kAdvance, kFrontApp, kWindowTitle};
    return L10n::fromComposed(text, keys);
}

QList<AnalysisContextWindow::HistoryItem> AnalysisContextWindow::recentHistory(const QDateTime& referenceTime)
{
    trim(referenceTime);
    QList<HistoryItem> items;
    for (qsizetype i = std::max<qsizetype>(0, entries_.size() - 8); i < entries_.size(); ++i) {
        const Entry& entry = entries_[i];
        items.append({entry.taskName, entry.currentStep.isEmpty() ? entry.intent : entry.currentStep, entry.appName});
    }
    return items;
}

AnalysisContextWindow::RequestContext AnalysisContextWindow::requestContext(const QDateTime& referenceTime)
{
    RequestContext context;
    context.recentHistory = recentHistory(referenceTime);
    trim(referenceTime);
    for (qsizetype i = std::max<qsizetype>(0, entries_.size() - 6); i < entries_.size(); ++i)
        context.previousTaskNames << entries_[i].taskName;
    trim(referenceTime);
    for (qsizetype i = std::max<qsizetype>(0, entries_.size() - 6); i < entries_.size(); ++i) {
        const Entry& entry = entries_[i];
        context.previousIntents << (entry.goal.isEmpty() ? entry.intent : entry.goal + QStringLiteral(" | ") + entry.intent);
    }
    return context;
}

std::optional<QString> AnalysisContextWindow::temporalContextHint(const QDateTime& referenceTime)
{
    const QList<HistoryItem> history = recentHistory(referenceTime);
    if (history.isEmpty())
        return std::nullopt;
    QStringList parts;
    for (qsizetype i = std::max<qsizetype>(0, history.size() - 4); i < history.size(); ++i) {
        const HistoryItem& item = history[i];
        parts << item.app + QStringLiteral(": ") + LocalFrameAnalysis::shortText(item.taskName, 18) + QStringLiteral(" -> ")
                     + LocalFrameAnalysis::shortText(item.step, 22);
    }
    return QStringLiteral("近期工作链路（45秒窗口）：") + parts.join(QStringLiteral(" | "));
}

} // namespace vesk
