#include "platform/linux/linux_login_item.h"

#include "core/base/json.h"
#include "core/config/l10n.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace vesk {

namespace {

// Quotes an Exec= argument the way desktop entries require.
QString quoteExecArgument(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = argument.isEmpty();
    for (QChar c : argument)
        needsQuotes = needsQuotes || reserved.contains(c);
    QString escaped = argument;
    escaped.replace(QLatin1Char('%'), QLatin1String("%%"));
    if (!needsQuotes)
        return escaped;
    QString quoted;
    for (QChar c : std::as_const(escaped)) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // In a desktop file the backslashes themselves are escaped once more.
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

QString LinuxLoginItem::launcherBeside(const QString& programPath)
{
    return QFileInfo(programPath).dir().filePath(QStringLiteral("vesk-launcher"));
}

LinuxLoginItem::LinuxLoginItem(QString launcherPath, QString autostartDir)
    : launcherPath_(launcherPath.isEmpty() ? launcherBeside(QCoreApplication::applicationFilePath())
                                           : std::move(launcherPath))
    , autostartDir_(autostartDir.isEmpty()
                        ? QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                              .filePath(QStringLiteral("autostart"))
                        : std::move(autostartDir))
{
}

QString LinuxLoginItem::entryPath() const
{
    return QDir(autostartDir_).filePath(QLatin1String(kLauncherIdentifier) + QLatin1String(".desktop"));
}

LoginItem::Status LinuxLoginItem::status()
{
    if (!QFileInfo(launcherPath_).isExecutable())
        return Status::notFound;
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return Status::disabled;
    bool enabled = true;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line == QLatin1String("Hidden=true") || line == QLatin1String("X-GNOME-Autostart-enabled=false"))
            enabled = false;
    }
    return enabled ? Status::enabled : Status::disabled;
}

bool LinuxLoginItem::enable(QString* error)
{
    if (!QFileInfo(launcherPath_).isExecutable()) {
        if (error)
            *error = L10n::format(QStringLiteral("找不到登录启动程序 %@。"), launcherPath_);
        return false;
    }
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Vesk\n"
                                         "Exec=%1\n"
                                         "X-GNOME-Autostart-enabled=true\n"
                                         "NoDisplay=true\n")
                              .arg(quoteExecArgument(launcherPath_));
    return JsonFile::writeBytes(entryPath(), entry.toUtf8(), error);
}

bool LinuxLoginItem::disable(QString* error)
{
    QFile file(entryPath());
    if (!file.exists() || file.remove())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

} // namespace vesk
