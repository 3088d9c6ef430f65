#pragma once

#include "core/conversation/image_attachment_reader.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// Whether a paste goes into the input field or becomes an attachment, and the attachments made of
// pasted text and images. Pure apart from the new attachment ids.
namespace ComposerPaste {

inline constexpr qsizetype longTextCharacterThreshold = 500; // user-perceived characters
inline constexpr qsizetype longTextLineThreshold = 15;

enum class Plan { insertIntoInput, convertToAttachment };

// More than 500 characters, or more than 15 lines (a trailing line feed adds an empty last line),
// becomes an attachment. Lines end at a line feed character; a CR LF pair is one character and
// no line feed.
Plan plan(const QString& text);
// "粘贴文本 MM-dd HH:mm.txt" with the text unchanged and its UTF-8 length as byte count; the
// name is a label only, no file is written. Local time.
ConversationAttachment makeAttachment(const QString& text, const QDateTime& date);
// "粘贴图片 MM-dd HH:mm.jpg" in local time.
QString pastedImageFileName(const QDateTime& date);
// The image reader's JPEG attachment (or its failure) under pastedImageFileName(date).
TextAttachmentReader::Result makeImageAttachment(const QImage& image, const QDateTime& date);

} // namespace ComposerPaste

// The last check before a message with attachments is sent: it refuses, never cuts or summarises.
namespace ConversationAttachmentPreflight {

inline constexpr qint64 maxTextBytesPerMessage = 60000; // UTF-8 bytes of the message's text part

// Nothing when the message may go; otherwise the whole Chinese message for the user. Tests in
// order: more than one image, an image too large for the gateway, and the text part (user text
// plus text attachments as the request carries them) over 60000 bytes.
std::optional<QString> check(const QString& userText, const QList<ConversationAttachment>& attachments);

} // namespace ConversationAttachmentPreflight

} // namespace vesk
