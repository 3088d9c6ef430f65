#pragma once

// For the screens' tests that link Qt Quick. Header only: tests/support itself does not link it.

#include <QList>
#include <QQuickItem>
#include <QQuickWindow>

namespace vesk::test {

// Every visible item of the window's scene, parents before children (an invisible item hides its
// subtree).
inline QList<QQuickItem*> visibleItems(const QQuickWindow& window)
{
    QList<QQuickItem*> found;
    QList<QQuickItem*> pending{window.contentItem()};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeFirst();
        if (!item->isVisible())
            continue;
        found.append(item);
        pending += item->childItems();
    }
    return found;
}

} // namespace vesk::test
