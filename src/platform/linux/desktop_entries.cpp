#include "platform/linux/desktop_entries.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

#include <sys/stat.h>
#include <time.h>

#include <algorithm>

namespace vesk {

namespace {

// The escapes of a desktop entry string value: \s \n \t \r and \\.
QString unescapeValue(const QString& value)
{
    QString result;
    result.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= value.size()) {
            result += c;
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's': result += QLatin1Char(' '); break;
        case 'n': result += QLatin1Char('\n'); break;
        case 't': result += QLatin1Char('\t'); break;
        case 'r': result += QLatin1Char('\r'); break;
        case '\\': result += QLatin1Char('\\'); break;
        default: result += QLatin1Char('\\'); result += next; break;
        }
    }
    return result;
}

// A folder's modification time in nanoseconds; -1 when it is no folder.
qint64 modificationTime(const QString& folder)
{
    struct stat info {};
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return -1;
    return qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// The kernel stamps a change with its coarse clock: one tick may hold a read and a change made
// right after it, which the stamp then cannot tell apart.
qint64 coarseNow()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

qint64 coarseTick()
{
    timespec resolution {};
    ::clock_getres(CLOCK_REALTIME_COARSE, &resolution);
    return std::max<qint64>(qint64(resolution.tv_sec) * 1000000000 + resolution.tv_nsec, 1);
}

// The folder and its sub-folders (where entries may sit too); nothing when it does not exist.
QStringList foldersOf(const QString& dir)
{
    if (!QFileInfo(dir).isDir())
        return {};
    QStringList folders{dir};
    QDirIterator it(dir, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        folders << it.next();
    return folders;
}

} // namespace

DesktopEntries::DesktopEntries(QStringList applicationDirs, QObject* parent)
    : QObject(parent)
    , dirs_(applicationDirs.isEmpty() ? defaultApplicationDirs() : std::move(applicationDirs))
{
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &DesktopEntries::folderChanged);
    watch();
}

DesktopEntries::~DesktopEntries() = default;

QStringList DesktopEntries::defaultApplicationDirs()
{
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

std::optional<DesktopEntries::Entry> DesktopEntries::parse(const QString& path, const QString& id)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    const QString locale = QLocale::system().name();  // "zh_CN"
    const QString language = locale.section(QLatin1Char('_'), 0, 0);
    Entry entry;
    entry.id = id;
    entry.path = path;
    QString localName;
    QString languageName;
    QString type;
    bool inMainGroup = false;
    bool hidden = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = unescapeValue(line.mid(eq + 1).trimmed());
        if (key == QLatin1String("Name"))
            entry.name = value;
        else if (key == QStringLiteral("Name[%1]").arg(locale))
            localName = value;
        else if (key == QStringLiteral("Name[%1]").arg(language))
            languageName = value;
        else if (key == QLatin1String("Exec"))
            entry.exec = value;
        else if (key == QLatin1String("StartupWMClass"))
            entry.startupWMClass = value;
        else if (key == QLatin1String("Type"))
            type = value;
        else if (key == QLatin1String("Hidden"))
            hidden = value == QLatin1String("true");
        else if (key == QLatin1String("NoDisplay"))
            entry.noDisplay = value == QLatin1String("true");
    }
    if (hidden || (!type.isEmpty() && type != QLatin1String("Application")))
        return std::nullopt;
    entry.untranslatedName = entry.name;
    if (!localName.isEmpty())
        entry.name = localName;
    else if (!languageName.isEmpty())
        entry.name = languageName;
    return entry;
}

DesktopEntries::Stamp DesktopEntries::currentStamp() const
{
    Stamp now;
    now.reserve(stamp_.size());
    for (const auto& [folder, time] : stamp_)
        now.append({folder, modificationTime(folder)});
    return now;
}

void DesktopEntries::loadIfNeeded()
{
    if (loaded_ && !recent_ && currentStamp() == stamp_)
        return;
    // The folders' times are taken before their entries are read: a change made meanwhile shows
    // at the next lookup. A folder changed within the clock's last tick may change again unseen
    // in the same tick: it is read again at the next lookup, until its time lies behind.
    const qint64 started = coarseNow();
    const qint64 tick = coarseTick();
    stamp_.clear();
    recent_ = false;
    for (const QString& dir : std::as_const(dirs_)) {
        for (const QString& folder : foldersOf(dir)) {
            const qint64 time = modificationTime(folder);
            stamp_.append({folder, time});
            recent_ = recent_ || time >= started - tick;
        }
        if (!QFileInfo(dir).isDir())
            stamp_.append({dir, -1});
    }
    loaded_ = true;
    entries_.clear();
    byLowerId_.clear();
    for (const QString& dir : std::as_const(dirs_)) {
        const QDir base(dir);
        QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QString id = base.relativeFilePath(path);
            id.chop(int(sizeof(".desktop") - 1));
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            const QString key = id.toLower();
            if (byLowerId_.contains(key))
                continue;
            if (auto entry = parse(path, id)) {
                entry->folder = dir;
                byLowerId_.insert(key, entries_.size());
                entries_.append(std::move(*entry));
            }
        }
    }
}

void DesktopEntries::watch()
{
    QStringList wanted;
    for (const QString& dir : std::as_const(dirs_)) {
        const QStringList folders = foldersOf(dir);
        if (!folders.isEmpty()) {
            wanted << folders;
            continue;
        }
        // A folder made later (the first application installed for the user) shows as a change of
        // the nearest folder that exists.
        QString parent = QFileInfo(dir).absolutePath();
        while (!QFileInfo(parent).isDir() && parent != QFileInfo(parent).absolutePath())
            parent = QFileInfo(parent).absolutePath();
        if (QFileInfo(parent).isDir())
            wanted << parent;
    }
    wanted.removeDuplicates();
    const QStringList watched = watcher_.directories();
    QStringList gone;
    for (const QString& folder : watched) {
        if (!wanted.contains(folder))
            gone << folder;
    }
    if (!gone.isEmpty())
        watcher_.removePaths(gone);
    QStringList added;
    for (const QString& folder : std::as_const(wanted)) {
        if (!watched.contains(folder))
            added << folder;
    }
    if (!added.isEmpty())
        watcher_.addPaths(added);
}

void DesktopEntries::folderChanged()
{
    {
        std::lock_guard lock(mutex_);
        loaded_ = false;
    }
    watch();
    emit changed();
}

QList<InstalledApplication> DesktopEntries::installed()
{
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    QList<InstalledApplication> all;
    all.reserve(entries_.size());
    for (const Entry& entry : std::as_const(entries_))
        all.append({entry.id, entry.path, entry.folder, entry.name, entry.untranslatedName, entry.exec,
                    entry.startupWMClass, entry.noDisplay});
    return all;
}

std::optional<DesktopEntries::Entry> DesktopEntries::byId(const QString& id)
{
    if (id.isEmpty())
        return std::nullopt;
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    const auto it = byLowerId_.constFind(id.toLower());
    if (it != byLowerId_.constEnd())
        return entries_.at(*it);
    return std::nullopt;
}

std::optional<DesktopEntries::Entry> DesktopEntries::forWindowClass(const QString& instance,
                                                                    const QString& windowClass)
{
    if (instance.isEmpty() && windowClass.isEmpty())
        return std::nullopt;
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    for (const QString& wanted : {windowClass, instance}) {
        if (wanted.isEmpty())
            continue;
        for (const Entry& entry : std::as_const(entries_)) {
            if (!entry.startupWMClass.isEmpty()
                && entry.startupWMClass.compare(wanted, Qt::CaseInsensitive) == 0)
                return entry;
        }
    }
    for (const QString& wanted : {windowClass, instance}) {
        if (wanted.isEmpty())
            continue;
        const auto it = byLowerId_.constFind(wanted.toLower());
        if (it != byLowerId_.constEnd())
            return entries_.at(*it);
    }
    // Many entries carry a reverse-DNS id ("org.xfce.mousepad") and no StartupWMClass while the
    // program's windows are classed by its plain name ("mousepad"): the id's last part names it.
    for (const QString& wanted : {windowClass, instance}) {
        if (wanted.isEmpty())
            continue;
        for (const Entry& entry : std::as_const(entries_)) {
            const QString last = entry.id.section(QLatin1Char('.'), -1);
            if (last != entry.id && last.compare(wanted, Qt::CaseInsensitive) == 0)
                return entry;
        }
    }
    return std::nullopt;
}

} // namespace vesk
