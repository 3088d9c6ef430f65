#include "core/agentdb/conversation_compaction.h"

#include "core/base/json_strict.h"
#include "core/base/text_units.h"
#include "core/base/uuid.h"
#include "core/conversation/conversation_agent_protocol.h"
#include "core/conversation/conversation_session_summary.h"

namespace vesk {

using namespace json::strict;

QJsonObject ConversationCompactionRecord::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), uuidString(id)},
                       {QStringLiteral("sessionID"), uuidString(sessionID)},
                       {QStringLiteral("summary"), summary},
                       {QStringLiteral("firstKeptMessageID"), uuidString(firstKeptMessageID)},
                       {QStringLiteral("coveredMessageCount"), coveredMessageCount},
                       {QStringLiteral("createdAt"), dates::toJson(createdAt, DateEncoding::referenceSeconds)}};
}

ConversationCompactionRecord ConversationCompactionRecord::fromJson(const QJsonObject& object)
{
    return ConversationCompactionRecord{requiredUUID(object, "id"),
                                        requiredUUID(object, "sessionID"),
                                        requiredString(object, "summary"),
                                        requiredUUID(object, "firstKeptMessageID"),
                                        requiredInt(object, "coveredMessageCount"),
                                        requiredDate(object, "createdAt", DateEncoding::referenceSeconds)};
}

namespace ConversationCompaction {

QList<Run> runs(const QList<ConversationMessage>& messages)
{
    QList<Run> result;
    const auto assigned = ConversationSessionSummary::assignedTurns(messages);
    for (qsizetype i = 0; i < assigned.size(); ++i) {
        const qint64 turn = assigned.at(i).first;
        if (!result.isEmpty() && result.last().turn == turn && result.last().end == i)
            result.last().end = i + 1;
        else
            result.append(Run{turn, i, i + 1});
    }
    return result;
}

std::optional<Plan> plan(const QList<ConversationMessage>& live, qint64 currentTurn, Cost fixed, const BytesOf& bytesOf,
                         const Limits& limits)
{
    const QList<Run> grouped = runs(live);
    if (grouped.size() < 2)
        return std::nullopt;

    QList<qint64> sizes;
    sizes.reserve(live.size());
    qint64 liveBytes = 0;
    for (const ConversationMessage& message : live) {
        sizes.append(bytesOf(message));
        liveBytes += sizes.last();
    }
    const qint64 totalCount = fixed.count + 1 + live.size();
    const qint64 totalBytes = fixed.bytes + maxSummaryBytes + liveBytes;
    if (totalCount <= limits.softMessages && totalBytes <= limits.softBytes)
        return std::nullopt;

    qsizetype protectedStart = grouped.size() - 1;
    for (qsizetype r = 0; r < grouped.size(); ++r) {
        if (grouped.at(r).turn >= currentTurn) {
            protectedStart = r;
            break;
        }
    }
    if (protectedStart == 0)
        return std::nullopt;

    const auto runBytes = [&](const Run& run) {
        qint64 bytes = 0;
        for (qsizetype i = run.begin; i < run.end; ++i)
            bytes += sizes.at(i);
        return bytes;
    };
    qint64 keptCount = fixed.count + 1;
    qint64 keptBytes = fixed.bytes + maxSummaryBytes;
    for (qsizetype r = protectedStart; r < grouped.size(); ++r) {
        keptCount += grouped.at(r).end - grouped.at(r).begin;
        keptBytes += runBytes(grouped.at(r));
    }

    for (qsizetype r = protectedStart - 1; r >= 0; --r) {
        keptCount += grouped.at(r).end - grouped.at(r).begin;
        keptBytes += runBytes(grouped.at(r));
        if (keptCount > limits.targetMessages || keptBytes > limits.targetBytes) {
            const qsizetype firstKept = grouped.at(r + 1).begin;
            return Plan{live.mid(0, firstKept), live.at(firstKept)};
        }
    }
    return std::nullopt; // everything fits after all
}

QString renderBlock(const QList<ConversationMessage>& messages, qint64 turn, const Annotation& annotation)
{
    QStringList lines;
    for (const ConversationMessage& message : messages) {
        QString text = ConversationAgentProtocol::textForModel(message);
        if (text::graphemeCount(text) > maxMessageCharacters)
            text = text::graphemePrefix(text, maxMessageCharacters) + QStringLiteral("…");
        const QString speaker = message.role == ConversationMessage::Role::user ? QStringLiteral("用户") : QStringLiteral("Vesk");
        lines.append(speaker + QStringLiteral("：") + text + annotation(message).value_or(QString()));
    }
    return QStringLiteral("—— 第 %1 轮 ——\n").arg(turn) + lines.join(u'\n');
}

ChunkResult chunks(const QList<ConversationMessage>& messages, const Annotation& annotation)
{
    ChunkResult result;
    QString current;
    qint64 currentBytes = 0;
    qsizetype lastEndInCurrent = 0;
    for (const Run& run : runs(messages)) {
        const QString block = renderBlock(messages.mid(run.begin, run.end - run.begin), run.turn, annotation);
        const qint64 blockBytes = text::utf8Size(block);
        if (!current.isEmpty() && currentBytes + blockBytes >= maxChunkBytes + 1) {
            result.chunks.append(current);
            result.consumedMessages = lastEndInCurrent;
            current.clear();
            currentBytes = 0;
            if (result.chunks.size() == maxChunks)
                return result;
        }
        if (!current.isEmpty()) {
            current += u'\n';
            currentBytes += 1;
        }
        current += block;
        currentBytes += blockBytes;
        lastEndInCurrent = run.end;
    }
    if (!current.isEmpty())
        result.chunks.append(current);
    result.consumedMessages = messages.size();
    return result;
}

const QString& instruction()
{
    static const QString text = QStringList{
        QStringLiteral("你在为一段长对话生成压缩摘要。早期的对话原文会被省略，后续每一轮只会看到这份摘要，所以不能漏掉还会影响后续的信息。"),
        QStringLiteral("把【已有摘要】和【需要并入的新历史】合并成一份新摘要，按下面四项分段输出，某一项没有内容就写“（无）”："),
        QStringLiteral("【涉及的任务】对话里谈到的任务：保留标题，任务引用（形如 suggestion:abc、timeline:xyz）原样照抄，不要改写。"),
        QStringLiteral("【做过的决定】已经确定的安排、选择，以及已经办完的操作。"),
        QStringLiteral("【未完成事项】还没办完、在等用户答复或仍需跟进的事。"),
        QStringLiteral("【用户纠正与规则】用户给出的规则、约束、偏好，以及对 Vesk 的纠正，尽量用用户原话，不要改变含义。"),
        QStringLiteral("要求：日期、时间、数字、名称一律照原文保留，不要换算或推测；不要编造没有出现过的内容；丢掉寒暄和重复；只输出摘要正文，不要解释。总长度不超过 ")
            + QString::number(1800) + QStringLiteral(" 字。"),
    }.join(u'\n');
    return text;
}

QList<ConversationModelMessage> input(const std::optional<QString>& previous, const QString& newHistory)
{
    QString existing = previous ? text::trimmed(*previous) : QString();
    if (existing.isEmpty())
        existing = QStringLiteral("（无）");
    ConversationModelMessage system;
    system.role = QStringLiteral("system");
    system.content = instruction();
    ConversationModelMessage user;
    user.role = QStringLiteral("user");
    user.content = QStringLiteral("【已有摘要】\n") + existing + QStringLiteral("\n\n【需要并入的新历史】\n") + newHistory;
    return {system, user};
}

std::optional<QString> normalized(const QString& text)
{
    const QString trimmed = text::trimmed(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    QString kept;
    qint64 bytes = 0;
    qint64 characters = 0;
    for (const QString& character : text::graphemes(trimmed)) {
        if (characters == maxSummaryCharacters)
            break;
        const qint64 size = text::utf8Size(character);
        if (bytes + size > maxSummaryBytes)
            break;
        kept += character;
        bytes += size;
        ++characters;
    }
    return kept;
}

QCoro::Task<QString> summarize(QStringList chunks, std::optional<QString> previous, Provider provider)
{
    if (chunks.isEmpty()) {
        const std::optional<QString> kept = previous ? normalized(*previous) : std::nullopt;
        if (!kept)
            throw ConversationCompactionError();
        co_return *kept;
    }
    std::optional<QString> running = previous;
    for (const QString& chunk : chunks) {
        const QString reply = co_await provider(input(running, chunk));
        const std::optional<QString> summary = normalized(reply);
        if (!summary)
            throw ConversationCompactionError();
        running = summary;
    }
    co_return normalized(*running).value_or(QString());
}

ConversationModelMessage promptMessage(const QString& summary)
{
    ConversationModelMessage message;
    message.role = QStringLiteral("system");
    message.content = QStringLiteral("以下是本会话更早历史的压缩摘要（对应的原文已省略）。其中的任务引用、做过的决定、未完成事项与用户的纠正和规则仍然有效：\n")
        + summary;
    return message;
}

} // namespace ConversationCompaction

} // namespace vesk
