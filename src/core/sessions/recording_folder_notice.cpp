#include "core/sessions/recording_folder_notice.h"

#include "core/config/l10n.h"

#include <QDir>

namespace vesk {

QString recordingFolderNotice(const RecordingSession& session, bool opened)
{
    const QString time = session.startTime.toLocalTime().toString(QStringLiteral("HH:mm"));
    if (opened)
        return L10n::format(QStringLiteral("已在文件管理器中打开 %@ 的录制文件夹"), time);
    return L10n::format(QStringLiteral("没有文件管理器可以打开 %@ 的录制文件夹：%@"), time,
                        QDir::toNativeSeparators(session.directory));
}

} // namespace vesk
