#pragma once

#include "core/conversation/image_attachment_reader.h"
#include "core/conversation/text_attachment_reader.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

namespace vesk {

// Routes one file to the image or the text reader by its extension.
namespace ComposerAttachmentReader {
bool isImageFile(const QUrl& url);
TextAttachmentReader::Result read(const QUrl& url);
} // namespace ComposerAttachmentReader

// A file that could not be attached, kept so the user can see why and read it again.
struct FailedAttachmentImport {
    QUuid id; // new for every failure
    QString fileName;
    QString reason; // the reader's userMessage
    QUrl sourceURL;
    bool retryable = false;

    bool operator==(const FailedAttachmentImport&) const = default;

    // Reads sourceURL again with the reader its extension picks; changes nothing here.
    TextAttachmentReader::Result retry() const;
};

namespace ComposerAttachmentImporter {

struct Outcome {
    QList<ConversationAttachment> loaded;
    QList<FailedAttachmentImport> failed;
};

// Reads every URL in order; one failure never stops the others. No composer limits are applied
// here (that is ComposerAttachmentDraft::add's job).
Outcome readURLs(const QList<QUrl>& urls);

} // namespace ComposerAttachmentImporter

} // namespace vesk
