#pragma once

// For the screens' tests that link Qt Quick. Header only: tests/support itself does not link it.

#include <QCoreApplication>
#include <QImage>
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

// Brings a window's items up to date with the state before a test reads them: runs the queued
// work, then polishes and renders the window at once (a ListView makes its rows and a layout
// places its children when the window polishes), then runs what the polish queued. Without the
// forced frame, what the item tree holds depends on whether the window's frame timer happened to
// fire during the event-loop passes, that is on the machine's speed. Answers the rendered image.
inline QImage settle(QQuickWindow& window)
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    QImage image = window.grabWindow();
    QCoreApplication::processEvents();
    return image;
}

} // namespace vesk::test
