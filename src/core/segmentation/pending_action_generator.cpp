#include "core/segmentation/pending_action_generator.h"

#include "core/base/log.h"
#include "core/base/text_units.h"
#include "core/base/uuid.h"
#include "core/config/l10n.h"
#include "core/segmentation/pending_action_filter.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace vesk {

namespace {

// The frames whose index lies within the task's range, in frame order.
QList<const FrameAnalysis*> framesOf(const QList<FrameAnalysis>& frameAnalyses, const TaskSegment& task)
{
    QList<const FrameAnalysis*> frames;
    for (const auto& frame : frameAnalyses) {
        if (frame.frameIndex >= task.startFrameIndex && frame.frameIndex <= task.endFrameIndex)
            frames.append(&frame);
    }
    std::stable_sort(frames.begin(), frames.end(),
                     [](const FrameAnalysis* a, const FrameAnalysis* b) { return a->frameIndex < b->frameIndex; });
    return frames;
}

void appendDistinct(QStringList& list, const QString& value)
{
    if (!value.isEmpty() && !list.contains(value))
        list.append(value);
}

const QString generatorLogTag = QStringLiteral("PendingAction");

const QSet<QString>& meetingApps()
{
    static const QSet<QString> apps{QStringLiteral("Zoom"),         QStringLiteral("腾讯会议"),
                                    QStringLiteral("FaceTime"),     QStringLiteral("钉钉会议"),
                                    QStringLiteral("飞书会议"),     QStringLiteral("Google Meet"),
                                    QStringLiteral("Microsoft Teams"), QStringLiteral("Teams"),
                                    QStringLiteral("Webex"),        QStringLiteral("VooV Meeting")};
    return apps;
}

// Predicted next steps that say nothing.
const QSet<QString>& lowValueSet()
{
    static const QSet<QString> steps{
        QStringLiteral("等待用户操作"), QStringLiteral("无法预测"), QStringLiteral("继续当前操作"),
        QStringLiteral("继续浏览"),     QStringLiteral("继续工作"), QStringLiteral("继续编辑"),
        QStringLiteral("继续查看"),     QStringLiteral("等待操作"), QStringLiteral("继续阅读"),
        QStringLiteral("继续输入"),     QStringLiteral("无"),       QStringLiteral("未知")};
    return steps;
}

bool containsAnyWord(const QString& text, std::initializer_list<const char16_t*> words)
{
    for (const char16_t* word : words) {
        if (text.contains(QStringView(word)))
            return true;
    }
    return false;
}

// Trimmed, at least 5 characters, no leaked JSON, cut to 80 characters; nothing when unusable.
std::optional<QString> preparedText(const QString& raw)
{
    const QString text = text::trimmed(raw);
    if (text.isEmpty() || text.startsWith(QLatin1Char('{')) || text.startsWith(QLatin1Char('['))
        || text::graphemeCount(text) < 5)
        return std::nullopt;
    return text::graphemePrefix(text, 80);
}

std::optional<FrameState> stateOf(const FrameAnalysis& frame)
{
    return frame.effectiveState();
}

QStringList distinctStepApps(const TaskSegment& task)
{
    QStringList apps;
    for (const auto& step : task.steps)
        appendDistinct(apps, step.appName);
    return apps;
}

qint64 priorityOf(ActionType type)
{
    switch (type) {
    case ActionType::communication:
    case ActionType::action:
    case ActionType::meeting:
        return 1;
    case ActionType::documentation:
    case ActionType::attention:
        return 2;
    }
    return 1;
}

} // namespace

QStringList PendingActionGenerator::extractContacts(const QList<FrameAnalysis>& frameAnalyses,
                                                    const TaskSegment& task)
{
    QStringList names;
    for (const FrameAnalysis* frame : framesOf(frameAnalyses, task)) {
        if (!frame->analysis.contacts)
            continue;
        for (const auto& contact : *frame->analysis.contacts) {
            if (!text::isBlank(contact) && !names.contains(contact))
                names.append(contact);
        }
    }
    return names;
}

QString PendingActionGenerator::buildTaskSummariesText(const QList<FrameAnalysis>& frameAnalyses,
                                                       const QList<TaskSegment>& tasks)
{
    if (tasks.isEmpty())
        return {};

    QStringList parts;
    parts.append(QStringLiteral("本次录制共 %1 个任务片段：\n").arg(tasks.size()));
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        const TaskSegment& task = tasks[i];
        const auto frames = framesOf(frameAnalyses, task);

        FrameState state = FrameState::activeWork;
        if (!frames.isEmpty()) {
            if (const auto own = frames.first()->effectiveState())
                state = *own;
        }
        QString entry = QString::number(i + 1) + QStringLiteral(". 【") + label(state) + QStringLiteral("】")
            + task.taskName;

        const QStringList apps = distinctStepApps(task);
        if (!apps.isEmpty())
            entry += QStringLiteral("（使用 ") + apps.join(QStringLiteral("、")) + QStringLiteral("）");

        const QStringList contacts = extractContacts(frameAnalyses, task);
        if (!contacts.isEmpty())
            entry += QStringLiteral("，涉及联系人：") + contacts.join(QStringLiteral("、"));

        entry += QStringLiteral("\n   描述：") + task.description;

        QStringList intents;
        for (const FrameAnalysis* frame : frames) {
            if (frame->agentInsight)
                appendDistinct(intents, frame->agentInsight->intent);
        }
        if (!intents.isEmpty())
            entry += QStringLiteral("\n   意图：") + intents.join(QStringLiteral("；"));

        QStringList keySteps;
        for (qsizetype s = std::max<qsizetype>(0, task.steps.size() - 3); s < task.steps.size(); ++s) {
            const QString& description = task.steps[s].description;
            if (!description.isEmpty() && text::graphemeCount(description) >= 5
                && !description.startsWith(QLatin1Char('{')))
                keySteps.append(description);
        }
        if (!keySteps.isEmpty())
            entry += QStringLiteral("\n   关键步骤：") + keySteps.join(QStringLiteral(" → "));

        parts.append(entry);
    }
    return parts.join(QLatin1Char('\n'));
}

// --- Local generator ---

double PendingActionGenerator::scoreConfidence(const QString& text, double base)
{
    static const QRegularExpression digits(QStringLiteral("\\d+"), QRegularExpression::UseUnicodePropertiesOption);
    double score = base;
    if (digits.match(text).hasMatch())
        score += 0.04;
    if (containsAnyWord(text, {u"钉钉", u"飞书", u"微信", u"企业微信", u"邮件", u"日历", u"Obsidian", u"Notion"}))
        score += 0.04;
    if (containsAnyWord(text, {u"检查", u"验证", u"确认", u"查看", u"回顾", u"复盘"}))
        score -= 0.1;
    if (containsAnyWord(text, {u"清单", u"模板", u"文档", u"摘要", u"总结", u"资料", u"笔记"}))
        score -= 0.07;
    if (containsAnyWord(text, {u"创建", u"整理", u"梳理", u"编写"}))
        score -= 0.05;
    if (containsAnyWord(text, {u"Vesk", u"vesk"}))
        score -= 0.15;
    if (text::graphemeCount(text) < 10)
        score -= 0.05;
    if (score > 0.85)
        return 0.85;
    if (score <= 0.3)
        return 0.3;
    return score;
}

ActionType PendingActionGenerator::classifyActionType(const QString& text)
{
    if (containsAnyWord(text, {u"会议", u"对齐", u"评审", u"参会", u"会议结论", u"会议待办", u"会议纪要"}))
        return ActionType::meeting;
    if (containsAnyWord(text, {u"回复", u"发送", u"告知", u"确认", u"通知", u"跟进", u"联系", u"沟通", u"转发", u"消息",
                           u"邮件", u"钉钉"}))
        return ActionType::communication;
    if (containsAnyWord(text, {u"记录", u"笔记", u"文档", u"写入", u"Obsidian", u"总结", u"备忘", u"归档", u"存档", u"整理",
                           u"梳理"}))
        return ActionType::documentation;
    if (containsAnyWord(text, {u"提醒", u"日历", u"deadline", u"截止", u"定时", u"关注", u"追踪", u"跟踪", u"注意",
                           u"检查"}))
        return ActionType::attention;
    return ActionType::action;
}

QString PendingActionGenerator::generateDetail(ActionType type, const std::optional<QString>& sourceTaskName,
                                               const std::optional<QString>& relatedApp)
{
    QStringList parts;
    switch (type) {
    case ActionType::communication:
        parts.append(L10n::string(QStringLiteral("基于录制中观察到的沟通活动")));
        break;
    case ActionType::documentation:
        parts.append(L10n::string(QStringLiteral("基于录制中的信息处理行为")));
        break;
    case ActionType::action:
        parts.append(L10n::string(QStringLiteral("基于录制中观察到的待办线索")));
        break;
    case ActionType::attention:
        parts.append(L10n::string(QStringLiteral("基于录制中识别到的关注信号")));
        break;
    case ActionType::meeting:
        parts.append(L10n::string(QStringLiteral("基于会议/视频沟通中识别到的待办")));
        break;
    }
    const QString app = text::trimmed(relatedApp.value_or(QString()));
    if (!app.isEmpty())
        parts.append(L10n::format(QStringLiteral("在 %@ 中发现"), app));
    const QString task = text::trimmed(sourceTaskName.value_or(QString()));
    if (!task.isEmpty())
        parts.append(L10n::format(QStringLiteral("来源：%@"), task));
    return parts.join(P(QStringLiteral("，"), QStringLiteral(", ")));
}

QList<PendingActionGenerator::Candidate> PendingActionGenerator::deduplicateCandidates(const QList<Candidate>& candidates)
{
    QList<Candidate> kept;
    for (const auto& candidate : candidates) {
        bool settled = false;
        for (auto& existing : kept) {
            if (existing.text == candidate.text || existing.text.contains(candidate.text)) {
                settled = true; // an equal or longer text is already there
                break;
            }
            if (candidate.text.contains(existing.text)) {
                existing = candidate; // the longer text takes the shorter one's place
                settled = true;
                break;
            }
        }
        if (!settled)
            kept.append(candidate);
    }
    return kept;
}

QList<PendingActionGenerator::Candidate> PendingActionGenerator::inferFromTaskContext(
    const QList<FrameAnalysis>& frameAnalyses, const QList<TaskSegment>& tasks)
{
    const auto startFrame = [&](const TaskSegment& task) -> const FrameAnalysis* {
        for (const auto& frame : frameAnalyses) {
            if (frame.frameIndex == task.startFrameIndex)
                return &frame;
        }
        return nullptr;
    };

    QList<Candidate> communication;
    QList<Candidate> browsing;
    QList<Candidate> described;
    for (const auto& task : tasks) {
        const FrameAnalysis* start = startFrame(task);
        const auto state = start ? stateOf(*start) : std::nullopt;
        if (state == FrameState::communication) {
            const QStringList contacts = extractContacts(frameAnalyses, task);
            const QString phrase =
                contacts.isEmpty() ? QString() : QStringLiteral("与") + contacts.join(QStringLiteral("、")) + QStringLiteral("的");
            const QStringList apps = distinctStepApps(task);
            const bool meeting = std::any_of(apps.begin(), apps.end(), [](const QString& app) { return meetingApps().contains(app); });
            const QString text = meeting ? QStringLiteral("整理") + phrase + QStringLiteral("会议结论并输出待办")
                                         : QStringLiteral("记录") + phrase + QStringLiteral("讨论要点到笔记");
            communication.append(Candidate{text, task.taskName, std::nullopt, scoreConfidence(text, meeting ? 0.65 : 0.55)});
        }
        if (state == FrameState::browsing && start->analysis.topic) {
            const QString& topic = *start->analysis.topic;
            if (!topic.isEmpty() && topic != QStringLiteral("其他") && text::graphemeCount(topic) >= 5) {
                const QString text = QStringLiteral("整理") + topic + QStringLiteral("相关的浏览资料");
                browsing.append(Candidate{text, task.taskName, std::nullopt, scoreConfidence(text, 0.4)});
            }
        }
        if (const auto description = preparedText(task.description)) {
            if (text::graphemeCount(*description) >= 11
                && containsAnyWord(*description, {u"处理", u"审批", u"提交", u"完成", u"准备", u"安排"})) {
                const QString text = QStringLiteral("跟进: ") + *description;
                described.append(Candidate{text, task.taskName, std::nullopt, scoreConfidence(text, 0.55)});
            }
        }
    }
    return communication + browsing + described;
}

QList<PendingAction> PendingActionGenerator::generate(const QList<FrameAnalysis>& frameAnalyses,
                                                      const QList<TaskSegment>& tasks, const SuggestionTextRules& rules)
{
    QList<Candidate> candidates;
    for (const auto& frame : frameAnalyses) {
        if (frame.agentInsight) {
            for (const auto& suggestion : frame.agentInsight->suggestions) {
                if (const auto text = preparedText(suggestion))
                    candidates.append(Candidate{*text, frame.analysis.taskName, frame.appName, scoreConfidence(*text, 0.7)});
            }
        }
        if (const auto text = preparedText(frame.analysis.predictedNextStep)) {
            if (!lowValueSet().contains(*text) && text::graphemeCount(*text) >= 7)
                candidates.append(Candidate{*text, frame.analysis.taskName, frame.appName, scoreConfidence(*text, 0.5)});
        }
    }
    for (const auto& task : tasks) {
        if (task.steps.isEmpty())
            continue;
        const TaskStep& last = task.steps.last();
        if (const auto text = preparedText(last.description)) {
            if (containsAnyWord(*text, {u"需要", u"待", u"跟进", u"TODO", u"todo", u"记得", u"别忘"}))
                candidates.append(Candidate{*text, task.taskName, last.appName, scoreConfidence(*text, 0.6)});
        }
    }
    if (candidates.isEmpty())
        candidates = inferFromTaskContext(frameAnalyses, tasks);
    logLine(generatorLogTag, QStringLiteral("收集到 ") + QString::number(candidates.size()) + QStringLiteral(" 条候选"));

    const QList<Candidate> unique = deduplicateCandidates(candidates);
    logLine(generatorLogTag, QStringLiteral("去重后 ") + QString::number(unique.size()) + QStringLiteral(" 条"));
    if (unique.isEmpty())
        return {};

    QList<PendingAction> cards;
    for (const auto& candidate : unique) {
        PendingAction card;
        card.id = newUUIDString();
        card.title = candidate.text;
        card.actionType = classifyActionType(candidate.text);
        card.priority = priorityOf(card.actionType);
        card.sourceTaskName = candidate.sourceTaskName;
        card.relatedApp = candidate.relatedApp;
        card.detail = generateDetail(card.actionType, candidate.sourceTaskName, candidate.relatedApp);
        card.confidence = candidate.confidence;
        logLine(generatorLogTag, QStringLiteral("detail: ") + *card.detail);
        cards.append(std::move(card));
    }
    QList<PendingAction> kept = PendingActionFilter::applyLogging(cards, QStringLiteral("heuristic"), rules);
    if (kept.size() > maxCards)
        kept.resize(maxCards);
    logLine(generatorLogTag, QStringLiteral("生成 ") + QString::number(kept.size()) + QStringLiteral(" 条待执行任务"));
    return kept;
}

} // namespace vesk
