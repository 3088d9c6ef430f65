#pragma once

#include <QString>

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

} // namespace vesk
