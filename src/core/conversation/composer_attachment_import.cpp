#include "core/conversation/composer_attachment_import.h"

namespace vesk {

bool ComposerAttachmentReader::isImageFile(const QUrl& url)
{
    return ImageAttachmentReader::isImageFile(url);
}

TextAttachmentReader::Result ComposerAttachmentReader::read(const QUrl& url)
{
    return isImageFile(url) ? ImageAttachmentReader::read(url) : TextAttachmentReader::read(url);
}

TextAttachmentReader::Result FailedAttachmentImport::retry() const
{
    return ComposerAttachmentReader::read(sourceURL);
}

ComposerAttachmentImporter::Outcome ComposerAttachmentImporter::readURLs(const QList<QUrl>& urls)
{
    Outcome outcome;
    for (const QUrl& url : urls) {
        TextAttachmentReader::Result result = ComposerAttachmentReader::read(url);
        if (auto* attachment = std::get_if<ConversationAttachment>(&result)) {
            outcome.loaded.append(std::move(*attachment));
            continue;
        }
        const auto& error = std::get<TextAttachmentReader::ReadError>(result);
        outcome.failed.append(FailedAttachmentImport{QUuid::createUuid(), attachment_files::fileName(url), error.userMessage,
                                                     url, error.kind == TextAttachmentReader::ReadError::Kind::retryable});
    }
    return outcome;
}

} // namespace vesk
