#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace vesk {

// Where and how an exported narrative report image is written.
class ReportImageFile {
public:
    ReportImageFile() = delete;

    // "Vesk_Report_" + local time as "yyyy-MM-dd_HH-mm" (no extension).
    static QString baseName(const QDateTime& now, const QTimeZone& timeZone = QTimeZone::systemTimeZone());
    // "<folder>/<baseName>.png", or with "-2", "-3", ... before ".png" when that name is taken, so
    // that an earlier export is never replaced.
    static QString freePath(const QString& folder, const QString& baseName);
    // The user's desktop folder: XDG_DESKTOP_DIR of the user's folder list (user-dirs.dirs under
    // $XDG_CONFIG_HOME), else ~/Desktop; empty when there is no home. It may not exist yet.
    static QString desktopFolder();
    // Makes `folder` (and its parents) when it is missing; false, after one
    // "[Vesk] 保存报告图片失败: " log line, when it is no folder and cannot be made.
    static bool makeFolder(const QString& folder);

    // Encodes `image` as PNG and writes it under a free name in `folder`, atomically (a failed
    // write leaves no partial file) and private to the user. The path written, or nothing after
    // one "[Vesk] 保存报告图片失败: " log line, with why in `error` for the user (a string-table
    // key or the writer's error text). Main thread.
    static std::optional<QString> save(const QImage& image, const QString& folder, const QDateTime& now,
                                       const QTimeZone& timeZone = QTimeZone::systemTimeZone(),
                                       QString* error = nullptr);
};

} // namespace vesk
