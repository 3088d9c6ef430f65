#pragma once

#include <QPoint>
#include <QRect>
#include <QtGlobal>

#include <functional>

namespace vesk {

// Vesk's own panel: the small window that stays above every other while the automation loop runs,
// in a corner of the screen (it stands in for the minimised main window's card). A click by the
// pointer that would land on it asks it to stand aside first, so that the click reaches the
// control under it and the user sees that control. The window that shows the panel fills this in
// (an empty function: no panel); it is set and asked on the main thread only.
struct OwnPanel {
    // Its window while it shows, by the window system's id (WindowInfo::windowId); 0: none shows.
    std::function<quint64()> window;
    // Moves it where it keeps clear of `area` (screen pixels) where it can, and of `point` at least,
    // and keeps it clear of them for the rest of the run, however it grows or shrinks; false where
    // no place on the screen does, and it stays where it is. It has asked the window system, which
    // places it a moment later.
    std::function<bool(QRect area, QPoint point)> standAside;
};

} // namespace vesk
