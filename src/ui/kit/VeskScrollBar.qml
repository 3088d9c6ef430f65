import QtQuick
import QtQuick.Controls

// The kit's scroll bar, for every scrolling view: shown only while it has something to scroll
// (or is asked to show always). Qt's style keeps an "as needed" bar shown even when the content
// fits and it draws nothing, and a shown bar takes every press along its strip, over whatever
// lies beneath: a row's button at the bottom or right edge of a view lost the presses on its
// last few pixels to a bar nobody could see. A bar with something to scroll draws its handle as
// the pointer comes over it, before any press lands there.
ScrollBar {
    visible: policy === ScrollBar.AlwaysOn || (policy === ScrollBar.AsNeeded && size < 1.0)
}
