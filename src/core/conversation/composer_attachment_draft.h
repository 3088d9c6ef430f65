#pragma once

#include "core/conversation/conversation_attachment.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace vesk {

// The limits of one chat message's attachments. A message over one of them is refused whole.
namespace ComposerAttachmentLimits {
inline constexpr qsizetype maxCount = 10;
inline constexpr qint64 maxTotalBytes = 31457280; // 30 MiB; also the cap of any single file
inline constexpr qsizetype maxImagesPerMessage = 1;
} // namespace ComposerAttachmentLimits

// What one add() staged and what it refused, with a ready notice for the user.
struct ComposerAttachmentAddReport {
    struct Dropped {
        QString fileName;
        QString reason;
        bool operator==(const Dropped&) const = default;
    };

    QList<ConversationAttachment> added;
    QList<Dropped> dropped;
    std::optional<QString> notice; // absent when nothing was dropped

    bool operator==(const ComposerAttachmentAddReport&) const = default;
};

// The files staged in one conversation's composer before the message is sent. In memory only; the
// engine clears it once the message is appended.
struct ComposerAttachmentDraft {
    QList<ConversationAttachment> files;

    bool operator==(const ComposerAttachmentDraft&) const = default;

    // Stages the candidates that fit, in order: each is tested for the count, then for a second
    // image, then for the total size, against what is staged plus what this call already accepted.
    // Never fails as a whole; the draft changes once, at the end.
    ComposerAttachmentAddReport add(const QList<ConversationAttachment>& candidates);
    // Removes every staged file with this id.
    void remove(const QUuid& id);
    qint64 totalBytes() const;
};

} // namespace vesk
