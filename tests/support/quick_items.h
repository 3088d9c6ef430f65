#pragma once

// For the screens' tests that link Qt Quick. Header only: tests/support itself does not link it.

#include "support/test_helpers.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QList>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTextLayout>
#include <QUrl>
#include <QVariantMap>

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

// Where the window's accessibility tree, as a program on the accessibility bus reads it, holds
// `secret`: for each element whose name, description, value, help, whole text, selected text or
// current value contains it, its role and which of these did. Empty when none does.
inline QStringList accessibleTextsHolding(QQuickWindow& window, const QString& secret)
{
    QStringList found;
    QList<QAccessibleInterface*> pending{QAccessible::queryAccessibleInterface(&window)};
    while (!pending.isEmpty()) {
        QAccessibleInterface* element = pending.takeFirst();
        if (!element || !element->isValid())
            continue;
        const auto check = [&](const char* what, const QString& text) {
            if (text.contains(secret))
                found.append(QStringLiteral("role %1: %2").arg(int(element->role())).arg(QLatin1String(what)));
        };
        check("name", element->text(QAccessible::Name));
        check("description", element->text(QAccessible::Description));
        check("value", element->text(QAccessible::Value));
        check("help", element->text(QAccessible::Help));
        if (QAccessibleTextInterface* text = element->textInterface()) {
            check("text", text->text(0, text->characterCount()));
            for (int i = 0; i < text->selectionCount(); ++i) {
                int start = 0;
                int end = 0;
                text->selection(i, &start, &end);
                check("selection", text->text(start, end));
            }
        }
        if (QAccessibleValueInterface* value = element->valueInterface())
            check("current value", value->currentValue().toString());
        for (int i = 0; i < element->childCount(); ++i)
            pending.append(element->child(i));
    }
    return found;
}

// The visible texts of the window with a character that neither their font nor any font the
// desktop falls back to has: shaped as the view shapes them, such a character gets the font's
// missing-glyph box (glyph 0).
inline QStringList textsWithMissingGlyphs(const QQuickWindow& window)
{
    QStringList found;
    for (QQuickItem* item : visibleItems(window)) {
        if (!item->inherits("QQuickText") || item->opacity() == 0)
            continue;
        const QString text = item->property("text").toString();
        if (text.trimmed().isEmpty())
            continue;
        QTextLayout layout(text, item->property("font").value<QFont>());
        layout.beginLayout();
        while (layout.createLine().isValid()) {
        }
        layout.endLayout();
        for (const QGlyphRun& run : layout.glyphRuns()) {
            if (run.glyphIndexes().contains(0)) {
                found.append(text);
                break;
            }
        }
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

// Makes the view at `url` with `properties`, fills `window` with it and shows the window until it
// is exposed: the view's root item (the caller deletes it before the window), or null with what
// went wrong in `error`.
inline QQuickItem* showView(QQmlEngine& engine, QQuickWindow& window, const QUrl& url, const QVariantMap& properties,
                            QString& error)
{
    QQmlComponent component(&engine, url);
    auto* root = component.isReady() ? qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties)) : nullptr;
    if (!root) {
        error = component.errorString();
        return nullptr;
    }
    root->setParentItem(window.contentItem());
    root->setSize(window.size());
    window.show();
    if (!spinUntil([&] { return window.isExposed(); })) {
        error = QStringLiteral("the window was never exposed");
        delete root;
        return nullptr;
    }
    return root;
}

} // namespace vesk::test
