#pragma once

#include "core/conversation/conversation_model_message.h"
#include "core/conversation/conversation_session.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <exception>
#include <functional>
#include <optional>

namespace vesk {

// One stored compaction of a session: the summary that stands for its older messages.
struct ConversationCompactionRecord {
    QUuid id;
    QUuid sessionID;
    QString summary;
    QUuid firstKeptMessageID;
    qint64 coveredMessageCount = 0;
    QDateTime createdAt;

    bool operator==(const ConversationCompactionRecord&) const = default;

    // Keys equal the field names, all required; the date as seconds since 2001.
    QJsonObject toJson() const;
    static ConversationCompactionRecord fromJson(const QJsonObject& object);
};

// The summary model answered with nothing usable.
class ConversationCompactionError : public std::exception {
public:
    QString description() const { return QStringLiteral("摘要模型返回了空内容"); }
    const char* what() const noexcept override { return "摘要模型返回了空内容"; }
    bool operator==(const ConversationCompactionError&) const { return true; }
};

// Keeps a long chat session inside the agent's context budget by replacing its oldest whole turns
// with one summary the model writes. Everything but summarize() is pure and thread-free.
namespace ConversationCompaction {

struct Limits {
    qint64 softMessages = 28;
    qint64 softBytes = 48000;
    qint64 targetMessages = 18;
    qint64 targetBytes = 28000;
    bool operator==(const Limits&) const = default;
};

struct Cost {
    qint64 count = 0;
    qint64 bytes = 0;
    bool operator==(const Cost&) const = default;
};

// The consecutive messages [begin, end) that share one assigned turn number.
struct Run {
    qint64 turn = 0;
    qsizetype begin = 0;
    qsizetype end = 0;
    bool operator==(const Run&) const = default;
};

struct Plan {
    QList<ConversationMessage> span; // always a prefix of the live messages
    ConversationMessage firstKept;
};

struct ChunkResult {
    QStringList chunks;
    qsizetype consumedMessages = 0;
};

inline constexpr qint64 maxSummaryCharacters = 2400;
inline constexpr qint64 maxSummaryBytes = 7200;
inline constexpr qint64 retryCooldownTurns = 3;
inline constexpr qint64 maxMessageCharacters = 700;
inline constexpr qint64 maxChunkBytes = 28000;
inline constexpr int maxChunks = 6;

using BytesOf = std::function<qint64(const ConversationMessage&)>;
using Annotation = std::function<std::optional<QString>(const ConversationMessage&)>;
// Sends one summary request and returns the model's reply text; may throw.
using Provider = std::function<QCoro::Task<QString>(QList<ConversationModelMessage>)>;

QList<Run> runs(const QList<ConversationMessage>& messages);
// Which old whole turns must go so that the prompt (fixed messages, the summary's reserve and the
// kept history) fits the targets; nothing when no soft limit is exceeded or everything fits.
std::optional<Plan> plan(const QList<ConversationMessage>& live, qint64 currentTurn, Cost fixed, const BytesOf& bytesOf,
                         const Limits& limits = {});
// The span rendered turn by turn into request-sized chunks (at most six); consumedMessages counts
// the messages the chunks cover.
ChunkResult chunks(const QList<ConversationMessage>& messages, const Annotation& annotation);
QString renderBlock(const QList<ConversationMessage>& messages, qint64 turn, const Annotation& annotation);
const QString& instruction();
QList<ConversationModelMessage> input(const std::optional<QString>& previous, const QString& newHistory);
// Trimmed, at most 2400 characters and 7200 UTF-8 bytes of whole characters; nothing when empty.
std::optional<QString> normalized(const QString& text);
// Folds the chunks one after another into the running summary, starting from `previous`.
// Throws ConversationCompactionError when a reply (or, without chunks, the previous summary) is
// empty, or the provider's own failure. Main thread.
QCoro::Task<QString> summarize(QStringList chunks, std::optional<QString> previous, Provider provider);
// The system message that puts the summary in front of the kept history.
ConversationModelMessage promptMessage(const QString& summary);

} // namespace ConversationCompaction

} // namespace vesk
