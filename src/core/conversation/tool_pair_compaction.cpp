#include "core/conversation/tool_pair_compaction.h"

#include "core/base/text_units.h"
#include "core/config/vesk_date_formatters.h"
#include "core/tools/conversation_query_tasks_result_data.h"

#include <QLocale>
#include <QSet>
#include <QTimeZone>

namespace vesk::ToolPairCompaction {

namespace {

bool isCompressibleTool(const QString& name)
{
    return name == QLatin1String("query_tasks") || name == QLatin1String("query_dispatch_status")
        || name == QLatin1String("search_history") || name == QLatin1String("query_relationships");
}

QString compactionItemText(const ConversationTaskSummary& item)
{
    QString text = item.title + u'（' + item.status + u'）';
    if (item.scheduledDate)
        text += QStringLiteral(" · ")
            + VeskDateFormatters::string(*item.scheduledDate, QStringLiteral("M月d日 HH:mm"), QLocale(QStringLiteral("zh_CN")),
                                         QTimeZone::systemTimeZone());
    return text + QStringLiteral(" [") + WorkItemReference::toRaw(item.ref.source) + u':' + item.ref.id + u']';
}

QString compactionQueryLine(const QString& head, const ConversationToolResult& result, const QueryEvidence& evidence)
{
    if (evidence.status == QueryEvidence::Status::failed)
        return head + QStringLiteral(" 范围 ") + evidence.scope + QStringLiteral("：查询失败（")
            + result.failureReason.value_or(QStringLiteral("无原因")) + QStringLiteral("），没有可信的数量");
    const qint64 listed = evidence.items.size();
    QString text = head + QStringLiteral(" 范围 ") + evidence.scope + QStringLiteral("：结果集 ")
        + evidence.resultSetID.value_or(QStringLiteral("-")) + QStringLiteral("，共 ")
        + QString::number(evidence.totalCount.value_or(listed)) + QStringLiteral(" 项，本页 ")
        + QString::number(evidence.pageCount.value_or(listed)) + QStringLiteral(" 项，剩余 ")
        + QString::number(evidence.remainingCount.value_or(0)) + QStringLiteral(" 项");
    if (evidence.sessionDraftCount && *evidence.sessionDraftCount > 0)
        text += QStringLiteral("，本对话草案另有 ") + QString::number(*evidence.sessionDraftCount) + QStringLiteral(" 项");
    if (result.data) {
        try {
            const auto data = result.data->decoded<ConversationQueryTasksResultData>();
            if (data.hasMore && data.cursor)
                text += QStringLiteral("，下一页游标 ") + QString::number(*data.cursor);
        } catch (const std::exception&) {
            // No readable page: no cursor to mention.
        }
    }
    if (!evidence.items.isEmpty()) {
        QStringList items;
        for (const ConversationTaskSummary& item : evidence.items)
            items.append(compactionItemText(item));
        text += QStringLiteral("；本页：") + items.join(u'；');
    }
    return text;
}

// The replies directly after `index` and whether they answer exactly the calls of that message.
struct CompactionGroup {
    qsizetype end = 0; // one past the last reply
    bool complete = false;
};

CompactionGroup compactionGroupAt(const QList<ConversationModelMessage>& messages, qsizetype index)
{
    const ConversationModelMessage& head = messages.at(index);
    CompactionGroup group;
    group.end = index + 1;
    QStringList replyIDs;
    while (group.end < messages.size() && messages.at(group.end).role == QLatin1String("tool")) {
        if (messages.at(group.end).toolCallID)
            replyIDs.append(*messages.at(group.end).toolCallID);
        ++group.end;
    }
    QSet<QString> callIDs;
    for (const ConversationModelToolCall& call : head.toolCalls)
        callIDs.insert(call.id);
    group.complete = replyIDs.size() == head.toolCalls.size()
        && QSet<QString>(replyIDs.cbegin(), replyIDs.cend()) == callIDs;
    return group;
}

} // namespace

QString marker()
{
    return QStringLiteral("（Vesk 本地记录，不是用户发言）本轮已完成的读取，摘要全部取自本地记录，原调用与结果已省略：");
}

std::optional<QString> line(const QString& callID, const QString& name, const QString& arguments,
                            const ConversationToolResult& result, const std::optional<QueryEvidence>& evidence)
{
    if (!isCompressibleTool(name) || !result.receipts.isEmpty() || result.status == ConversationToolStatus::awaitingReview)
        return std::nullopt;
    const QString head = name + u'[' + callID + u']';
    if (name == QLatin1String("query_tasks") && evidence && evidence->callID == callID)
        return compactionQueryLine(head, result, *evidence);
    QString text = head + QStringLiteral(" 状态 ") + toRaw(result.status);
    const qint64 bytes = text::utf8Size(arguments);
    if (bytes >= 1 && bytes <= 200)
        text += QStringLiteral("，参数 ") + arguments;
    if (result.failureReason)
        text += QStringLiteral("，失败原因：") + *result.failureReason;
    if (!result.items.isEmpty()) {
        QStringList codes;
        QHash<QString, qint64> counts;
        for (const ConversationToolItemResult& item : result.items) {
            if (!counts.contains(item.code))
                codes.append(item.code);
            counts[item.code] += 1;
        }
        QStringList entries;
        for (const QString& code : codes)
            entries.append(code + u'×' + QString::number(counts.value(code)));
        text += QStringLiteral("，逐项：") + entries.join(u'、');
    }
    return text;
}

std::optional<QList<ConversationModelMessage>> compact(const QList<ConversationModelMessage>& messages, qint64 from,
                                                       const QMap<QString, QString>& lines)
{
    qsizetype lastComplete = -1;
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        if (!messages.at(i).toolCalls.isEmpty() && compactionGroupAt(messages, i).complete) {
            lastComplete = i;
            break;
        }
    }
    const QString folded = marker();
    QList<ConversationModelMessage> output;
    QStringList pending;
    qint64 foldedPairs = 0;
    const auto flush = [&] {
        if (pending.isEmpty())
            return;
        ConversationModelMessage message;
        message.role = QStringLiteral("user");
        message.content = folded + u'\n' + pending.join(u'\n');
        output.append(message);
        pending.clear();
    };
    qsizetype i = 0;
    while (i < messages.size()) {
        const ConversationModelMessage& message = messages.at(i);
        if (i < from) {
            output.append(message);
            ++i;
            continue;
        }
        if (message.role == QLatin1String("user") && message.toolCalls.isEmpty() && message.content.startsWith(folded)) {
            QStringList pieces = message.content.split(u'\n', Qt::SkipEmptyParts);
            if (!pieces.isEmpty())
                pieces.removeFirst();
            pending.append(pieces);
            ++i;
            continue;
        }
        if (!message.toolCalls.isEmpty()) {
            const CompactionGroup group = compactionGroupAt(messages, i);
            QSet<QString> ids;
            bool foldable = group.complete && i != lastComplete;
            for (const ConversationModelToolCall& call : message.toolCalls) {
                if (ids.contains(call.id) || !lines.contains(call.id))
                    foldable = false;
                ids.insert(call.id);
            }
            if (foldable) {
                for (const ConversationModelToolCall& call : message.toolCalls)
                    pending.append(lines.value(call.id));
                ++foldedPairs;
            } else {
                flush();
                for (qsizetype k = i; k < group.end; ++k)
                    output.append(messages.at(k));
            }
            i = group.end;
            continue;
        }
        flush();
        output.append(message);
        ++i;
    }
    flush();
    if (foldedPairs == 0 || output.size() > messages.size())
        return std::nullopt;
    qint64 before = 0;
    qint64 after = 0;
    for (const ConversationModelMessage& message : messages)
        before += message.wireByteCount();
    for (const ConversationModelMessage& message : output)
        after += message.wireByteCount();
    if (after > before)
        return std::nullopt;
    return output;
}

} // namespace vesk::ToolPairCompaction
