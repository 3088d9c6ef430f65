#include "core/runner/execution_read_collecting.h"

#include "core/agentdb/execution_result_event_text.h"
#include "core/config/l10n.h"
#include "core/conversation/conversation_agent_protocol.h"
#include "core/toolhost/conversation_execution_result_reader.h"

#include <QStringList>

namespace vesk::ExecutionReadCollecting {

namespace {

void readCollectingAppendOnce(QStringList& lines, const QString& line)
{
    if (!lines.contains(line))
        lines.append(line);
}

} // namespace

void record(ConversationExecutionReadCollector& collector, const ConversationToolResult& result)
{
    if (result.data) {
        try {
            const auto data = result.data->decoded<ConversationExecutionResultData>();
            for (const ConversationExecutionResultItem& run : data.runs) {
                const auto it = std::find_if(collector.items.begin(), collector.items.end(),
                                             [&run](const ConversationExecutionResultItem& item) { return item.runID == run.runID; });
                if (it != collector.items.end())
                    *it = run;
                else
                    collector.items.append(run);
            }
            for (const QString& missing : data.missing)
                readCollectingAppendOnce(collector.failures, QStringLiteral("没有找到") + missing + QStringLiteral("的执行记录，")
                                                   + ConversationExecutionResultReader::unavailablePhrase() + u'。');
            if (!data.runs.isEmpty() || !data.missing.isEmpty())
                return;
        } catch (const std::exception&) {
            // Unreadable data counts as none.
        }
    }
    if (result.status == ConversationToolStatus::failed)
        readCollectingAppendOnce(collector.failures, result.failureReason.value_or(QStringLiteral("暂时无法得知结果。")));
}

QString render(const ConversationExecutionReadCollector& collector)
{
    // The block is Vesk's own part of the reply, so it speaks the running language; the recorded
    // failures were kept in Chinese and are put into it here.
    const QString indent = QStringLiteral("   ");
    QStringList lines{L10n::string(QStringLiteral("【执行结果 · 由 Vesk 读取，不是模型转述】"))};
    qsizetype number = 0;
    for (const ConversationExecutionResultItem& item : collector.items) {
        ++number;
        const QString stateName = L10n::string(displayName(item.state));
        const QString statusText = L10n::string(item.statusText);
        QString head = L10n::format(QStringLiteral("%lld. 「%@」→ %@：%@"), qint64(number), item.taskTitle, item.targetAgent, stateName);
        // Two Chinese names can share one English word; it is said once.
        if (statusText != stateName)
            head += L10n::format(QStringLiteral("（%@）"), statusText);
        lines.append(head);
        if (item.finalResponse) {
            lines.append(indent + L10n::string(QStringLiteral("对方最终回复原文：")));
            const ExecutionResultEventText::Excerpt excerpt = ExecutionResultEventText::excerptLines(
                *item.finalResponse, static_cast<int>(ConversationExecutionResultReader::resultBlockOriginalLineLimit),
                static_cast<int>(ConversationExecutionResultReader::resultBlockOriginalCharacterLimit));
            for (const QString& kept : excerpt.kept)
                lines.append(indent + QStringLiteral("> ") + kept);
            if (excerpt.omitted || item.finalResponseTruncated)
                lines.append(indent
                             + L10n::format(QStringLiteral("（原文共 %lld 字，这里只显示开头；完整原文在执行记录。）"),
                                            qint64(item.finalResponseLength)));
        }
        if (item.note)
            lines.append(indent + L10n::fromComposed(*item.note, ExecutionResultEventText::composedKeys()));
        if (item.error && !item.error->isEmpty())
            lines.append(indent + L10n::format(QStringLiteral("对方报告的错误：%@"), *item.error));
        if (!item.incompleteItems.isEmpty()) {
            lines.append(indent + L10n::string(QStringLiteral("未完成项（摘自对方回复）：")));
            for (const QString& incomplete : item.incompleteItems)
                lines.append(indent + QStringLiteral("· ") + incomplete);
        }
        if (item.selfReported) {
            lines.append(indent + L10n::string(QStringLiteral("对方自述（Vesk 未核实）：")));
            if (!item.selfReported->changedFiles.isEmpty())
                lines.append(indent
                             + L10n::format(QStringLiteral("· 改动文件：%@"), item.selfReported->changedFiles.join(L10n::listSeparator())));
            for (const QString& test : item.selfReported->tests)
                lines.append(indent + L10n::format(QStringLiteral("· 测试：%@"), test));
        }
    }
    for (const QString& failure : collector.failures)
        lines.append(L10n::fromComposed(failure, ExecutionResultEventText::composedKeys()));
    return lines.join(u'\n');
}

QString finalReply(const ConversationExecutionReadCollector& collector, const QString& modelText,
                   const std::optional<QString>& answer)
{
    QString text = ConversationAgentProtocol::removingNoChangeFact(modelText);
    if (!text.contains(QStringLiteral("对方自述"))) {
        bool claims = false;
        for (const ConversationExecutionResultItem& item : collector.items) {
            if (!item.selfReported)
                continue;
            for (const QStringList* list : {&item.selfReported->changedFiles, &item.selfReported->tests}) {
                for (const QString& claim : *list) {
                    if (!claim.isEmpty() && text.contains(claim))
                        claims = true;
                }
            }
        }
        if (claims)
            text += u'\n' + L10n::string(QStringLiteral("（上文提到的改动文件与测试均为对方自述，Vesk 未核实。）"));
    }
    QStringList parts;
    for (const QString& part : {text, render(collector), answer.value_or(QString())}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(u'\n');
}

} // namespace vesk::ExecutionReadCollecting
