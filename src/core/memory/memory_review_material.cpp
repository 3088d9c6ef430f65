#include "core/memory/memory_review_material.h"

#include "core/base/text_units.h"
#include "core/memory/memory_review_receipt.h"

namespace vesk {

MemoryReviewMaterial MemoryReviewMaterial::conversation(std::pair<qint64, qint64> turns, QList<MemoryReviewLine> lines)
{
    MemoryReviewMaterial material;
    material.kind = Kind::conversation;
    material.turns = turns;
    material.lines = std::move(lines);
    return material;
}

MemoryReviewMaterial MemoryReviewMaterial::recognition(QString sessionKey, QList<HistoryRecognitionDocument> documents)
{
    MemoryReviewMaterial material;
    material.kind = Kind::recognition;
    material.sessionKey = std::move(sessionKey);
    material.documents = std::move(documents);
    return material;
}

MemoryReviewMaterial MemoryReviewMaterial::externalReplies(std::pair<qint64, qint64> turns,
                                                           QList<MemoryReviewLine> lines)
{
    MemoryReviewMaterial material = conversation(turns, std::move(lines));
    material.kind = Kind::externalReplies;
    return material;
}

QSet<MemorySource> MemoryReviewMaterial::allowedSources() const
{
    return kind == Kind::conversation ? conversationWritableSources() : QSet<MemorySource>{MemorySource::screen};
}

std::optional<MemorySource> MemoryReviewMaterial::forcedSource() const
{
    return kind == Kind::conversation ? std::nullopt : std::optional<MemorySource>(MemorySource::screen);
}

QString MemoryReviewMaterial::receiptLabel() const
{
    return kind == Kind::recognition ? MemoryReviewReceipt::recognitionLabel() : MemoryReviewReceipt::conversationLabel();
}

QList<MemoryReviewLine> MemoryReviewTranscript::lines(const QList<ConversationMessage>& messages,
                                                      std::pair<qint64, qint64> turns)
{
    QList<MemoryReviewLine> all;
    for (const ConversationMessage& message : messages) {
        if (!message.turn || *message.turn < turns.first || *message.turn > turns.second)
            continue;
        QString text = text::trimmed(message.text);
        if (text.isEmpty())
            continue;
        const bool assistant = message.role == ConversationMessage::Role::vesk;
        if (assistant && MemoryReviewReceipt::isReviewReceipt(text))
            continue;
        if (text::graphemeCount(text) > perMessageLimit)
            text = text::graphemePrefix(text, perMessageLimit) + QString::fromUtf8("…");
        all.append(MemoryReviewLine{assistant ? QStringLiteral("Vesk") : text::u("用户"), text,
                                    assistant && message.origin == ConversationMessage::Origin::externalAgent});
    }
    qsizetype keptFrom = all.size();
    qsizetype total = 0;
    while (keptFrom > 0) {
        const qsizetype size = text::graphemeCount(all[keptFrom - 1].text);
        // The newest line is always kept.
        if (keptFrom < all.size() && total + size > totalLimit)
            break;
        total += size;
        --keptFrom;
    }
    return all.mid(keptFrom);
}

} // namespace vesk
