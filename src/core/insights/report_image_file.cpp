#include "core/insights/report_image_file.h"

#include "core/base/json.h"
#include "core/base/log.h"
#include "core/config/vesk_date_formatters.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace vesk {

namespace {

void reportFailure(const QString& description)
{
    logLine(QStringLiteral("Vesk"), QStringLiteral("保存报告图片失败: ") + description);
}

} // namespace

QString ReportImageFile::baseName(const QDateTime& now, const QTimeZone& timeZone)
{
    return QStringLiteral("Vesk_Report_") +
           VeskDateFormatters::string(now, QStringLiteral("yyyy-MM-dd_HH-mm"), std::nullopt, timeZone);
}

QString ReportImageFile::freePath(const QString& folder, const QString& baseName)
{
    const QDir dir(folder);
    QString path = dir.filePath(baseName + QStringLiteral(".png"));
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = dir.filePath(baseName + QStringLiteral("-%1.png").arg(n));
    return path;
}

QString ReportImageFile::desktopFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

std::optional<QString> ReportImageFile::save(const QImage& image, const QString& folder, const QDateTime& now,
                                             const QTimeZone& timeZone)
{
    if (image.isNull()) {
        reportFailure(QStringLiteral("the rendered page gave no image"));
        return std::nullopt;
    }
    if (folder.isEmpty()) {
        reportFailure(QStringLiteral("no Desktop folder is known"));
        return std::nullopt;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        reportFailure(QStringLiteral("the image could not be encoded as PNG"));
        return std::nullopt;
    }

    const QString path = freePath(folder, baseName(now, timeZone));
    // Through the one writer that checks every write: a full disk is a failure, never a path to
    // an empty or cut image.
    QString error;
    if (!JsonFile::writeBytes(path, png, &error, JsonFile::Folders::usersOwn)) {
        reportFailure(error);
        return std::nullopt;
    }
    return path;
}

} // namespace vesk
