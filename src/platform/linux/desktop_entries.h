#pragma once

#include "platform/workspace.h"

#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

namespace vesk {

// The installed applications as the XDG desktop entries describe them ($XDG_DATA_HOME/applications,
// then each $XDG_DATA_DIRS/applications; the first entry of an id wins). The id of an entry (its
// file name without ".desktop", sub-folders joined with "-") stands where other systems use a
// bundle identifier. One index for everything that names applications: the window backend, the
// launcher and the tool discovery read the same entries.
//
// The folders are read on first use and again once they changed: every lookup compares the
// folders' modification times with those of the last read (so a lookup right after an install or
// removal sees it; a folder changed within a tick of the clock that stamps it is read again until
// it is older), and a watch on the folders (their nearest existing parent while they do not exist)
// reports a change as `changed()`, for the views that keep what they were told.
// Lookups are thread-safe; the object itself (its watch and signal) belongs to the thread that
// made it.
class DesktopEntries final : public QObject {
    Q_OBJECT
public:
    struct Entry {
        QString id;                // "org.gnome.TextEditor"
        QString path;              // the .desktop file
        QString folder;            // the applications folder it was found in
        QString name;              // Name=, localised for the system locale when the entry has it
        QString untranslatedName;  // Name= as written
        QString exec;              // Exec= as written, field codes included
        QString startupWMClass;    // StartupWMClass=
        bool noDisplay = false;    // NoDisplay=true: an application the menus do not offer
    };

    // Folders that hold the .desktop files, most important first. Empty means the XDG defaults.
    explicit DesktopEntries(QStringList applicationDirs = {}, QObject* parent = nullptr);
    ~DesktopEntries() override;

    static QStringList defaultApplicationDirs();

    std::optional<Entry> byId(const QString& id);
    // The entry of a window with WM_CLASS (instance, class): StartupWMClass first, then the id,
    // then the last part of a reverse-DNS id.
    std::optional<Entry> forWindowClass(const QString& instance, const QString& windowClass);
    // Every entry, in folder order.
    QList<InstalledApplication> installed();

    // Reads one desktop entry file; empty when it is no application entry.
    static std::optional<Entry> parse(const QString& path, const QString& id);

signals:
    // A folder changed: an application was installed, removed or renamed.
    void changed();

private:
    // The folders read and their modification times (nanoseconds; -1 for a missing folder).
    using Stamp = QList<std::pair<QString, qint64>>;
    Stamp currentStamp() const;
    void loadIfNeeded();  // with the mutex held
    void watch();         // the owning thread
    void folderChanged();

    std::mutex mutex_;
    QStringList dirs_;
    QList<Entry> entries_;
    QHash<QString, qsizetype> byLowerId_;
    bool loaded_ = false;
    Stamp stamp_;          // of the last read
    bool recent_ = false;  // a folder of the last read changed within a tick of it
    QFileSystemWatcher watcher_;
};

} // namespace vesk
