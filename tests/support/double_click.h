#pragma once

// A double-click on a Qt Quick window, for the screens' tests that link Qt Quick and Qt Test.
// Header only: tests/support itself does not link Qt Quick.

#include "support/quick_items.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTest>

#include <functional>

namespace vesk::test {

// The middle of `item` in its window's scene.
inline QPointF sceneCentre(const QQuickItem& item)
{
    return item.mapToScene(QPointF(item.width() / 2, item.height() / 2));
}

// Whether a visible item named `name` lies under the scene point `at`.
inline bool namedItemUnder(const QQuickWindow& window, const QString& name, QPointF at)
{
    for (const QQuickItem* item : visibleItems(window)) {
        if (item->objectName() == name && item->contains(item->mapFromScene(at)))
            return true;
    }
    return false;
}

// Waits until a visible item named `name` lies under the scene point `at` (a list moving its rows up
// as one goes); false when none comes there, and only once the wait's guard has run out: to check
// that none lies there, let the window settle and ask namedItemUnder.
inline bool comesUnder(const QQuickWindow& window, const QString& name, QPointF at)
{
    return spinUntil([&] { return namedItemUnder(window, name, at); });
}

// The names of the visible named items under the scene point `at`, top of the scene last; for a
// failure's message.
inline QString namesUnder(const QQuickWindow& window, QPointF at)
{
    QStringList names;
    for (const QQuickItem* item : visibleItems(window)) {
        if (!item->objectName().isEmpty() && item->contains(item->mapFromScene(at)))
            names.append(item->objectName());
    }
    return names.join(u' ');
}

// One click of the left button at the scene point `at`, through the window system's input queue,
// well apart from any earlier click (no double-click); `inputTime` as for doubleClickAt.
inline void clickAt(QQuickWindow& window, QPointF at, int& inputTime)
{
    const QPointF global = window.mapToGlobal(at);
    inputTime += 10000;
    qt_handleMouseEvent(&window, at, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
                        Qt::NoModifier, inputTime);
    qt_handleMouseEvent(&window, at, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
                        Qt::NoModifier, inputTime + 10);
    inputTime += 10;
}

// A double-click of the left button at the scene point `at`, through the window system's input queue
// as a person makes one: a press and a release; then `afterFirstClick`, which lets the screen follow
// what the first click did (by default the window lays out and draws a frame), as it does in the time
// between a person's two clicks; then a second press at the same point, half the desktop's
// double-click interval after the first, which Qt follows with its double-click event; and its release.
// Times are the events' own: `inputTime` is moved well past any earlier click first and holds the last
// event's time after.
inline void doubleClickAt(QQuickWindow& window, QPointF at, int& inputTime,
                          const std::function<void()>& afterFirstClick = {})
{
    const QPointF global = window.mapToGlobal(at);
    const int half = QGuiApplication::styleHints()->mouseDoubleClickInterval() / 2;
    inputTime += 10000;
    qt_handleMouseEvent(&window, at, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
                        Qt::NoModifier, inputTime);
    qt_handleMouseEvent(&window, at, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
                        Qt::NoModifier, inputTime + 10);
    if (afterFirstClick)
        afterFirstClick();
    else
        settle(window);
    qt_handleMouseEvent(&window, at, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
                        Qt::NoModifier, inputTime + half);
    qt_handleMouseEvent(&window, at, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
                        Qt::NoModifier, inputTime + half + 10);
    inputTime += half + 10;
    settle(window);
}

} // namespace vesk::test
