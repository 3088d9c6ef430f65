#pragma once

#include "core/conversation/conversation_session.h"
#include "core/memory/memory_entry.h"
#include "core/oplog/history_recognition_document.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>

namespace vesk {

// One message of a reviewed transcript.
struct MemoryReviewLine {
    QString speaker; // "Vesk" or "用户"
    QString text;
    bool isExternal = false; // an external agent's reply carried in an assistant message

    bool operator==(const MemoryReviewLine&) const = default;
};

// What one review looks at: turns of a conversation, a recording's recognition, or the external
// agents' replies within some turns.
struct MemoryReviewMaterial {
    enum class Kind { conversation, recognition, externalReplies };

    Kind kind = Kind::conversation;
    std::pair<qint64, qint64> turns{0, 0};             // conversation, externalReplies
    QList<MemoryReviewLine> lines;                     // conversation, externalReplies
    QString sessionKey;                                // recognition
    QList<HistoryRecognitionDocument> documents;       // recognition

    static MemoryReviewMaterial conversation(std::pair<qint64, qint64> turns, QList<MemoryReviewLine> lines);
    static MemoryReviewMaterial recognition(QString sessionKey, QList<HistoryRecognitionDocument> documents);
    static MemoryReviewMaterial externalReplies(std::pair<qint64, qint64> turns, QList<MemoryReviewLine> lines);

    // Conversation material may be written as said or inferred; screen and external material only
    // as screen, which the review then forces.
    QSet<MemorySource> allowedSources() const;
    std::optional<MemorySource> forcedSource() const;
    QString receiptLabel() const;

    bool operator==(const MemoryReviewMaterial&) const = default;
};

// The transcript of the reviewed turns, bounded per message and in all.
namespace MemoryReviewTranscript {
inline constexpr int perMessageLimit = 600;
inline constexpr int totalLimit = 6000;

// The messages of the turns in the range, review receipts left out, each cut to 600 characters,
// the newest kept while the texts add up to at most 6000; in chronological order.
QList<MemoryReviewLine> lines(const QList<ConversationMessage>& messages, std::pair<qint64, qint64> turns);
} // namespace MemoryReviewTranscript

} // namespace vesk
