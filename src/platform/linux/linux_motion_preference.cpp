#include "platform/linux/linux_motion_preference.h"

#include "platform/linux/gsettings_boolean.h"
#include "platform/linux/xsettings_watch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QStandardPaths>

namespace vesk {

LinuxMotionPreference::Sources LinuxMotionPreference::sessionSources()
{
    Sources sources;
    QStringList folders{QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)};
    QString system = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (system.isEmpty())
        system = QStringLiteral("/etc/xdg");
    folders += system.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& folder : folders)
        sources.kdeGlobals.append(QDir(folder).filePath(QStringLiteral("kdeglobals")));
    return sources;
}

LinuxMotionPreference::LinuxMotionPreference(Sources sources, QObject* parent)
    : MotionPreference(parent)
    , sources_(std::move(sources))
{
    if (sources_.gnome)
        gnome_ = std::make_unique<GSettingsBoolean>("org.gnome.desktop.interface", "enable-animations", [this] { refresh(); },
                                                    sources_.gnomeBackend);
    if (sources_.xDisplay) {
        xsettings_ = new XSettingsWatch(sources_.xDisplay->isEmpty() ? nullptr : sources_.xDisplay->constData(), this);
        connect(xsettings_, &XSettingsWatch::changed, this, &LinuxMotionPreference::refresh);
    }
    if (!sources_.kdeGlobals.isEmpty()) {
        kdeWatcher_ = new QFileSystemWatcher(this);
        // A file saved by renaming a new one over it drops its watch: the folder sees the rename.
        const auto changed = [this] {
            watchKdeFiles();
            refresh();
        };
        connect(kdeWatcher_, &QFileSystemWatcher::fileChanged, this, changed);
        connect(kdeWatcher_, &QFileSystemWatcher::directoryChanged, this, changed);
        watchKdeFiles();
    }
    reduces_ = computeReduces();
}

LinuxMotionPreference::~LinuxMotionPreference() = default;

std::optional<bool> LinuxMotionPreference::kdeAnimationsEnabled(const QByteArray& kdeglobals)
{
    // KDE's configuration format: "[Group]" headers (a group may carry "[$i]" and nest as
    // "[A][B]"), "Key=Value" entries whose key may carry "[$i]" or a locale, "#" comments.
    bool inKde = false;
    std::optional<bool> enabled;
    for (QByteArray line : kdeglobals.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            QByteArray group = line;
            if (group.endsWith("[$i]"))
                group.chop(4);
            inKde = group == "[KDE]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!inKde || equals < 0)
            continue;
        QByteArray key = line.left(equals).trimmed();
        if (key.endsWith("[$i]"))
            key.chop(4);
        if (key != "AnimationDurationFactor")
            continue;
        bool ok = false;
        const double factor = line.mid(equals + 1).trimmed().toDouble(&ok);
        if (ok)
            enabled = factor > 0;
    }
    return enabled;
}

bool LinuxMotionPreference::computeReduces() const
{
    if (gnome_ && gnome_->value() == false)
        return true;
    if (xsettings_ && xsettings_->integer("Gtk/EnableAnimations") == 0)
        return true;
    for (const QString& path : sources_.kdeGlobals) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The file is a few kilobytes; a larger one is not KDE's.
        if (const std::optional<bool> enabled = kdeAnimationsEnabled(file.read(1 << 20)))
            return !*enabled;
    }
    return false;
}

void LinuxMotionPreference::refresh()
{
    const bool reduces = computeReduces();
    if (reduces == reduces_)
        return;
    reduces_ = reduces;
    emit reducesMotionChanged();
}

void LinuxMotionPreference::watchKdeFiles()
{
    for (const QString& path : sources_.kdeGlobals) {
        const QFileInfo info(path);
        if (info.exists() && !kdeWatcher_->files().contains(path))
            kdeWatcher_->addPath(path);
        const QString folder = info.absolutePath();
        if (QFileInfo::exists(folder) && !kdeWatcher_->directories().contains(folder))
            kdeWatcher_->addPath(folder);
    }
}

} // namespace vesk
