#include "core/config/vesk_language.h"
#include "core/conversation/composer_attachment_draft.h"
#include "core/conversation/composer_attachment_import.h"
#include "core/conversation/composer_paste.h"
#include "core/conversation/image_attachment_reader.h"
#include "core/conversation/text_attachment_reader.h"

#include "support/test_helpers.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <functional>

using namespace vesk;
using ReadError = TextAttachmentReader::ReadError;

namespace {

ConversationAttachment textFile(const QString& name, qint64 bytes)
{
    ConversationAttachment attachment;
    attachment.id = QUuid::createUuid();
    attachment.fileName = name;
    attachment.byteCount = bytes;
    attachment.text = QString(bytes, u'a');
    return attachment;
}

ConversationAttachment imageFile(const QString& name, qint64 bytes = 10)
{
    ConversationAttachment attachment = textFile(name, bytes);
    attachment.text.clear();
    attachment.imageData = QByteArray(bytes, 'j');
    attachment.mimeType = QStringLiteral("image/jpeg");
    return attachment;
}

QStringList names(const QList<ConversationAttachment>& files)
{
    QStringList list;
    for (const auto& file : files)
        list.append(file.fileName);
    return list;
}

QUrl writeFile(const test::TempDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return QUrl::fromLocalFile(file.fileName());
}

QUrl writeImage(const test::TempDir& dir, const QString& name, const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return writeFile(dir, name, bytes);
}

const ReadError& error(const TextAttachmentReader::Result& result)
{
    static const ReadError none{QStringLiteral("<no error>"), ReadError::Kind::deterministic};
    const auto* failure = std::get_if<ReadError>(&result);
    return failure ? *failure : none;
}

const ConversationAttachment& attachment(const TextAttachmentReader::Result& result)
{
    static const ConversationAttachment none;
    const auto* loaded = std::get_if<ConversationAttachment>(&result);
    EXPECT_TRUE(loaded) << error(result).userMessage.toStdString();
    return loaded ? *loaded : none;
}

ReadError deterministic(const QString& text)
{
    return {text, ReadError::Kind::deterministic};
}

// Noise does not compress: even at 1536 pixels its JPEG is over the gateway's limit.
QImage noise()
{
    QImage image(1536, 1536, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = random.generate() | 0xff000000u;
    }
    return image;
}

} // namespace

TEST(ComposerAttachmentDraft, StagesWhatFitsAndExplainsTheRest)
{
    ComposerAttachmentDraft draft;
    EXPECT_EQ(draft.add({}), ComposerAttachmentAddReport());
    EXPECT_TRUE(draft.files.isEmpty());

    for (int i = 0; i < 9; ++i)
        draft.files.append(textFile(QStringLiteral("f%1").arg(i), 1));
    ComposerAttachmentAddReport report = draft.add({textFile("a.txt", 1), textFile("b.txt", 1), textFile("c.txt", 1)});
    EXPECT_EQ(names(report.added), QStringList{"a.txt"});
    EXPECT_EQ(draft.files.size(), 10);
    EXPECT_EQ(report.notice, QStringLiteral("已附上 1 个，2 个因超出上限未附上：b.txt（超过每条消息 10 个附件上限）、c.txt（超过每条消息 10 个附件上限）"));

    // The count is tested first: an eleventh image is over the count, not a second image.
    EXPECT_EQ(draft.add({imageFile("p.jpg")}).dropped.at(0).reason, QStringLiteral("超过每条消息 10 个附件上限"));

    ComposerAttachmentDraft images;
    report = images.add({imageFile("1.jpg"), imageFile("2.jpg"), textFile("t.txt", 5)});
    EXPECT_EQ(names(report.added), (QStringList{"1.jpg", "t.txt"}));
    ASSERT_EQ(report.dropped.size(), 1);
    EXPECT_EQ(report.dropped.at(0), (ComposerAttachmentAddReport::Dropped{"2.jpg", QStringLiteral("每条消息最多 1 张图片（模型网关限制）")}));
    report = images.add({imageFile("3.jpg"), textFile("u.txt", 1)});
    EXPECT_EQ(names(report.added), QStringList{"u.txt"});

    // A total of exactly 30 MiB is accepted; one byte more is not, and a smaller later file still goes in.
    ComposerAttachmentDraft sized;
    sized.files.append(textFile("big", 0));
    sized.files.first().byteCount = ComposerAttachmentLimits::maxTotalBytes - 10;
    ConversationAttachment eleven = textFile("eleven", 0);
    eleven.byteCount = 11;
    ConversationAttachment ten = textFile("ten", 0);
    ten.byteCount = 10;
    report = sized.add({eleven, ten});
    EXPECT_EQ(names(report.added), QStringList{"ten"});
    EXPECT_EQ(report.dropped.at(0).reason, QStringLiteral("附件总大小超过 30 MB 上限"));
    EXPECT_EQ(sized.totalBytes(), ComposerAttachmentLimits::maxTotalBytes);

    ComposerAttachmentDraft twice;
    const ConversationAttachment same = textFile("same", 1);
    twice.files = {same, textFile("other", 1), same};
    twice.remove(same.id);
    EXPECT_EQ(names(twice.files), QStringList{"other"});
    twice.remove(QUuid::createUuid());
    EXPECT_EQ(twice.files.size(), 1);
}

TEST(TextAttachmentReader, ReadsUtf8WithinTheCap)
{
    test::TempDir dir;
    const ConversationAttachment notes = attachment(TextAttachmentReader::read(writeFile(dir, "notes.md", "# 标题\n")));
    EXPECT_EQ(notes.fileName, QStringLiteral("notes.md"));
    EXPECT_EQ(notes.text, QStringLiteral("# 标题\n"));
    EXPECT_EQ(notes.byteCount, 9);
    EXPECT_EQ(notes.mimeType, QStringLiteral("text/markdown"));
    EXPECT_FALSE(notes.isImage() || notes.imageWidth || notes.imageHeight);

    const ConversationAttachment bom = attachment(TextAttachmentReader::read(writeFile(dir, "bom.txt", "\xef\xbb\xbfhi")));
    EXPECT_EQ(bom.text, QStringLiteral("hi"));
    EXPECT_EQ(bom.byteCount, 5);

    const ConversationAttachment empty = attachment(TextAttachmentReader::read(writeFile(dir, "empty.txt", "")));
    EXPECT_EQ(empty.byteCount, 0);
    EXPECT_TRUE(empty.text.isEmpty());

    for (const auto& [name, mime] : {std::pair{"a.yml", "text/yaml"}, {"b.c", "text/plain"}, {"Makefile", "text/plain"},
                                     {"c.JSON", "application/json"}, {".bashrc", "text/plain"}, {"d.tsv", "text/tab-separated-values"}})
        EXPECT_EQ(attachment(TextAttachmentReader::read(writeFile(dir, name, "x"))).mimeType, QString::fromLatin1(mime)) << name;

    EXPECT_EQ(error(TextAttachmentReader::read(writeFile(dir, "latin1.txt", "caf\xe9"))),
              deterministic(QStringLiteral("「latin1.txt」不是可读的文本文件：本版本只支持 UTF-8 文本")));
    EXPECT_EQ(error(TextAttachmentReader::read(QUrl::fromLocalFile(dir.filePath("missing.txt")))),
              (ReadError{QStringLiteral("「missing.txt」读取失败：文件不存在或无权限"), ReadError::Kind::retryable}));
    EXPECT_EQ(error(TextAttachmentReader::read(QUrl::fromLocalFile(dir.path()))).kind, ReadError::Kind::retryable);
    // The extension test ignores case and runs before the file is opened: this one does not exist.
    EXPECT_EQ(error(TextAttachmentReader::read(QUrl::fromLocalFile(dir.filePath("notes.PNG")))),
              deterministic(QStringLiteral("「notes.PNG」是图片：请用图片方式发送（每条消息最多 1 张）")));
}

TEST(AttachmentReaders, SizeCapIsCheckedBeforeTheFileIsRead)
{
    test::TempDir dir;
    const qint64 cap = ComposerAttachmentLimits::maxTotalBytes;
    const QUrl atCap = writeFile(dir, "cap.txt", QByteArray(cap, 'a'));
    EXPECT_EQ(attachment(TextAttachmentReader::read(atCap)).byteCount, cap);
    const ReadError tooLarge = deterministic(QStringLiteral("「over.txt」超过 30 MB 上限，未附上"));
    EXPECT_EQ(error(TextAttachmentReader::read(writeFile(dir, "over.txt", QByteArray(cap + 1, 'a')))), tooLarge);

    // A dropped file of many gigabytes is refused from its size, never loaded: reading it whole
    // would exhaust memory. A sparse file costs no disk.
    for (const QString& name : {QStringLiteral("huge.txt"), QStringLiteral("huge.png")}) {
        QFile huge(dir.filePath(name));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        ASSERT_TRUE(huge.resize(qint64(8) << 30));
        huge.close();
        const QString message = QStringLiteral("「") + name + QStringLiteral("」超过 30 MB 上限，未附上");
        EXPECT_EQ(error(ComposerAttachmentReader::read(QUrl::fromLocalFile(huge.fileName()))), deterministic(message));
        if (name.endsWith(QLatin1String(".txt"))) {
            QList<double> fractions;
            const auto result = test::runTask(TextAttachmentReader::read(QUrl::fromLocalFile(huge.fileName()),
                                                                         [&](double f) { fractions.append(f); }));
            EXPECT_EQ(error(result), deterministic(message));
            EXPECT_LE(fractions.size(), cap / 262144 + 1) << "abandoned within one chunk past the cap";
        }
    }
}

TEST(TextAttachmentReader, ChunkedReadReportsProgressPerChunk)
{
    test::TempDir dir;
    const QByteArray content = QByteArray(262144 * 2 + 100, 'z');
    QList<double> fractions;
    const auto result = test::runTask(TextAttachmentReader::read(writeFile(dir, "long.log", content),
                                                                 [&](double f) { fractions.append(f); }));
    EXPECT_EQ(attachment(result).text.size(), content.size());
    EXPECT_EQ(attachment(result).mimeType, QStringLiteral("text/plain"));
    ASSERT_EQ(fractions.size(), 4);
    EXPECT_DOUBLE_EQ(fractions.at(0), 262144.0 / content.size());
    EXPECT_DOUBLE_EQ(fractions.at(2), 1.0);
    EXPECT_DOUBLE_EQ(fractions.at(3), 1.0);

    // Without a known size (the kernel reports 0 for this file) every call reports 1.
    fractions.clear();
    const auto status = test::runTask(TextAttachmentReader::read(QUrl::fromLocalFile("/proc/self/status"),
                                                                 [&](double f) { fractions.append(f); }));
    EXPECT_TRUE(attachment(status).text.contains(QLatin1String("Name:")));
    ASSERT_FALSE(fractions.isEmpty());
    for (double f : fractions)
        EXPECT_DOUBLE_EQ(f, 1.0);

    const auto missing = test::runTask(TextAttachmentReader::read(QUrl::fromLocalFile(dir.filePath("gone.txt")), {}));
    EXPECT_EQ(error(missing).kind, ReadError::Kind::retryable);
    const auto latin = test::runTask(TextAttachmentReader::read(writeFile(dir, "l.txt", "\xff\xfe"), {}));
    EXPECT_EQ(error(latin).userMessage, QStringLiteral("「l.txt」不是可读的文本文件：本版本只支持 UTF-8 文本"));
    const auto image = test::runTask(TextAttachmentReader::read(QUrl::fromLocalFile(dir.filePath("x.webp")), {}));
    EXPECT_TRUE(error(image).userMessage.endsWith(QStringLiteral("是图片：请用图片方式发送（每条消息最多 1 张）")));
}

TEST(ImageAttachmentReader, DownscaleTargetSize)
{
    struct Case {
        qint64 width, height;
        QSize expected;
    };
    for (const Case& c : {Case{4000, 3000, {1536, 1152}}, Case{3000, 1, {1536, 1}}, Case{1536, 1000, {1536, 1000}},
                          Case{1537, 1537, {1536, 1536}}, Case{0, 0, {1, 1}}, Case{-5, 20, {1, 20}},
                          // 3072 x 3 scales by one half: 1.5 rounds away from zero.
                          Case{3072, 3, {1536, 2}}, Case{3072, 5, {1536, 3}}})
        EXPECT_EQ(ImageAttachmentReader::downscaleTargetSize(c.width, c.height), c.expected) << c.width << "x" << c.height;
}

TEST(ImageAttachmentReader, ReencodesAsJpegWithinTheLimits)
{
    test::TempDir dir;
    QImage wide(2000, 1000, QImage::Format_ARGB32);
    wide.fill(QColor(20, 120, 220));
    const ConversationAttachment png = attachment(ImageAttachmentReader::read(writeImage(dir, "shot.png", wide, "PNG")));
    EXPECT_EQ(png.fileName, QStringLiteral("shot.png")) << "the name stays although the content is JPEG";
    EXPECT_EQ(png.mimeType, QStringLiteral("image/jpeg"));
    EXPECT_TRUE(png.text.isEmpty());
    EXPECT_EQ(png.imageWidth, 1536);
    EXPECT_EQ(png.imageHeight, 768);
    EXPECT_EQ(png.byteCount, png.imageData->size());
    QByteArray jpegBytes = *png.imageData;
    QBuffer jpeg(&jpegBytes);
    QImageReader decoded(&jpeg);
    EXPECT_EQ(decoded.format(), QByteArray("jpeg"));
    EXPECT_EQ(decoded.size(), QSize(1536, 768));

    QImage small(40, 30, QImage::Format_RGB32);
    small.fill(Qt::red);
    const ConversationAttachment kept = attachment(ImageAttachmentReader::read(writeImage(dir, "small.bmp", small, "BMP")));
    EXPECT_EQ(QSize(int(*kept.imageWidth), int(*kept.imageHeight)), QSize(40, 30)) << "never enlarged";

    // A photo stored sideways with an orientation tag is sent upright.
    QByteArray rotatedBytes;
    QBuffer rotatedBuffer(&rotatedBytes);
    rotatedBuffer.open(QIODevice::WriteOnly);
    QImageWriter rotatedWriter(&rotatedBuffer, "jpeg");
    rotatedWriter.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(rotatedWriter.write(small));
    const ConversationAttachment upright = attachment(ImageAttachmentReader::read(writeFile(dir, "photo.jpg", rotatedBytes)));
    EXPECT_EQ(QSize(int(*upright.imageWidth), int(*upright.imageHeight)), QSize(30, 40));

    // The largest representation wins; on equal areas the earlier one.
    QImage a(10, 10, QImage::Format_RGB32), b(20, 30, QImage::Format_RGB32), c(30, 20, QImage::Format_RGB32);
    for (QImage* image : {&a, &b, &c})
        image->fill(Qt::green);
    const ConversationAttachment chosen = attachment(ImageAttachmentReader::read(QList<QImage>{QImage(), a, b, c}, "multi.tiff"));
    EXPECT_EQ(QSize(int(*chosen.imageWidth), int(*chosen.imageHeight)), QSize(20, 30));
    EXPECT_EQ(error(ImageAttachmentReader::read(QList<QImage>{QImage()}, "none.png")),
              deterministic(QStringLiteral("「none.png」解析不出位图：请另存为 PNG / JPG 再发送")));

    EXPECT_EQ(error(ImageAttachmentReader::read(noise(), "noise.png")),
              deterministic(QStringLiteral("「noise.png」压过后仍超过网关图片上限，未附上：请换一张小一点的图片")));
}

TEST(ImageAttachmentReader, RefusalsAndTheirKinds)
{
    test::TempDir dir;
    EXPECT_EQ(error(ImageAttachmentReader::read(writeFile(dir, "doc.pdf", "x"))),
              deterministic(QStringLiteral("「doc.pdf」不是受支持的图片：请选 PNG / JPG 这类图片文件")));
    EXPECT_TRUE(ImageAttachmentReader::isImageFile(QUrl::fromLocalFile("/x/logo.SVG")));
    EXPECT_EQ(error(ComposerAttachmentReader::read(writeFile(dir, "logo.svg", "<svg/>"))),
              deterministic(QStringLiteral("「logo.svg」的图片格式暂不支持：本版本只转 PNG / JPG，请先转成 PNG / JPG 再发送")));
    EXPECT_EQ(error(ImageAttachmentReader::read(writeFile(dir, "empty.png", ""))),
              (ReadError{QStringLiteral("「empty.png」读取失败：文件不存在或无权限"), ReadError::Kind::retryable}));
    EXPECT_EQ(error(ImageAttachmentReader::read(writeFile(dir, "broken.jpg", "not an image at all"))),
              deterministic(QStringLiteral("「broken.jpg」解码失败：文件可能已损坏或不是有效的图片")));
    EXPECT_EQ(ReadError::toRaw(ReadError::Kind::retryable), QStringLiteral("retryable"));
}

// Every message of the readers and of the staging reads in the running language: in Chinese the
// texts as they always were, in English the same sentences with the name in “”.
TEST(AttachmentMessages, ReadInTheRunningLanguage)
{
    test::TempDir dir;
    const QUrl latin1 = writeFile(dir, "latin1.txt", "caf\xe9");
    const QUrl pdf = writeFile(dir, "doc.pdf", "x");
    const QUrl svg = writeFile(dir, "logo.svg", "<svg/>");
    const QUrl broken = writeFile(dir, "broken.jpg", "not an image at all");
    const QUrl over = writeFile(dir, "over.txt", {});
    ASSERT_TRUE(QFile::resize(over.toLocalFile(), ComposerAttachmentLimits::maxTotalBytes + 1)); // sparse: no disk
    const QImage noisy = noise();
    const auto message = [](const TextAttachmentReader::Result& result) { return error(result).userMessage; };
    // Nine files staged, one of them an image; of four more, one fits and each limit refuses one.
    const auto notice = [] {
        ComposerAttachmentDraft draft;
        for (int i = 0; i < 8; ++i)
            draft.files.append(textFile(QStringLiteral("f%1").arg(i), 1));
        draft.files.append(imageFile("1.jpg"));
        ConversationAttachment big = textFile("big.log", 0);
        big.byteCount = ComposerAttachmentLimits::maxTotalBytes;
        return draft.add({big, imageFile("2.jpg"), textFile("a.txt", 1), textFile("b.txt", 1)}).notice.value_or(QString());
    };
    struct Case {
        const char* what;
        std::function<QString()> make;
        const char* zh;
        const char* en;
    };
    const std::vector<Case> cases{
        {"image to the text reader", [&] { return message(TextAttachmentReader::read(QUrl::fromLocalFile(dir.filePath("notes.PNG")))); },
         "「notes.PNG」是图片：请用图片方式发送（每条消息最多 1 张）",
         "“notes.PNG” is an image: send it as an image (at most 1 image per message)"},
        {"unreadable", [&] { return message(TextAttachmentReader::read(QUrl::fromLocalFile(dir.filePath("lost.txt")))); },
         "「lost.txt」读取失败：文件不存在或无权限", "“lost.txt” could not be read: the file does not exist or may not be opened"},
        {"too large", [&] { return message(TextAttachmentReader::read(over)); }, "「over.txt」超过 30 MB 上限，未附上",
         "“over.txt” is over the 30 MB limit and was not attached"},
        {"not UTF-8", [&] { return message(TextAttachmentReader::read(latin1)); },
         "「latin1.txt」不是可读的文本文件：本版本只支持 UTF-8 文本",
         "“latin1.txt” is not a readable text file: this version reads UTF-8 text only"},
        {"not an image", [&] { return message(ImageAttachmentReader::read(pdf)); },
         "「doc.pdf」不是受支持的图片：请选 PNG / JPG 这类图片文件",
         "“doc.pdf” is not a supported image: choose an image file such as PNG / JPG"},
        {"format not converted", [&] { return message(ImageAttachmentReader::read(svg)); },
         "「logo.svg」的图片格式暂不支持：本版本只转 PNG / JPG，请先转成 PNG / JPG 再发送",
         "The image format of “logo.svg” is not supported yet: this version converts PNG / JPG only, so convert it to PNG / "
         "JPG before sending it"},
        {"not decoded", [&] { return message(ImageAttachmentReader::read(broken)); },
         "「broken.jpg」解码失败：文件可能已损坏或不是有效的图片",
         "“broken.jpg” could not be decoded: the file may be damaged or not a valid image"},
        {"no bitmap", [&] { return message(ImageAttachmentReader::read(QList<QImage>{QImage()}, "none.png")); },
         "「none.png」解析不出位图：请另存为 PNG / JPG 再发送", "No bitmap could be read from “none.png”: save it as PNG / JPG, then send it"},
        {"over the gateway's image limit", [&] { return message(ImageAttachmentReader::read(noisy, "noise.png")); },
         "「noise.png」压过后仍超过网关图片上限，未附上：请换一张小一点的图片",
         "“noise.png” is still over the gateway's image limit after compression and was not attached: choose a smaller image"},
        {"staging over each limit", notice,
         "已附上 1 个，3 个因超出上限未附上：big.log（附件总大小超过 30 MB 上限）、2.jpg（每条消息最多 1 张图片（模型网关限制））、"
         "b.txt（超过每条消息 10 个附件上限）",
         "1 file attached; 3 left out for going over the limits: big.log (the attachments together are over the 30 MB limit), 2.jpg (the "
         "model gateway takes at most 1 image per message), b.txt (over the limit of 10 attachments per message)"},
        {"a message of three images", [] { return *ConversationAttachmentPreflight::check(QString(), {imageFile("a.png"), imageFile("b.png"), imageFile("c.png")}); },
         "本轮有 3 张图片，每条消息最多发 1 张：「b.png、c.png」未发出。请先移除多余图片再发送，草稿已保留。",
         "This message has 3 images and a message takes at most 1: “b.png, c.png” were not sent. Remove the extra images, then send it; "
         "your draft is kept."},
        {"an image too large to send", [] { return *ConversationAttachmentPreflight::check(QString(), {imageFile("big.jpg", 1500001)}); },
         "「big.jpg」太大，图片发不出去：请换一张小一点的图片再发送，草稿已保留。",
         "“big.jpg” is too large to send as an image: choose a smaller image and send it again; your draft is kept."},
        {"too much text in the message", [] { return *ConversationAttachmentPreflight::check(QString(60001, u'x'), {}); },
         "本轮正文 + 文本附件共 58 KB，超过网关 60000 字节上限，未发出（不断尾、不摘要）。正文最大，请拆小后再发送，草稿已保留。",
         "The message and its text attachments come to 58 KB, over the gateway's limit of 60000 bytes, so nothing was sent (nothing is "
         "cut short or summarised). The message text is the largest: split it up, then send it; your draft is kept."},
        {"too much text in a file", [] { return *ConversationAttachmentPreflight::check(QString(969, u'x'), {textFile("a.txt", 59000)}); },
         "本轮正文 + 文本附件共 58 KB，超过网关 60000 字节上限，未发出（不断尾、不摘要）。「a.txt」最大，请拆小后再发送，草稿已保留。",
         "The message and its text attachments come to 58 KB, over the gateway's limit of 60000 bytes, so nothing was sent (nothing is "
         "cut short or summarised). “a.txt” is the largest: split it up, then send it; your draft is kept."},
    };
    const auto restore = qScopeGuard([] { VeskLanguage::setCurrent(VeskLanguage::zhHans); });
    for (const VeskLanguage language : VeskLanguage::allCases) {
        VeskLanguage::setCurrent(language);
        for (const Case& c : cases)
            EXPECT_EQ(c.make().toStdString(), language.isEnglish() ? c.en : c.zh) << c.what << " in " << language.rawValue().toStdString();
    }
}

TEST(ComposerAttachmentImporter, SeparatesFailuresAndRetries)
{
    test::TempDir dir;
    const QUrl good = writeFile(dir, "good.txt", "ok");
    const QUrl later = QUrl::fromLocalFile(dir.filePath("later.csv"));
    const ComposerAttachmentImporter::Outcome outcome = ComposerAttachmentImporter::readURLs({later, good});
    EXPECT_EQ(names(outcome.loaded), QStringList{"good.txt"});
    ASSERT_EQ(outcome.failed.size(), 1);
    const FailedAttachmentImport& failed = outcome.failed.first();
    EXPECT_EQ(failed.fileName, QStringLiteral("later.csv"));
    EXPECT_EQ(failed.reason, QStringLiteral("「later.csv」读取失败：文件不存在或无权限"));
    EXPECT_EQ(failed.sourceURL, later);
    EXPECT_TRUE(failed.retryable);

    writeFile(dir, "later.csv", "a,b");
    EXPECT_EQ(attachment(failed.retry()).mimeType, QStringLiteral("text/csv"));
    EXPECT_FALSE(ComposerAttachmentImporter::readURLs({writeFile(dir, "bad.txt", "\xc3")}).failed.first().retryable);
}

TEST(ComposerPaste, PlansAndNamesPastes)
{
    using ComposerPaste::Plan;
    EXPECT_EQ(ComposerPaste::plan(QString(500, u'x')), Plan::insertIntoInput);
    EXPECT_EQ(ComposerPaste::plan(QString(501, u'x')), Plan::convertToAttachment);
    QString family;
    for (int i = 0; i < 500; ++i)
        family += QStringLiteral("👨‍👩‍👧");
    EXPECT_EQ(ComposerPaste::plan(family), Plan::insertIntoInput) << "a combined emoji counts once";
    const QString fifteen = QStringList(15, QStringLiteral("l")).join(u'\n');
    EXPECT_EQ(ComposerPaste::plan(fifteen), Plan::insertIntoInput);
    EXPECT_EQ(ComposerPaste::plan(fifteen + u'\n'), Plan::convertToAttachment);
    EXPECT_EQ(ComposerPaste::plan(QStringList(20, QStringLiteral("l")).join(QStringLiteral("\r\n"))), Plan::insertIntoInput)
        << "a CR LF pair is one character, not a line feed";

    const QDateTime pasted(QDate(2025, 3, 7), QTime(9, 5, 30), Qt::LocalTime);
    const ConversationAttachment text = ComposerPaste::makeAttachment(QStringLiteral("一二三四五六七八九十"), pasted);
    EXPECT_EQ(text.fileName, QStringLiteral("粘贴文本 03-07 09:05.txt"));
    EXPECT_EQ(text.byteCount, 30);
    EXPECT_EQ(text.mimeType, QStringLiteral("text/plain"));
    EXPECT_FALSE(text.isImage());
    EXPECT_EQ(ComposerPaste::pastedImageFileName(pasted), QStringLiteral("粘贴图片 03-07 09:05.jpg"));

    QImage image(3000, 10, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const ConversationAttachment pastedImage = attachment(ComposerPaste::makeImageAttachment(image, pasted));
    EXPECT_EQ(pastedImage.fileName, QStringLiteral("粘贴图片 03-07 09:05.jpg"));
    EXPECT_EQ(pastedImage.imageWidth, 1536);
    EXPECT_EQ(pastedImage.imageHeight, 5);
}

TEST(ConversationAttachmentPreflight, RefusesWholeInOrder)
{
    using ConversationAttachmentPreflight::check;
    EXPECT_EQ(check(QStringLiteral("hi"), {}), std::nullopt);
    EXPECT_EQ(check(QString(), {imageFile("a.png"), textFile("t", 3), imageFile("b.png"), imageFile("c.png")}),
              QStringLiteral("本轮有 3 张图片，每条消息最多发 1 张：「b.png、c.png」未发出。请先移除多余图片再发送，草稿已保留。"));
    // Images first: two images and far too much text report the images.
    EXPECT_TRUE(check(QString(100000, u'x'), {imageFile("a.png"), imageFile("b.png")})->startsWith(QStringLiteral("本轮有 2 张图片")));

    // 1500000 bytes are 2000000 Base64 characters; one byte more goes over.
    EXPECT_EQ(check(QString(), {imageFile("ok.jpg", 1500000)}), std::nullopt);
    EXPECT_EQ(check(QString(), {imageFile("big.jpg", 1500001)}),
              QStringLiteral("「big.jpg」太大，图片发不出去：请换一张小一点的图片再发送，草稿已保留。"));

    EXPECT_EQ(check(QString(60000, u'x'), {}), std::nullopt);
    EXPECT_EQ(check(QString(60001, u'x'), {}),
              QStringLiteral("本轮正文 + 文本附件共 58 KB，超过网关 60000 字节上限，未发出（不断尾、不摘要）。正文最大，请拆小后再发送，草稿已保留。"));
    EXPECT_TRUE(check(QString(20001, u'中'), {imageFile("p.jpg")})->endsWith(QStringLiteral("（不断尾、不摘要）。正文最大，请拆小后再发送，草稿已保留。")))
        << "Chinese counts three bytes; an image is no culprit";

    // The header "〔附件：a.txt（57 KB）〕" and its line feed are 32 bytes: 969 + 32 + 59000 = 60001.
    const ConversationAttachment a = textFile("a.txt", 59000);
    EXPECT_EQ(check(QString(968, u'x'), {a}), std::nullopt);
    EXPECT_EQ(check(QString(969, u'x'), {textFile("small.txt", 1), a}),
              QStringLiteral("本轮正文 + 文本附件共 58 KB，超过网关 60000 字节上限，未发出（不断尾、不摘要）。「a.txt」最大，请拆小后再发送，草稿已保留。"));
}
