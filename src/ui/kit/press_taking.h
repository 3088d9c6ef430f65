#pragma once

#include <QPointF>

class QQuickItem;

namespace vesk {

// How an item answers a press that reaches it, as the window delivers one: the press goes on to
// what lies below (a plain text, a layout, an item with only a hover handler), stops there without
// doing anything (a pane, a scrolling view's empty part, a read-only field), or the item acts on it (a button, an
// editable field, a control that takes the focus on a click, a mouse area, an item whose pointer
// handler takes the press). The press guard asks which item a press reaches; a tooltip asks which
// controls it must not lie over: the same answer for both. Main thread.
enum class PressTaking { passes, stops, acts };

// How `item` itself (not what lies in it) answers a press of `button`; `at`, in the item's own
// coordinates, tells whether a rich text's link lies under it (without it a text lets presses pass).
PressTaking pressTaking(const QQuickItem& item, Qt::MouseButton button, const QPointF* at = nullptr);

// The item a press of `button` at the scene point `at` goes to first, as the window picks it: the
// topmost visible, enabled one under it that does not let it pass, inside every clip around it;
// null where the press reaches no item under `root`.
QQuickItem* itemTakingPress(QQuickItem& root, QPointF at, Qt::MouseButton button);

} // namespace vesk
