#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

namespace vesk {

// The installed applications as the XDG desktop entries describe them ($XDG_DATA_HOME/applications,
// then each $XDG_DATA_DIRS/applications; the first entry of an id wins). The id of an entry (its
// file name without ".desktop", sub-folders joined with "-") stands where other systems use a
// bundle identifier. Thread-safe; the folders are read on first use and again, at most once a
// minute, when a lookup finds nothing.
class DesktopEntries {
public:
    struct Entry {
        QString id;              // "org.gnome.TextEditor"
        QString path;            // the .desktop file
        QString name;            // Name=, localised for the system locale when the entry has it
        QString exec;            // Exec= as written, field codes included
        QString startupWMClass;  // StartupWMClass=
        bool noDisplay = false;  // NoDisplay=true: an application the menus do not offer
    };

    // Folders that hold the .desktop files, most important first. Empty means the XDG defaults.
    explicit DesktopEntries(QStringList applicationDirs = {});

    static QStringList defaultApplicationDirs();

    std::optional<Entry> byId(const QString& id);
    // The entry of a window with WM_CLASS (instance, class): StartupWMClass first, then the id,
    // then the last part of a reverse-DNS id.
    std::optional<Entry> forWindowClass(const QString& instance, const QString& windowClass);

    // Reads one desktop entry file; empty when it is no application entry.
    static std::optional<Entry> parse(const QString& path, const QString& id);

private:
    void loadIfNeeded(bool afterMiss);

    std::mutex mutex_;
    QStringList dirs_;
    QList<Entry> entries_;
    QHash<QString, qsizetype> byLowerId_;
    bool loaded_ = false;
    QDateTime loadedAt_;
};

} // namespace vesk
