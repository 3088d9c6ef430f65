#include "core/conversation/text_attachment_reader.h"

#include "core/base/background.h"
#include "core/config/l10n.h"
#include "core/conversation/composer_attachment_draft.h"
#include "core/conversation/image_attachment_reader.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QThreadPool>

#include <algorithm>
#include <memory>

namespace vesk {

namespace {

constexpr qint64 chunkSize = 262144;

std::optional<QString> decodeUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

TextAttachmentReader::Result buildAttachment(const QUrl& url, const QByteArray& bytes)
{
    const QString name = attachment_files::fileName(url);
    const std::optional<QString> text = decodeUtf8(bytes);
    if (!text)
        return TextAttachmentReader::notUtf8(name);
    ConversationAttachment attachment;
    attachment.id = QUuid::createUuid();
    attachment.fileName = name;
    attachment.byteCount = bytes.size();
    attachment.mimeType = TextAttachmentReader::mimeType(name);
    attachment.text = *text;
    return attachment;
}

} // namespace

QString attachment_files::fileName(const QUrl& url)
{
    return url.fileName();
}

QString attachment_files::extension(const QUrl& url)
{
    const QString name = url.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return {};
    return name.mid(dot + 1).toLower();
}

QString TextAttachmentReader::ReadError::toRaw(Kind kind)
{
    return kind == Kind::deterministic ? QStringLiteral("deterministic") : QStringLiteral("retryable");
}

const QMap<QString, QString>& TextAttachmentReader::mimeByExtension()
{
    static const QMap<QString, QString> table{
        {QStringLiteral("txt"), QStringLiteral("text/plain")},
        {QStringLiteral("md"), QStringLiteral("text/markdown")},
        {QStringLiteral("markdown"), QStringLiteral("text/markdown")},
        {QStringLiteral("json"), QStringLiteral("application/json")},
        {QStringLiteral("csv"), QStringLiteral("text/csv")},
        {QStringLiteral("tsv"), QStringLiteral("text/tab-separated-values")},
        {QStringLiteral("xml"), QStringLiteral("application/xml")},
        {QStringLiteral("html"), QStringLiteral("text/html")},
        {QStringLiteral("htm"), QStringLiteral("text/html")},
        {QStringLiteral("log"), QStringLiteral("text/plain")},
        {QStringLiteral("yaml"), QStringLiteral("text/yaml")},
        {QStringLiteral("yml"), QStringLiteral("text/yaml")},
    };
    return table;
}

QString TextAttachmentReader::mimeType(const QString& fileName)
{
    const QString extension = attachment_files::extension(QUrl::fromLocalFile(fileName));
    return mimeByExtension().value(extension, QStringLiteral("text/plain"));
}

// Each message is one sentence of the string table with the file's name in it, so an English run
// reads it in English; in Chinese it is the key filled in.
TextAttachmentReader::ReadError TextAttachmentReader::imageFileError(const QString& name)
{
    return {L10n::format(QStringLiteral("「%@」是图片：请用图片方式发送（每条消息最多 %lld 张）"), name,
                         ComposerAttachmentLimits::maxImagesPerMessage),
            ReadError::Kind::deterministic};
}

TextAttachmentReader::ReadError TextAttachmentReader::readFailure(const QString& name)
{
    return {L10n::format(QStringLiteral("「%@」读取失败：文件不存在或无权限"), name), ReadError::Kind::retryable};
}

TextAttachmentReader::ReadError TextAttachmentReader::tooLarge(const QString& name)
{
    return {L10n::format(QStringLiteral("「%@」超过 %@ 上限，未附上"), name,
                         AttachmentBytes::format(ComposerAttachmentLimits::maxTotalBytes)),
            ReadError::Kind::deterministic};
}

TextAttachmentReader::ReadError TextAttachmentReader::notUtf8(const QString& name)
{
    return {L10n::format(QStringLiteral("「%@」不是可读的文本文件：本版本只支持 UTF-8 文本"), name),
            ReadError::Kind::deterministic};
}

namespace attachment_files {

std::variant<QByteArray, TextAttachmentReader::ReadError> readCapped(const QUrl& url)
{
    const QString name = fileName(url);
    QFile file(url.toLocalFile());
    if (QFileInfo(file).isDir() || !file.open(QIODevice::ReadOnly))
        return TextAttachmentReader::readFailure(name);
    const qint64 cap = ComposerAttachmentLimits::maxTotalBytes;
    if (file.size() > cap)
        return TextAttachmentReader::tooLarge(name);
    QByteArray bytes = file.read(cap + 1);
    if (file.error() != QFileDevice::NoError)
        return TextAttachmentReader::readFailure(name);
    if (bytes.size() > cap)
        return TextAttachmentReader::tooLarge(name);
    return bytes;
}

} // namespace attachment_files

TextAttachmentReader::Result TextAttachmentReader::read(const QUrl& url)
{
    const QString name = attachment_files::fileName(url);
    if (ImageAttachmentReader::isImageFile(url))
        return imageFileError(name);
    auto bytes = attachment_files::readCapped(url);
    if (auto* error = std::get_if<ReadError>(&bytes))
        return *error;
    return buildAttachment(url, std::get<QByteArray>(bytes));
}

QCoro::Task<TextAttachmentReader::Result> TextAttachmentReader::read(QUrl url, std::function<void(double)> progress)
{
    const QString name = attachment_files::fileName(url);
    if (ImageAttachmentReader::isImageFile(url))
        co_return imageFileError(name);

    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    const qint64 expected = info.exists() ? std::max<qint64>(info.size(), 0) : 0;
    auto file = std::make_shared<QFile>(path);
    if (info.isDir() || !file->open(QIODevice::ReadOnly))
        co_return readFailure(name);

    const qint64 cap = ComposerAttachmentLimits::maxTotalBytes;
    QByteArray data;
    data.reserve(std::min(std::max<qint64>(expected, 1024), cap + 1));
    const auto readChunk = [file] {
        QByteArray bytes = file->read(chunkSize);
        return file->error() == QFileDevice::NoError ? std::optional<QByteArray>(bytes) : std::nullopt;
    };
    while (true) {
        // One chunk at a time on a pool thread; awaiting it lets the caller's event loop run.
        QFuture<std::optional<QByteArray>> reading = runInPool(*QThreadPool::globalInstance(), readChunk);
        const std::optional<QByteArray> chunk = co_await reading;
        if (!chunk)
            co_return readFailure(name);
        if (chunk->isEmpty())
            break;
        data.append(*chunk);
        if (data.size() > cap)
            co_return tooLarge(name);
        if (progress)
            progress(expected > 0 ? std::min(1.0, double(data.size()) / double(expected)) : 1.0);
    }
    if (progress)
        progress(1.0);
    co_return buildAttachment(url, data);
}

} // namespace vesk
