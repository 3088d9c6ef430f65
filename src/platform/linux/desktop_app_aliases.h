#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// The application name and bundle identifier under which the window-title parser and the
// work-category classifier know an application. Their lists are written with the names of the
// other desktop ("Google Chrome", "com.google.Chrome"); a Linux desktop reports desktop-entry ids
// ("google-chrome"), so the window backend translates the frontmost application through this table.
struct DesktopAppAlias {
    QString appName;
    QString bundleIdentifier;

    bool operator==(const DesktopAppAlias&) const = default;
};

// Looks up a desktop-entry id (or WM_CLASS); a trailing ".desktop" and letter case are ignored.
// Nothing for an application the table does not know: the caller keeps what it has.
std::optional<DesktopAppAlias> desktopAppAlias(const QString& desktopEntryId);

// The desktop-entry ids (and WM_CLASS names) the table translates to `bundleIdentifier`, so that an
// identifier the window backend reported can be found on disk again. Empty for identifiers the
// table does not produce.
QStringList desktopEntryIdsForAlias(const QString& bundleIdentifier);

} // namespace vesk
