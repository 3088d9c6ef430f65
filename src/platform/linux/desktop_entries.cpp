#include "platform/linux/desktop_entries.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QStandardPaths>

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

} // namespace

DesktopEntries::DesktopEntries(QStringList applicationDirs)
    : dirs_(applicationDirs.isEmpty() ? defaultApplicationDirs() : std::move(applicationDirs))
{
}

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
    if (!localName.isEmpty())
        entry.name = localName;
    else if (!languageName.isEmpty())
        entry.name = languageName;
    return entry;
}

void DesktopEntries::loadIfNeeded(bool afterMiss)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (loaded_ && (!afterMiss || loadedAt_.secsTo(now) < 60))
        return;
    loaded_ = true;
    loadedAt_ = now;
    entries_.clear();
    byLowerId_.clear();
    for (const QString& dir : dirs_) {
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
                byLowerId_.insert(key, entries_.size());
                entries_.append(std::move(*entry));
            }
        }
    }
}

std::optional<DesktopEntries::Entry> DesktopEntries::byId(const QString& id)
{
    if (id.isEmpty())
        return std::nullopt;
    std::lock_guard lock(mutex_);
    for (bool afterMiss : {false, true}) {
        loadIfNeeded(afterMiss);
        const auto it = byLowerId_.constFind(id.toLower());
        if (it != byLowerId_.constEnd())
            return entries_.at(*it);
    }
    return std::nullopt;
}

std::optional<DesktopEntries::Entry> DesktopEntries::forWindowClass(const QString& instance,
                                                                    const QString& windowClass)
{
    if (instance.isEmpty() && windowClass.isEmpty())
        return std::nullopt;
    std::lock_guard lock(mutex_);
    for (bool afterMiss : {false, true}) {
        loadIfNeeded(afterMiss);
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
    }
    return std::nullopt;
}

} // namespace vesk
