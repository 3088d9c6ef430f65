#pragma once

#include "core/conversation/conversation_attachment.h"

#include <QCoro/QCoroTask>
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>

#include <functional>
#include <variant>

namespace vesk {

// Reads a file the user picked or dropped into a text attachment, accepting UTF-8 only. The
// composer's limits on count, images and total size are ComposerAttachmentDraft's; the readers
// check only the per-file cap.
class TextAttachmentReader {
public:
    // The failure of both readers: a message in the running language that names the file first
    // (in 「」 in Chinese, in “” in English).
    struct ReadError {
        // deterministic: the content, type or size is the problem; retryable: the file could not
        // be read now (missing, no permission, an empty image file, a read error).
        enum class Kind { deterministic, retryable };

        QString userMessage;
        Kind kind = Kind::deterministic;

        static QString toRaw(Kind kind); // "deterministic", "retryable"
        bool operator==(const ReadError&) const = default;
    };
    using Result = std::variant<ConversationAttachment, ReadError>;

    TextAttachmentReader() = delete;

    // Media type by lower-cased extension (12 entries); anything else is "text/plain".
    static const QMap<QString, QString>& mimeByExtension();
    static QString mimeType(const QString& fileName);

    // Reads the whole file on the caller's thread. An image extension is refused before the file
    // is touched; a file over the cap is refused without reading it whole.
    static Result read(const QUrl& url);
    // The same contract, read in chunks of 256 KiB on the global thread pool; `progress` gets the
    // fraction read (0 to 1) on the awaiting thread after every chunk, and 1 at the end. A file
    // over the cap is abandoned at most one chunk past it.
    static QCoro::Task<Result> read(QUrl url, std::function<void(double)> progress);

    // The message texts, shared with the image reader. `name` is the file's last path component.
    static ReadError imageFileError(const QString& name);
    static ReadError readFailure(const QString& name);
    static ReadError tooLarge(const QString& name);
    static ReadError notUtf8(const QString& name);
};

namespace attachment_files {
// The URL's last path component.
QString fileName(const QUrl& url);
// The lower-cased extension after the last "." of the last path component; empty when there is
// none, or when the only "." starts the name.
QString extension(const QUrl& url);
// The whole file, never reading more than one byte past the per-file cap: a file whose size is
// over it is refused before reading, one that grows or misstates its size is cut off there.
std::variant<QByteArray, TextAttachmentReader::ReadError> readCapped(const QUrl& url);
} // namespace attachment_files

} // namespace vesk
