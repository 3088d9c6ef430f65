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

bool ReportImageFile::makeFolder(const QString& folder)
{
    if (QFileInfo(folder).isDir())
        return true;
    if (QDir().mkpath(folder) && QFileInfo(folder).isDir())
        return true;
    reportFailure(QStringLiteral("the folder %1 could not be made").arg(folder));
    return false;
}

std::optional<QString> ReportImageFile::save(const QImage& image, const QString& folder, const QDateTime& now,
                                             const QTimeZone& timeZone, QString* error)
{
    const auto failed = [error](const QString& logged, const QString& told) -> std::optional<QString> {
        reportFailure(logged);
        if (error)
            *error = told;
        return std::nullopt;
    };
    if (image.isNull())
        return failed(QStringLiteral("the rendered page gave no image"), QStringLiteral("报告页面没能画成图片"));
    if (folder.isEmpty())
        return failed(QStringLiteral("no Desktop folder is known"), QStringLiteral("系统没有指定桌面文件夹"));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return failed(QStringLiteral("the image could not be encoded as PNG"), QStringLiteral("图片无法编码为 PNG"));

    const QString path = freePath(folder, baseName(now, timeZone));
    // Through the one writer that checks every write: a full disk is a failure, never a path to
    // an empty or cut image.
    QString why;
    if (!JsonFile::writeBytes(path, png, &why, JsonFile::Folders::usersOwn))
        return failed(why, why);
    return path;
}

} // namespace vesk
