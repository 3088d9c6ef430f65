#pragma once

// For the screens' tests that link Qt Quick. Header only: tests/support itself does not link it.

#include "support/test_helpers.h"

#include <QAccessible>
#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QList>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlIncubator>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>
#include <QTextLayout>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>

namespace vesk::test {

// The items a walk of the scene goes on to under `item`: its child items, none for a web view.
// The web view's own items come from the web engine's library, built without the type
// information a sanitized build checks each call through a QQuickItem pointer against: alive, they
// still read as "invalid vptr" there. The page inside is read through the view (title, scripts).
inline QList<QQuickItem*> sceneChildren(const QQuickItem* item)
{
    return item->inherits("QQuickWebEngineView") ? QList<QQuickItem*>() : item->childItems();
}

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
        pending += sceneChildren(item);
    }
    return found;
}

// Where each visible item whose name starts with one of `prefixes` and that lies at least in part
// inside the window has its top in the window, by name: the rows a list shows, to compare before
// and after a change.
inline std::map<std::string, qreal> placesByName(const QQuickWindow& window, const QStringList& prefixes)
{
    std::map<std::string, qreal> found;
    for (QQuickItem* item : visibleItems(window)) {
        const QString name = item->objectName();
        if (std::any_of(prefixes.begin(), prefixes.end(), [&](const QString& prefix) { return name.startsWith(prefix); })
            && item->mapRectToScene(item->boundingRect()).intersects(QRectF(QPointF(), window.size())))
            found[name.toStdString()] = item->mapToScene(QPointF()).y();
    }
    return found;
}

// The name of the row that lies lowest of `places` (by its place; of a tie, the last by name), which
// holds at least one.
template <typename Places>
typename Places::key_type lowestShown(const Places& places)
{
    return std::max_element(places.begin(), places.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

// The entries of `after` that `before` holds too: of the rows seen before a change, those still
// shown, to compare where they lie (rows that scroll into view are not compared).
template <typename Places>
Places stillShown(Places after, const Places& before)
{
    for (auto it = after.begin(); it != after.end();)
        it = before.count(it->first) ? std::next(it) : after.erase(it);
    return after;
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

// The first visible item of the window's scene named `name`, or null.
inline QQuickItem* visibleNamed(const QQuickWindow& window, const QString& name)
{
    for (QQuickItem* item : visibleItems(window)) {
        if (item->objectName() == name)
            return item;
    }
    return nullptr;
}

// The items under `root`, itself included, that are drawn: visible and not wholly transparent
// (either hides the subtree), parents before children.
inline QList<const QQuickItem*> drawnItems(const QQuickItem* root)
{
    QList<const QQuickItem*> found;
    QList<const QQuickItem*> pending{root};
    while (!pending.isEmpty()) {
        const QQuickItem* item = pending.takeFirst();
        if (!item->isVisible() || item->opacity() == 0)
            continue;
        found.append(item);
        for (const QQuickItem* child : sceneChildren(item))
            pending.append(child);
    }
    return found;
}

// The visible buttons under `root` that the accessibility bus announces with no name (a symbol
// alone, or a label drawn inside that the button's own text does not carry), one line each with
// the texts drawn inside it.
inline QStringList namelessButtons(const QQuickItem* root)
{
    QStringList found;
    for (const QQuickItem* item : drawnItems(root)) {
        if (!item->inherits("QQuickAbstractButton"))
            continue;
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(const_cast<QQuickItem*>(item));
        if (!element || !element->isValid() || !element->text(QAccessible::Name).trimmed().isEmpty())
            continue;
        QStringList drawn;
        QList<QQuickItem*> inside = sceneChildren(item);
        while (!inside.isEmpty()) {
            const QQuickItem* child = inside.takeFirst();
            inside += sceneChildren(child);
            if (child->isVisible() && child->inherits("QQuickText"))
                drawn.append(child->property("text").toString());
        }
        found.append(QStringLiteral("%1 (%2) drawing \"%3\"")
                         .arg(QString::fromLatin1(item->metaObject()->className()), item->objectName(), drawn.join(u' ')));
    }
    return found;
}

// The visible text fields under `root` that take typing and that the accessibility bus announces
// with no name (a placeholder is not a name: it is gone once the field holds text), one line each.
inline QStringList namelessFields(const QQuickItem* root)
{
    QStringList found;
    for (const QQuickItem* item : drawnItems(root)) {
        if (!(item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")) || item->property("readOnly").toBool())
            continue;
        // A field without an interface here gets one once a program reads the bus, with no name.
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(const_cast<QQuickItem*>(item));
        if (element && element->isValid() && !element->text(QAccessible::Name).trimmed().isEmpty())
            continue;
        QString name = item->objectName();
        for (const QQuickItem* up = item->parentItem(); name.isEmpty() && up; up = up->parentItem())
            name = up->objectName();
        found.append(QStringLiteral("%1 (%2)").arg(QString::fromLatin1(item->metaObject()->className()), name));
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

// The texts (by objectName) that their screens keep to one line or to a few, cut at the end when
// longer: a project's people, the work profile's field hints, a prompt card's subtitle, the
// observation status, the connectors' subtitle, descriptions and notes, a skill's description and
// a version's note, and the risk line of the pre-dispatch check.
inline const QStringList& elidedByDesign()
{
    static const QStringList names{
        QStringLiteral("projectPeople"),        QStringLiteral("displayNameHint"),      QStringLiteral("aliasesHint"),
        QStringLiteral("promptSubtitle"),       QStringLiteral("observationStatus"),    QStringLiteral("connectorsSubtitle"),
        QStringLiteral("connectorDescription"), QStringLiteral("connectorNote"),        QStringLiteral("skillDescription"),
        QStringLiteral("versionNote"),          QStringLiteral("riskLine")};
    return names;
}

// What keeps the scene from showing whole, one line for each fault: an item past the right edge of
// `root` (the window would cut it), of the card it sits in or, for a text, of its own parent (a
// pill, a badge, a row); one below the bottom of `root` that no scrolling brings into view; a text
// cut short with an ellipsis; a text wrapped into a column narrower
// than three of its letters (it wraps letter by letter). `mayElide` names (by objectName) the
// texts that are cut by design.
inline QStringList wholenessFaults(const QQuickWindow& window, const QQuickItem* root,
                                   const QStringList& mayElide = elidedByDesign())
{
    QStringList faults;
    const auto describe = [](const QQuickItem* item) {
        return QStringLiteral("%1 \"%2\" (%3)")
            .arg(QString::fromLatin1(item->metaObject()->className()), item->property("text").toString(), item->objectName());
    };
    const auto isCard = [](const QQuickItem* item) {
        const QByteArray type = item->metaObject()->className();
        return type.startsWith("VeskCard") || type.startsWith("UICard") || type.startsWith("SettingsSectionCard");
    };
    // A list's highlight paints nothing and follows its row with an animation; a canvas paints a
    // shadow or a glow that spreads past what it decorates.
    QList<const QQuickItem*> skipped{window.contentItem()};
    for (QQuickItem* item : visibleItems(window)) {
        if (item->inherits("QQuickItemView"))
            skipped.append(item->property("highlightItem").value<QQuickItem*>());
    }
    for (QQuickItem* item : visibleItems(window)) {
        if (skipped.contains(item) || item->width() <= 0 || item->opacity() == 0 || !root->isAncestorOf(item)
            || item->inherits("QQuickCanvasItem"))
            continue;
        const qreal right = item->mapToItem(root, QPointF(item->width(), 0)).x();
        if (right > root->width() + 0.5)
            faults.append(QStringLiteral("past the window's edge by %1: ").arg(right - root->width()) + describe(item));
        // Below the window's bottom only inside what scrolls (or clips) into view.
        bool scrolls = false;
        for (QQuickItem* up = item->parentItem(); up && up != root && !scrolls; up = up->parentItem())
            scrolls = up->inherits("QQuickFlickable") || up->clip();
        const qreal bottom = item->mapToItem(root, QPointF(0, item->height())).y();
        if (!scrolls && item->height() > 0 && bottom > root->height() + 0.5)
            faults.append(QStringLiteral("below the window's bottom by %1: ").arg(bottom - root->height()) + describe(item));
        for (QQuickItem* up = item->parentItem(); up && up != root; up = up->parentItem()) {
            if (!isCard(up))
                continue;
            const qreal inCard = item->mapToItem(up, QPointF(item->width(), 0)).x();
            if (inCard > up->width() + 0.5)
                faults.append(QStringLiteral("past its card's edge by %1: ").arg(inCard - up->width()) + describe(item));
            break;
        }
        // (A text drawn in no colour shows nothing to cut.)
        if (!item->inherits("QQuickText") || item->property("color").value<QColor>().alpha() == 0)
            continue;
        const QString text = item->property("text").toString();
        if (text.trimmed().isEmpty())
            continue;
        QQuickItem* parent = item->parentItem();
        if (parent && parent != root && !parent->inherits("QQuickFlickable") && !parent->clip() && parent->width() > 0) {
            const qreal inParent = item->mapToItem(parent, QPointF(item->width(), 0)).x();
            if (inParent > parent->width() + 0.5 && item->x() >= 0)
                faults.append(QStringLiteral("past its parent's edge by %1: ").arg(inParent - parent->width()) + describe(item));
        }
        // (A one-line field's placeholder has no room to wrap.)
        const bool oneLinePlaceholder = item->inherits("QQuickPlaceholderText") && parent && parent->inherits("QQuickTextInput");
        if (item->property("truncated").toBool() && !mayElide.contains(item->objectName()) && !oneLinePlaceholder)
            faults.append(QStringLiteral("cut short: ") + describe(item));
        const int lines = item->property("lineCount").toInt();
        const qreal em = QFontMetricsF(item->property("font").value<QFont>()).height();
        if (lines >= 3 && item->width() < 3 * em && text.size() >= 3)
            faults.append(QStringLiteral("wrapped letter by letter: ") + describe(item));
    }
    faults.removeDuplicates();
    return faults;
}

// The visible controls of the window drawn in the control style's own look rather than the kit's:
// a button, a check box, a radio button, a one-line text field or a menu entry that is no kit
// component (nor an entry of the kit's menu), and a shown tooltip that is not the kit's or is drawn
// on the style's tooltip card. (A text area always sits in a box of its screen's own.)
inline QStringList plainControls(const QQuickWindow& window)
{
    const auto isKit = [](const QObject* object) {
        for (const QMetaObject* type = object->metaObject(); type; type = type->superClass()) {
            const QByteArray name = type->className();
            if (name.startsWith("Vesk"))
                return true;
        }
        return false;
    };
    QStringList found;
    for (QQuickItem* item : visibleItems(window)) {
        if (item->opacity() == 0)
            continue;
        bool control = false;
        for (const char* type : {"QQuickButton", "QQuickCheckBox", "QQuickRadioButton", "QQuickTextField", "QQuickMenuItem"})
            control = control || item->inherits(type);
        // A kit menu's entries are its own, declared with it.
        const auto* menu = item->inherits("QQuickMenuItem") ? item->property("menu").value<QObject*>() : nullptr;
        if (control && !isKit(item) && !(menu && isKit(menu))) {
            found.append(QStringLiteral("%1 \"%2\" (%3)")
                             .arg(QString::fromLatin1(item->metaObject()->className()), item->property("text").toString(),
                                  item->objectName()));
        }
    }
    // Tooltips: declared in an item, or the one shared by every item's attached tooltip (held by
    // the engine).
    QList<QObject*> tips;
    QQmlEngine* engine = nullptr;
    for (QQuickItem* item : visibleItems(window)) {
        engine = engine ? engine : qmlEngine(item);
        for (QObject* child : item->children()) {
            if (child->inherits("QQuickToolTip"))
                tips.append(child);
        }
    }
    if (engine) {
        for (QObject* child : engine->children()) {
            if (child->inherits("QQuickToolTip"))
                tips.append(child);
        }
    }
    for (const QObject* tip : std::as_const(tips)) {
        if (!tip->property("visible").toBool() || tip->property("opacity").toReal() == 0)
            continue;
        // Its card is the kit's when the kit's file declares it, not the style's own.
        const auto* background = tip->property("background").value<QQuickItem*>();
        const QQmlContext* context = background ? qmlContext(background) : nullptr;
        const bool kitCard = context && context->baseUrl().path().contains(QLatin1String("/Vesk/Ui/Kit/"));
        if (!isKit(tip) || !kitCard)
            found.append(QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(tip->metaObject()->className()), tip->property("text").toString()));
    }
    return found;
}

// The pairs of visible texts under `root` drawn one over the other, one line each: where the
// glyphs of two texts (their painted width, placed by their alignment) share more than a sliver.
inline QStringList overlappingTexts(const QQuickItem* root)
{
    struct Shown {
        const QQuickItem* item;
        QRectF rect;
    };
    QList<Shown> texts;
    QList<const QQuickItem*> pending{root};
    while (!pending.isEmpty()) {
        const QQuickItem* item = pending.takeFirst();
        if (!item->isVisible() || item->opacity() == 0)
            continue;
        for (const QQuickItem* child : sceneChildren(item))
            pending.append(child);
        if (!item->inherits("QQuickText") || item->property("text").toString().trimmed().isEmpty())
            continue;
        const qreal width = std::min(item->width(), item->property("contentWidth").toReal());
        const qreal height = std::min(item->height(), item->property("contentHeight").toReal());
        const int alignment = item->property("effectiveHorizontalAlignment").toInt();
        const qreal x = alignment == Qt::AlignRight ? item->width() - width
            : alignment == Qt::AlignHCenter ? (item->width() - width) / 2 : 0;
        texts.append({item, item->mapRectToScene(QRectF(x, 0, width, height))});
    }
    QStringList found;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        for (qsizetype j = i + 1; j < texts.size(); ++j) {
            const QRectF shared = texts[i].rect.intersected(texts[j].rect);
            if (shared.width() > 2 && shared.height() > 2)
                found.append(QStringLiteral("\"%1\" over \"%2\"")
                                 .arg(texts[i].item->property("text").toString(), texts[j].item->property("text").toString()));
        }
    }
    return found;
}

// The visible texts under `root` whose box is not as tall as their lines, one line each. A layout
// that read a wrapping text's height before its width settled keeps that old height until something
// resizes it: lines drawn over what follows, or gaps where there is nothing. (A control's own label,
// a field's placeholder and a text area fill the box they are given.)
inline QStringList textsOffTheirLines(const QQuickItem* root)
{
    QStringList found;
    QList<const QQuickItem*> pending{root};
    while (!pending.isEmpty()) {
        const QQuickItem* item = pending.takeFirst();
        if (!item->isVisible())
            continue;
        for (const QQuickItem* child : sceneChildren(item))
            pending.append(child);
        const bool text = item->inherits("QQuickText") || item->inherits("QQuickTextEdit");
        const QQuickItem* parent = item->parentItem();
        if (!text || item->inherits("QQuickPlaceholderText") || item->inherits("QQuickTextArea")
            || (parent && parent->inherits("QQuickControl")))
            continue;
        if (std::abs(item->height() - item->implicitHeight()) > 1)
            found.append(QStringLiteral("\"%1\" (%2) is %3 tall for lines of %4")
                             .arg(item->property("text").toString(), item->objectName())
                             .arg(item->height())
                             .arg(item->implicitHeight()));
    }
    return found;
}

// What a Qt Quick layout or a positioner still holds from an earlier pass, one line each, under
// `root`: in a visible stack (ColumnLayout, Column) a row over the one before it or past the
// stack's bottom; a Column in a layout not as tall as its rows; a row of a RowLayout or
// ColumnLayout given another height than it asks for (unless it fills the layout's height or
// names a height of its own); a RowLayout or ColumnLayout that asks for another height than its
// rows add up to. A layout that missed a change of its rows keeps their old places and heights,
// and its own: a row added is drawn over what follows, one removed leaves a gap.
inline QStringList stackFaults(const QQuickItem* root)
{
    const auto describe = [](const QQuickItem* item) {
        QString name = item->objectName();
        for (const QQuickItem* up = item->parentItem(); name.isEmpty() && up; up = up->parentItem())
            name = up->objectName();
        const QString text = item->property("text").toString().left(24);
        return QStringLiteral("%1 (%2%3)")
            .arg(QString::fromLatin1(item->metaObject()->className()).section(u'_', 0, 0), name,
                 text.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(text));
    };
    // A row's Layout.* value as its file sets it (its default where the file says nothing).
    // (A row a Repeater made reads the names of the file that holds the Repeater.)
    const auto attached = [](const QQuickItem* item, const char* name, qreal fallback) {
        for (QQmlContext* context = qmlContext(item); context; context = context->parentContext()) {
            const QQmlProperty property(const_cast<QQuickItem*>(item), QLatin1String(name), context);
            if (property.isValid())
                return property.read().toReal();
        }
        return fallback;
    };
    // The rows a stack places: a layout leaves out a row that can take no room at all (no size of
    // its own and filling neither way).
    const auto rowsOf = [&](const QQuickItem* stack, bool layout) {
        QList<const QQuickItem*> rows;
        for (const QQuickItem* row : stack->childItems()) {
            if (!row->isVisible() || row->inherits("QQuickRepeater"))
                continue;
            const bool nested = row->inherits("QQuickLayout");
            const bool room = row->implicitWidth() > 0 || row->implicitHeight() > 0 || nested
                              || attached(row, "Layout.fillWidth", 0) != 0 || attached(row, "Layout.fillHeight", 0) != 0
                              || attached(row, "Layout.preferredWidth", -1) > 0 || attached(row, "Layout.preferredHeight", -1) > 0;
            if (room || !layout)
                rows.append(row);
        }
        return rows;
    };
    // The height a layout gives a row that does not fill it, without its margins. (A layout's
    // Layout.maximumHeight reads as what its own rows allow, as it last counted them; its
    // Layout.minimumHeight as that or as set.)
    const auto asked = [&](const QQuickItem* row) {
        const qreal preferred = attached(row, "Layout.preferredHeight", -1);
        if (preferred >= 0)
            return preferred;
        const qreal height = row->implicitHeight() > 0 ? std::ceil(row->implicitHeight()) : 0;
        const qreal least = attached(row, "Layout.minimumHeight", 0);
        if (row->inherits("QQuickLayout"))
            return std::max(height, least);
        return std::clamp(height, least, std::max(least, attached(row, "Layout.maximumHeight", qInf())));
    };
    const auto margins = [&](const QQuickItem* row) {
        return attached(row, "Layout.topMargin", 0) + attached(row, "Layout.bottomMargin", 0);
    };
    QStringList found;
    for (const QQuickItem* stack : drawnItems(root)) {
        const bool column = stack->inherits("QQuickColumnLayout") || stack->inherits("QQuickColumn");
        const bool layout = stack->inherits("QQuickColumnLayout") || stack->inherits("QQuickRowLayout");
        if (!column && !layout)
            continue;
        const QList<const QQuickItem*> rows = rowsOf(stack, layout);
        if (!layout && stack->parentItem() && stack->parentItem()->inherits("QQuickLayout")
            && std::abs(stack->height() - stack->implicitHeight()) > 0.5)
            found.append(QStringLiteral("%1 is %2 tall for rows of %3").arg(describe(stack)).arg(stack->height()).arg(stack->implicitHeight()));
        if (column) {
            qreal above = -1;
            const QQuickItem* before = nullptr;
            for (const QQuickItem* row : rows) {
                if (row->height() <= 0)
                    continue;
                if (before && row->y() < above - 0.5)
                    found.append(QStringLiteral("%1 lies %2 over %3").arg(describe(row)).arg(above - row->y()).arg(describe(before)));
                if (row->y() + row->height() > stack->height() + 0.5)
                    found.append(QStringLiteral("%1 runs %2 below the bottom of %3")
                                     .arg(describe(row))
                                     .arg(row->y() + row->height() - stack->height())
                                     .arg(describe(stack)));
                above = std::max(above, row->y() + row->height());
                before = row;
            }
        }
        if (!layout)
            continue;
        qreal needed = 0;
        int counted = 0;
        for (const QQuickItem* row : rows) {
            const qreal own = asked(row) + margins(row);
            needed = column ? needed + own : std::max(needed, own);
            ++counted;
            // (A layout in a layout fills it unless told otherwise; its Layout.fillHeight reads
            // false either way.)
            const bool fills = row->inherits("QQuickLayout") || attached(row, "Layout.fillHeight", 0) != 0;
            if (!fills && std::abs(row->height() - asked(row)) > 1)
                found.append(QStringLiteral("%1 is %2 tall where it asks for %3").arg(describe(row)).arg(row->height()).arg(asked(row)));
        }
        if (column && counted > 1)
            needed += stack->property("spacing").toReal() * (counted - 1);
        if (std::abs(stack->implicitHeight() - needed) > 1)
            found.append(QStringLiteral("%1 asks for %2 where its rows need %3").arg(describe(stack)).arg(stack->implicitHeight()).arg(needed));
    }
    found.removeDuplicates();
    return found;
}

// What keeps the open pop-up `sheet` from fitting `window`, one line each: its frame past an edge
// of the window or flush against it (nearer than 8); what is drawn in it past its frame (as
// wholenessFaults finds it, with the texts `mayElide` names cut by design, its background left out:
// a style's shadow spreads a pixel past the frame); a control in it (a button, a field, a switch: what takes a press or the keys) outside its
// frame, or, inside something that scrolls, outside what that scrolling brings into view.
inline QStringList sheetFitFaults(const QQuickWindow& window, QObject* sheet, const QStringList& mayElide = elidedByDesign())
{
    QQuickItem* frame = nullptr;
    for (QQuickItem* child : sheet->findChildren<QQuickItem*>(Qt::FindDirectChildrenOnly))
        if (child->inherits("QQuickPopupItem"))
            frame = child;
    if (!frame)
        return {QStringLiteral("no frame")};
    const auto sceneRect = [](const QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    const auto describe = [](const QRectF& r) {
        return QStringLiteral("(%1, %2) %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    QStringList faults;
    const QRectF rect = sceneRect(frame);
    constexpr qreal leastMargin = 8;
    const QRectF room = QRectF(QPointF(0, 0), window.size()).marginsRemoved(QMarginsF(leastMargin, leastMargin, leastMargin, leastMargin));
    if (!room.contains(rect.marginsRemoved(QMarginsF(0.5, 0.5, 0.5, 0.5))))
        faults.append(QStringLiteral("its frame %1 is not inside the window %2x%3 less %4 on each side")
                          .arg(describe(rect)).arg(window.width()).arg(window.height()).arg(leastMargin));
    auto* background = sheet->property("background").value<QQuickItem*>();
    const bool backgroundShown = background && background->isVisible();
    if (background)
        background->setVisible(false);
    faults += wholenessFaults(window, frame, mayElide);
    if (background)
        background->setVisible(backgroundShown);
    const auto scrollerOf = [frame](const QQuickItem* item) -> const QQuickItem* {
        for (const QQuickItem* up = item->parentItem(); up && up != frame; up = up->parentItem()) {
            if (up->inherits("QQuickFlickable"))
                return up;
        }
        return nullptr;
    };
    for (const QQuickItem* control : drawnItems(frame)) {
        if (!control->inherits("QQuickAbstractButton") && !control->activeFocusOnTab())
            continue;
        const QString what = QStringLiteral("%1 \"%2\" (%3) at %4")
                                 .arg(QString::fromLatin1(control->metaObject()->className()), control->property("text").toString(),
                                      control->objectName(), describe(sceneRect(control)));
        // In reach when each scroller it sits in brings it into view (it lies within what
        // the scroller moves over), and the outermost lies inside the frame.
        const QQuickItem* item = control;
        for (const QQuickItem* scroller = scrollerOf(item); scroller; item = scroller, scroller = scrollerOf(item)) {
            const auto* content = scroller->property("contentItem").value<QQuickItem*>();
            const QRectF inContent = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
            const QRectF reach(scroller->property("originX").toReal(), scroller->property("originY").toReal(),
                               std::max(scroller->property("contentWidth").toReal(), scroller->width()),
                               std::max(scroller->property("contentHeight").toReal(), scroller->height()));
            if (!reach.contains(inContent.marginsRemoved(QMarginsF(0.5, 0.5, 0.5, 0.5))))
                faults.append(QStringLiteral("past what its scrolling reaches: ") + what);
        }
        if (!rect.contains(sceneRect(item).marginsRemoved(QMarginsF(0.5, 0.5, 0.5, 0.5))))
            faults.append(QStringLiteral("out of its frame: ") + what);
    }
    faults.removeDuplicates();
    return faults;
}

// The open modal pop-ups of the window (sheets, dialogs) under which the page is not dimmed to the
// window's edges, one line each: the dim a modal pop-up lays over the page must cover the whole
// window, dark enough to see (the control style's own is all but clear), or the page shows
// undimmed beside or below the sheet.
inline QStringList undimmedSheets(QQuickWindow& window)
{
    QQuickItem* top = window.contentItem();
    while (top->parentItem())
        top = top->parentItem();
    QList<QObject*> popups;
    QList<QQuickItem*> dims;
    QList<QQuickItem*> pending{top};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeFirst();
        for (QObject* child : item->children()) {
            if (child->inherits("QQuickPopup") && child->property("modal").toBool() && child->property("opened").toBool())
                popups.append(child);
        }
        if (item->parentItem() && item->parentItem()->inherits("QQuickOverlay") && !item->inherits("QQuickPopupItem")
            && item->isVisible() && item->opacity() > 0 && item->property("color").value<QColor>().alphaF() * item->opacity() >= 0.15)
            dims.append(item);
        pending += sceneChildren(item);
    }
    const QRectF whole(QPointF(0, 0), QSizeF(window.size()));
    const bool dimmed = std::any_of(dims.cbegin(), dims.cend(), [&](const QQuickItem* dim) {
        return dim->mapRectToScene(QRectF(QPointF(0, 0), dim->size())).contains(whole.adjusted(0.5, 0.5, -0.5, -0.5));
    });
    QStringList found;
    for (const QObject* popup : popups) {
        if (!dimmed)
            found.append(QStringLiteral("the page is not dimmed to the window's edges under %1").arg(popup->objectName()));
    }
    return found;
}

// The binding loops QML reports while it lives, one line each as logged: a loop leaves a
// property at whatever value the evaluation stopped on, and the screen lays out by chance. (Only
// one lives at a time; what it hears goes on to the handler before it.)
class BindingLoopLog {
public:
    BindingLoopLog()
    {
        Q_ASSERT(!previous);
        previous = qInstallMessageHandler(&BindingLoopLog::handle);
    }
    ~BindingLoopLog()
    {
        qInstallMessageHandler(previous);
        previous = nullptr;
        logged.clear();
    }
    BindingLoopLog(const BindingLoopLog&) = delete;
    BindingLoopLog& operator=(const BindingLoopLog&) = delete;
    QStringList take() { return std::exchange(logged, {}); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (message.contains(QLatin1String("Binding loop detected")))
            logged.append(message);
        if (previous)
            previous(type, context, message);
    }
    static inline QtMessageHandler previous = nullptr;
    static inline QStringList logged;
};

// The QML warnings logged while it lives (errors of a view's script or bindings), one line each as
// logged; what it hears goes on to the handler before it. (Only one lives at a time.)
class QmlWarnings {
public:
    QmlWarnings()
    {
        Q_ASSERT(!previous);
        previous = qInstallMessageHandler(&QmlWarnings::handle);
    }
    ~QmlWarnings()
    {
        qInstallMessageHandler(previous);
        previous = nullptr;
        logged.clear();
    }
    QmlWarnings(const QmlWarnings&) = delete;
    QmlWarnings& operator=(const QmlWarnings&) = delete;
    QStringList take() { return std::exchange(logged, {}); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type != QtDebugMsg && type != QtInfoMsg && message.contains(QLatin1String(".qml:")))
            logged.append(message);
        if (previous)
            previous(type, context, message);
    }
    static inline QtMessageHandler previous = nullptr;
    static inline QStringList logged;
};

// The objects the QML engine of the window's items is still making in the background: a list
// makes the rows just past its edge that way, and an asynchronous loader its item, when the engine
// has an incubation controller (an application's engine has the window's). Such an item is in the
// tree, reachable by Tab, before it is complete and placed. 0 for an engine that makes everything
// at once.
inline int objectsBeingMade(const QQuickWindow& window)
{
    for (QList<QQuickItem*> pending{window.contentItem()}; !pending.isEmpty();) {
        QQuickItem* item = pending.takeFirst();
        if (const QQmlEngine* engine = qmlEngine(item)) {
            const QQmlIncubationController* controller = engine->incubationController();
            return controller ? controller->incubatingObjectCount() : 0;
        }
        pending += item->childItems();
    }
    return 0;
}

// Whether every fade of the main window has reached its end: each screen layer (the focus scope
// that fades with its "shown") is fully shown or hidden, and the detail area shows its front page
// alone, the page it left gone. A page fading out is still whole until its fade ends: the plan
// views of Today and Tasks share one model, so a sheet the model opens opens on both pages, and
// what is opened on the leaving one (a menu of its sheet) goes with that page.
inline bool fadesEnded(const QQuickWindow& window)
{
    for (QList<QQuickItem*> pending{window.contentItem()}; !pending.isEmpty();) {
        QQuickItem* item = pending.takeFirst();
        // (A screen layer, the focus scope that fades with its flag; another item's "shown", such
        // as the chat's task-panel switch or the fullscreen viewer's image, is no fade.)
        const QVariant shown = item->inherits("QQuickFocusScope") ? item->property("shown") : QVariant();
        if (shown.typeId() == QMetaType::Bool && item->opacity() != (shown.toBool() ? 1.0 : 0.0))
            return false;
        if (item->objectName() == QLatin1String("detail")) {
            const auto* front = item->property("front").value<QQuickItem*>();
            for (const char* name : {"pageA", "pageB"}) {
                const auto* page = item->findChild<QQuickItem*>(QLatin1String(name));
                if (page && (page == front ? page->opacity() != 1.0 : page->property("item").value<QObject*>() != nullptr))
                    return false;
            }
        }
        pending += sceneChildren(item);
    }
    return true;
}

// Brings a window's items up to date with the state before a test reads them: waits until the
// engine has made every object it makes in the background, runs the queued work, then polishes
// and renders the window at once (a ListView makes its rows and a layout places its children when
// the window polishes, and what follows the layout, such as the focus follower, acts in that
// frame), then runs what the polish queued; again while that frame started making more. Without
// the forced frame, what the item tree holds depends on whether the window's frame timer happened
// to fire during the event-loop passes, that is on the machine's speed; without the wait, on
// whether the rows past a list's edge were made yet. Answers the rendered image.
inline QImage settle(QQuickWindow& window)
{
    QImage image;
    do {
        if (!spinUntil([&] { return objectsBeingMade(window) == 0; }))
            return {};
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        image = window.grabWindow();
        QCoreApplication::processEvents();
    } while (objectsBeingMade(window) > 0);
    return image;
}

// Where the window's keyboard focus lies outside the visible part of `view` (a scrolling view it
// is inside of, cut by the window's edges): the focused item's name and both spans, or empty when
// it shows whole or is not inside `view`.
inline QString focusOutOfSight(const QQuickWindow& window, const QQuickItem& view)
{
    QQuickItem* focused = window.activeFocusItem();
    if (!focused || !view.isAncestorOf(focused))
        return {};
    const QRectF shown = view.mapRectToScene(QRectF(0, 0, view.width(), view.height()))
                             .intersected(QRectF(0, 0, window.width(), window.height()));
    const QRectF at = focused->mapRectToScene(QRectF(0, 0, focused->width(), focused->height()));
    if (shown.adjusted(-0.5, -0.5, 0.5, 0.5).contains(at))
        return {};
    const auto spans = [](const QRectF& r) {
        return QStringLiteral("x %1-%2, y %3-%4").arg(r.left()).arg(r.right()).arg(r.top()).arg(r.bottom());
    };
    QString name = focused->objectName();
    for (QQuickItem* up = focused->parentItem(); name.isEmpty() && up; up = up->parentItem())
        name = up->objectName();
    return QStringLiteral("%1 at %2 of a view at %3").arg(name, spans(at), spans(shown));
}

// The controls of the window (what Tab reaches, and the text inputs) that `cover` lies over, each
// as its name (or its nearest named parent's) and the spans: a control's part that its clipping
// parents hide counts as not there, and the cover's own controls do not count.
inline QStringList controlsUnder(const QQuickWindow& window, const QQuickItem& cover)
{
    const QRectF over = cover.mapRectToScene(QRectF(0, 0, cover.width(), cover.height()));
    QStringList found;
    for (QQuickItem* item : visibleItems(window)) {
        const bool control = item->activeFocusOnTab() || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
        if (!control || item == &cover || cover.isAncestorOf(item) || item->opacity() == 0)
            continue;
        QRectF shown = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        for (const QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
            if (up->clip())
                shown = shown.intersected(up->mapRectToScene(QRectF(0, 0, up->width(), up->height())));
        }
        const QRectF shared = shown.intersected(over);
        if (shared.width() < 0.5 || shared.height() < 0.5)
            continue;
        QString name = item->objectName();
        for (QQuickItem* up = item->parentItem(); name.isEmpty() && up; up = up->parentItem())
            name = up->objectName();
        found.append(QStringLiteral("%1 (%2) at y %3-%4 under y %5-%6")
                         .arg(name, QString::fromLatin1(item->metaObject()->className()))
                         .arg(shown.top())
                         .arg(shown.bottom())
                         .arg(over.top())
                         .arg(over.bottom()));
    }
    return found;
}

// Puts `root` in `window` and shows the window until it is exposed: `root`, or null (and `root`
// deleted) with what went wrong in `error`.
inline QQuickItem* showInWindow(QQuickItem* root, QQuickWindow& window, QString& error)
{
    root->setParentItem(window.contentItem());
    window.show();
    if (!spinUntil([&] { return window.isExposed(); })) {
        error = QStringLiteral("the window was never exposed");
        delete root;
        return nullptr;
    }
    return root;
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
    root->setSize(window.size());
    return showInWindow(root, window, error);
}

// The same for a view written out in `source` (`url` names it in what goes wrong), left at the
// size it gives itself.
inline std::unique_ptr<QQuickItem> showQml(QQmlEngine& engine, QQuickWindow& window, const QByteArray& source,
                                           const QUrl& url, QString& error)
{
    QQmlComponent component(&engine);
    component.setData(source, url);
    auto* root = component.isReady() ? qobject_cast<QQuickItem*>(component.create()) : nullptr;
    if (!root) {
        error = component.errorString();
        return nullptr;
    }
    return std::unique_ptr<QQuickItem>(showInWindow(root, window, error));
}

} // namespace vesk::test
