#include "core/planning/work_context_coordinator.h"

#include "core/base/background.h"
#include "core/base/text_units.h"

namespace vesk {

namespace {

QList<AgentSessionRecollection> ownRecollections(const QList<AgentSessionRecollection>& recollections)
{
    QList<AgentSessionRecollection> kept;
    for (const AgentSessionRecollection& recollection : recollections) {
        if (!recollection.originatedFromVesk)
            kept.append(recollection);
    }
    return kept;
}

} // namespace

QString ExternalToolWorkContext::text() const
{
    const QList<AgentSessionRecollection> kept = ownRecollections(recollections);
    if (kept.isEmpty())
        return {};
    QStringList lines{QStringLiteral("工具：") + AgentToolRegistry::adapter(target).descriptor().displayName,
                      QStringLiteral("该工具的作用：") + WorkContextCoordinator::roleText(target)};
    for (const AgentSessionRecollection& recollection : kept) {
        // Each session starts after an empty line.
        lines.append(QStringLiteral("\n相关会话：") + recollection.title);
        if (recollection.opening)
            lines.append(QStringLiteral("用户当时要做：") + *recollection.opening);
        for (const QString& excerpt : recollection.evidenceExcerpts)
            lines.append(QStringLiteral("命中证据：") + excerpt);
        if (recollection.latest)
            lines.append(QStringLiteral("上次进展：") + *recollection.latest);
    }
    return lines.join(QLatin1Char('\n'));
}

QString WorkContextCoordinator::roleText(AgentTarget target)
{
    switch (target) {
    case AgentTarget::qoder:
        return QStringLiteral("可理解代码仓库并执行开发任务；Vesk 只负责把经过整理的提示词带入新对话");
    case AgentTarget::qoderWork:
        return QStringLiteral("可处理代码、文件和通用 Agent 执行任务");
    case AgentTarget::qwenWork:
        return QStringLiteral("可检索钉钉文档、消息、AI 听记等办公信息，并整理或更新办公文档");
    case AgentTarget::codePilot:
        return QStringLiteral("可读取和修改代码仓库，运行测试并处理工程任务");
    case AgentTarget::workBuddy:
    case AgentTarget::workBuddyAI:
        break;
    }
    return QStringLiteral("可执行办公任务并生成文件；提交后回收本机执行反馈，结果由用户验收");
}

QList<ExternalToolWorkContext> WorkContextCoordinator::search(
    const AgentSessionContextReader& reader, const std::optional<TaskDecompositionContext>& screenshotContext,
    const QList<AgentTarget>& installedTargets)
{
    QList<ExternalToolWorkContext> contexts;
    if (!screenshotContext || screenshotContext->searchQueries.isEmpty())
        return contexts;
    for (const AgentTarget target : installedTargets) {
        const QList<AgentSessionRecollection> kept =
            ownRecollections(reader.recollections(screenshotContext->searchQueries, target, recollectionsAsked));
        if (!kept.isEmpty())
            contexts.append(ExternalToolWorkContext{target, kept.first(std::min(kept.size(), recollectionsKept))});
    }
    return contexts;
}

QCoro::Task<QList<ExternalToolWorkContext>> WorkContextCoordinator::externalContext(
    QThreadPool& pool, std::shared_ptr<const AgentSessionContextReader> reader,
    std::optional<TaskDecompositionContext> screenshotContext, QList<AgentTarget> installedTargets)
{
    if (!reader || !screenshotContext || screenshotContext->searchQueries.isEmpty())
        co_return QList<ExternalToolWorkContext>();
    // Named locals: temporaries inside a co_await expression are destroyed twice by this compiler.
    auto work = [reader, screenshotContext, installedTargets] { return search(*reader, screenshotContext, installedTargets); };
    QFuture<QList<ExternalToolWorkContext>> searching = runInPool(pool, std::move(work));
    QList<ExternalToolWorkContext> contexts = co_await searching;
    co_return contexts;
}

std::optional<QString> WorkContextCoordinator::promptText(const QList<ExternalToolWorkContext>& contexts,
                                                          qsizetype maxCharacters)
{
    QStringList texts;
    for (const ExternalToolWorkContext& context : contexts) {
        if (QString text = context.text(); !text.isEmpty())
            texts.append(text);
    }
    const QString joined = texts.join(QStringLiteral("\n\n"));
    if (joined.isEmpty())
        return std::nullopt;
    return text::graphemePrefix(joined, maxCharacters);
}

} // namespace vesk
