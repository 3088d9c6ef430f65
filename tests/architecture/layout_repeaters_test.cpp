// No Repeater over a model that changes sits right inside a Qt Quick layout (docs/architecture.md,
// "rows a Repeater makes"): a layout keeps the rows it lost until its next pass, and a resize before
// that pass lays out the freed rows. Every QML file under src/ui is read; a Repeater that is a child
// of a RowLayout, ColumnLayout or GridLayout (written as such, or a component of the tree whose root
// is one, or whose default property puts its children in one) must go over a number or a list
// written out in place whose items are all constants: a written list that reads a value is made
// anew whenever that value changes, and the Repeater makes all its rows again.
// The same reading names the sizes a layout would hold against their change (docs/architecture.md,
// "the sizes a layout can hold"): see sizesALayoutHolds.
#include "qml_views.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {
namespace layout_repeaters {

using namespace vesk::test::qml_views;

// Every Repeater over a changing model that is a child of a layout, as "file:line: …".
QStringList repeatersInLayouts(const QMap<QString, QString>& sources)
{
    const QList<Object> objects = objectsOfAll(sources);
    // A component's root, and where its default property puts its children.
    QHash<QString, int> roots;
    QHash<QString, int> defaultHolders;
    for (qsizetype o = 0; o < objects.size(); ++o) {
        const Object& object = objects.at(o);
        if (!object.component.isEmpty())
            roots.insert(object.component, int(o));
    }
    for (const Object& object : objects) {
        if (object.defaultAliasTarget.isEmpty() || object.component.isEmpty())
            continue;
        for (qsizetype o = 0; o < objects.size(); ++o) {
            if (objects.at(o).file == object.file && objects.at(o).id == object.defaultAliasTarget)
                defaultHolders.insert(object.component, int(o));
        }
    }
    static const QSet<QString> layouts{QStringLiteral("RowLayout"), QStringLiteral("ColumnLayout"), QStringLiteral("GridLayout")};
    // Whether the children of an object of `type` land in a layout.
    QSet<QString> seen;
    std::function<bool(const QString&)> childrenInALayout = [&](const QString& type) {
        if (layouts.contains(type))
            return true;
        if (seen.contains(type))
            return false;
        seen.insert(type);
        bool result = false;
        if (defaultHolders.contains(type))
            result = childrenInALayout(objects.at(defaultHolders.value(type)).type);
        else if (roots.contains(type))
            result = childrenInALayout(objects.at(roots.value(type)).type);
        seen.remove(type);
        return result;
    };
    QStringList found;
    for (const Object& object : objects) {
        if (object.type != QLatin1String("Repeater") || !object.child || object.parent < 0)
            continue;
        if (object.model.isEmpty() || object.model == QLatin1String("list") || object.model == QLatin1String("number"))
            continue;
        const Object& parent = objects.at(object.parent);
        if (childrenInALayout(parent.type))
            found.append(QStringLiteral("%1:%2: a Repeater over %3 right inside %4").arg(object.file).arg(object.line).arg(object.model, parent.type));
    }
    return found;
}

// Whether `tokens` read `name.property` (or the object's own `property`, unqualified, where
// `name` is empty).
bool reads(const QList<Token>& tokens, const QString& name, const char* property)
{
    for (qsizetype j = 0; j < tokens.size(); ++j) {
        if (!isIdentifier(tokens, j, property))
            continue;
        if (name.isEmpty() && !isPunctuation(tokens, j - 1, "."))
            return true;
        if (isPunctuation(tokens, j - 1, ".") && isIdentifier(tokens, j - 2) && tokens.at(j - 2).text == name)
            return true;
    }
    return false;
}

// The places where a layout is handed a size it then holds against a change of it, as
// "file:line: …" (docs/architecture.md, "sizes a layout can hold"):
// - an object a layout widens (Layout.fillWidth, or a component's root, which its user may lay
//   out so) whose height follows a wrapping text laid out at its own width, without an implicit
//   width that gives that text its one line: a layout first lays it out at its implicit width,
//   and the text then takes fewer lines while the layouts above arrange it;
// - a Layout.maximumWidth of an implicit width not rounded up: the layout rounds the width it may
//   grow to, and a fraction under the text's own cuts its end or wraps its last word;
// - a positioner whose rows take their width from it, in a layout with nothing else always shown:
//   the positioner leaves out rows of no width and has no height until it holds one, and a layout
//   with no height passes no width on.
QStringList sizesALayoutHolds(const QMap<QString, QString>& sources)
{
    const QList<Object> objects = objectsOfAll(sources);
    static const QSet<QString> layouts{QStringLiteral("RowLayout"), QStringLiteral("ColumnLayout"), QStringLiteral("GridLayout")};
    static const QSet<QString> positioners{QStringLiteral("Column"), QStringLiteral("Row"), QStringLiteral("Flow"), QStringLiteral("Grid")};
    const auto wraps = [](const Object& object) {
        const QList<Token> mode = object.bindings.value(QStringLiteral("wrapMode"));
        return std::any_of(mode.begin(), mode.end(), [](const Token& t) { return t.kind == Token::identifier && t.text.contains(QLatin1String("Wrap")) && t.text != QLatin1String("NoWrap"); });
    };
    QStringList found;
    for (qsizetype o = 0; o < objects.size(); ++o) {
        const Object& object = objects.at(o);
        const auto where = [&](const Object& at) { return QStringLiteral("%1:%2: ").arg(at.file).arg(at.line); };
        // A wrapping text's height without its width.
        if (!object.component.isEmpty() || object.bindings.contains(QStringLiteral("Layout.fillWidth"))) {
            for (const Object& text : objects) {
                if (text.file != object.file || text.id.isEmpty() || !wraps(text) || !text.bindings.contains(QStringLiteral("width")))
                    continue;
                const bool height = reads(object.bindings.value(QStringLiteral("implicitHeight")), text.id, "implicitHeight")
                                    || reads(object.bindings.value(QStringLiteral("Layout.preferredHeight")), text.id, "implicitHeight");
                const bool width = reads(object.bindings.value(QStringLiteral("implicitWidth")), text.id, "implicitWidth")
                                   || reads(object.bindings.value(QStringLiteral("Layout.preferredWidth")), text.id, "implicitWidth")
                                   || reads(object.bindings.value(QStringLiteral("Layout.minimumWidth")), text.id, "implicitWidth");
                if (height && !width)
                    found.append(where(object) + QStringLiteral("a %1 as tall as %2's wrapped lines, with no implicit width that gives %2 its one line")
                                                     .arg(object.type, text.id));
            }
        }
        // A greatest width a fraction under the text's own.
        const QList<Token> greatest = object.bindings.value(QStringLiteral("Layout.maximumWidth"));
        if (reads(greatest, QString(), "implicitWidth") && !reads(greatest, QStringLiteral("Math"), "ceil"))
            found.append(where(object) + QStringLiteral("a Layout.maximumWidth of an implicit width not rounded up"));
        // Rows as wide as their positioner, in a layout with nothing else always shown.
        if (positioners.contains(object.type) && !object.id.isEmpty() && object.child && object.parent >= 0
            && layouts.contains(objects.at(object.parent).type)) {
            bool alone = true;
            for (const Object& sibling : objects) {
                if (&sibling != &object && sibling.parent == object.parent && sibling.child && !sibling.bindings.contains(QStringLiteral("visible")))
                    alone = false;
            }
            for (qsizetype r = 0; alone && r < objects.size(); ++r) {
                if (objects.at(r).parent != o || objects.at(r).type != QLatin1String("Repeater"))
                    continue;
                for (const Object& row : objects) {
                    if (row.parent == int(r) && reads(row.bindings.value(QStringLiteral("width")), object.id, "width"))
                        found.append(where(row) + QStringLiteral("rows as wide as %1, the only thing always shown in its %2").arg(object.id, objects.at(object.parent).type));
                }
            }
        }
    }
    return found;
}

// The items that bind a layout's attached properties (Layout.fillWidth, Layout.leftMargin, …) where
// no layout arranges them, as "file:line: …": a child of a positioner (Column, Row, Flow, Grid, or a
// component whose children go into one), also a Repeater's row there. A positioner reads none of
// them, so a margin or a width the item was meant to have never comes (a note that sits on its
// card's edge).
QStringList layoutPropertiesOutsideLayouts(const QMap<QString, QString>& sources)
{
    const QList<Object> objects = objectsOfAll(sources);
    QHash<QString, int> roots;
    QHash<QString, int> defaultHolders;
    for (qsizetype o = 0; o < objects.size(); ++o) {
        if (!objects.at(o).component.isEmpty())
            roots.insert(objects.at(o).component, int(o));
    }
    for (const Object& object : objects) {
        if (object.defaultAliasTarget.isEmpty() || object.component.isEmpty())
            continue;
        for (qsizetype o = 0; o < objects.size(); ++o) {
            if (objects.at(o).file == object.file && objects.at(o).id == object.defaultAliasTarget)
                defaultHolders.insert(object.component, int(o));
        }
    }
    static const QSet<QString> positioners{QStringLiteral("Column"), QStringLiteral("Row"), QStringLiteral("Flow"), QStringLiteral("Grid")};
    // Whether the children of an object of `type` land in a positioner.
    QSet<QString> seen;
    std::function<bool(const QString&)> childrenInAPositioner = [&](const QString& type) {
        if (positioners.contains(type))
            return true;
        if (seen.contains(type))
            return false;
        seen.insert(type);
        bool result = false;
        if (defaultHolders.contains(type))
            result = childrenInAPositioner(objects.at(defaultHolders.value(type)).type);
        else if (roots.contains(type))
            result = childrenInAPositioner(objects.at(roots.value(type)).type);
        seen.remove(type);
        return result;
    };
    QStringList found;
    for (const Object& object : objects) {
        if (object.parent < 0)
            continue;
        int holder = object.parent;
        // A Repeater's row is placed by the Repeater's parent.
        if (objects.at(holder).type == QLatin1String("Repeater")) {
            if (objects.at(holder).parent < 0)
                continue;
            holder = objects.at(holder).parent;
        } else if (!object.child) {
            continue;
        }
        if (!childrenInAPositioner(objects.at(holder).type))
            continue;
        QStringList attached;
        for (auto it = object.bindings.constBegin(); it != object.bindings.constEnd(); ++it) {
            if (it.key().startsWith(QLatin1String("Layout.")))
                attached.append(it.key());
        }
        if (attached.isEmpty())
            continue;
        attached.sort();
        found.append(QStringLiteral("%1:%2: %3 in %4 binds %5")
                         .arg(object.file)
                         .arg(object.line)
                         .arg(object.type, objects.at(holder).type, attached.join(QStringLiteral(", "))));
    }
    return found;
}

} // namespace layout_repeaters
} // namespace

TEST(LayoutRepeaters, NoRepeaterOverAChangingModelSitsRightInALayout)
{
    const QMap<QString, QString> sources = layout_repeaters::viewSources();
    ASSERT_GT(sources.size(), 100) << "the source tree was not found at " << layout_repeaters::sourceRoot().toStdString();
    const QStringList found = layout_repeaters::repeatersInLayouts(sources);
    EXPECT_TRUE(found.isEmpty()) << found.size() << " Repeaters to put in a positioner (Column, Row, Flow, Grid) the layout holds, "
                                 << "or over a fixed list with each cell binding what changes:\n"
                                 << found.join(QLatin1Char('\n')).toStdString();
}

TEST(LayoutRepeaters, TheCheckFindsRepeatersInLayoutsHoweverTheyAreWritten)
{
    // Components a case may use: a layout at the root, a card whose children go into a layout, a
    // card whose children go into a positioner.
    const QMap<QString, QString> components{
        {QStringLiteral("Stack.qml"), QStringLiteral("import QtQuick.Layouts\nColumnLayout { spacing: 4 }\n")},
        {QStringLiteral("Deeper.qml"), QStringLiteral("Stack { }\n")},
        {QStringLiteral("Card.qml"),
         QStringLiteral("Rectangle {\n    default property alias content: body.data\n    ColumnLayout { id: body }\n}\n")},
        {QStringLiteral("Sheet.qml"),
         QStringLiteral("ColumnLayout {\n    default property alias content: column.data\n    Column { id: column }\n}\n")},
    };
    struct Case {
        const char* name;
        const char* qml;
        bool found;
    };
    const Case cases[] = {
        {"over a view model's list", "ColumnLayout {\n  Repeater { model: view.steps; Text {} }\n}", true},
        {"over a count", "RowLayout {\n  Repeater {\n    model: view.count\n    Text {}\n  }\n}", true},
        {"qualified layout", "L.GridLayout { columns: 2\n  Repeater { model: rows; delegate: Text {} } }", true},
        {"a component whose root is a layout", "Deeper {\n  Repeater { model: view.rows }\n}", true},
        {"a card whose children go into a layout", "Card {\n  Repeater { model: view.rows }\n}", true},
        {"in an inline component's layout", "Item {\n  component Part: ColumnLayout { Repeater { model: rows } }\n}", true},
        {"in a delegate's layout", "ListView { delegate: RowLayout {\n    Repeater { model: modelData.tags }\n  }\n}", true},
        {"a list written out", "ColumnLayout {\n  Repeater {\n    model: [\n      {key: \"a\"},\n      {key: \"b\"}\n    ]\n  }\n}", false},
        {"a written list that reads values",
         "ColumnLayout {\n  Repeater {\n    model: [[\"a\", card.deliverable || \"\"],\n            [\"b\", card.criteria]]\n  }\n}", true},
        {"one object of a written list reads a value",
         "ColumnLayout {\n  Repeater { model: [{heading: \"a\", items: []}, {heading: \"b\", items: report.links}] }\n}", true},
        {"a written list of constants",
         "ColumnLayout {\n  Repeater { model: [{delta: -1, on: true, tags: [\"x\", 0.5], none: null},\n"
         "    {\"delta\": +1, on: false, tags: [],}] }\n}",
         false},
        {"a lookup of a written string", "RowLayout {\n  Repeater { model: [L10n.string(\"上一段\"), qsTr(\"next\")] }\n}", false},
        {"a lookup of a name", "RowLayout {\n  Repeater { model: [L10n.string(view.name)] }\n}", true},
        {"a list then more", "ColumnLayout {\n  Repeater { model: [1, 2].concat(rows) }\n}", true},
        {"a number", "ColumnLayout {\n  Repeater { model: 3; Text {} }\n}", false},
        {"in a positioner the layout holds", "ColumnLayout { Column {\n    Repeater { model: view.rows }\n  }\n}", false},
        {"a card whose children go into a positioner", "Sheet {\n  Repeater { model: view.rows }\n}", false},
        {"the layout's own model binding", "ColumnLayout {\n  property var model: rows\n  Item {}\n}", false},
        {"in a comment or a text", "ColumnLayout {\n  // Repeater { model: rows }\n  property string s: \"Repeater { model: rows }\"\n}",
         false},
        {"in a script block", "ColumnLayout {\n  function f() { if (x) { return } }\n  Column { Repeater { model: rows } }\n}", false},
        {"beside a behaviour", "ColumnLayout { Behavior on x { NumberAnimation {} }\n  Repeater { model: rows }\n}", true},
    };
    for (const Case& c : cases) {
        QMap<QString, QString> sources = components;
        sources.insert(QStringLiteral("View.qml"), QString::fromUtf8(c.qml));
        const QStringList found = layout_repeaters::repeatersInLayouts(sources);
        EXPECT_EQ(found.size(), c.found ? 1 : 0) << c.name << ": " << found.join(QLatin1Char('\n')).toStdString();
        if (c.found && found.size() == 1) {
            EXPECT_TRUE(found.first().startsWith(QStringLiteral("View.qml:2: "))) << c.name << ": " << found.first().toStdString();
        }
    }
}

TEST(LayoutSizes, NoLayoutIsHandedASizeItThenHolds)
{
    const QMap<QString, QString> sources = layout_repeaters::viewSources();
    ASSERT_GT(sources.size(), 100) << "the source tree was not found at " << layout_repeaters::sourceRoot().toStdString();
    const QStringList found = layout_repeaters::sizesALayoutHolds(sources);
    EXPECT_TRUE(found.isEmpty()) << found.size() << " sizes a layout would hold against their change:\n"
                                 << found.join(QLatin1Char('\n')).toStdString();
}

TEST(LayoutSizes, TheCheckFindsEachShapeHoweverItIsWritten)
{
    struct Case {
        const char* name;
        const char* qml;
        bool found;
    };
    const Case cases[] = {
        {"a box as tall as its hint",
         "ScrollView {\n  implicitHeight: Math.max(edit.contentHeight,\n                          hint.implicitHeight) + 16\n"
         "  TextArea { id: edit; Text { id: hint; width: edit.width - 24; wrapMode: Text.Wrap } }\n}",
         true},
        {"a box as wide as its hint", "ScrollView {\n  implicitWidth: hint.implicitWidth + 24\n  implicitHeight: hint.implicitHeight\n"
                                      "  Text { id: hint; width: parent.width; wrapMode: Text.WordWrap }\n}",
         false},
        {"a filling box's preferred height", "Item {\n  Rectangle {\n    Layout.fillWidth: true; Layout.preferredHeight: note.implicitHeight\n"
                                             "    Text { id: note; width: parent.width; wrapMode: Text.Wrap }\n  }\n}",
         true},
        {"a text that does not wrap", "Item {\n  implicitHeight: label.implicitHeight\n  Text { id: label; width: parent.width; wrapMode: Text.NoWrap }\n}",
         false},
        {"a wrapping text a layout sizes", "Item {\n  implicitHeight: label.implicitHeight\n  Text { id: label; Layout.fillWidth: true; wrapMode: Text.Wrap }\n}",
         false},
        {"a greatest width of the text's own", "Item {\n  Text { Layout.fillWidth: true\n    Layout.maximumWidth: Math.min(implicitWidth, 260) }\n}",
         true},
        {"rounded up", "Item {\n  Text { Layout.fillWidth: true; Layout.maximumWidth: Math.ceil(implicitWidth) }\n}", false},
        {"a width left by another item", "Item {\n  Text { Layout.fillWidth: true; Layout.maximumWidth: view.width - pill.implicitWidth }\n}", false},
        {"rows as wide as their positioner, alone in a layout",
         "Item {\n  ColumnLayout {\n    Column { id: steps; Layout.fillWidth: true\n      Repeater { model: rows\n"
         "        RowLayout { width: steps.width }\n      }\n    }\n    Text { visible: more > 0 }\n  }\n}",
         true},
        {"rows as wide as their layout", "Item {\n  ColumnLayout { id: lay\n    Column { id: steps\n      Repeater { model: rows\n"
                                         "        RowLayout { width: lay.width }\n      }\n    }\n  }\n}",
         false},
        {"beside what always shows", "Item {\n  ColumnLayout {\n    Column { id: steps\n      Repeater { model: rows; delegate: Row { width: steps.width } }\n"
                                     "    }\n    Text { text: \"+\" }\n  }\n}",
         false},
    };
    for (const Case& c : cases) {
        const QStringList found = layout_repeaters::sizesALayoutHolds({{QStringLiteral("View.qml"), QString::fromUtf8(c.qml)}});
        EXPECT_EQ(found.size(), c.found ? 1 : 0) << c.name << ": " << found.join(QLatin1Char('\n')).toStdString();
    }
}

TEST(LayoutSizes, NoPositionersChildBindsALayoutsProperties)
{
    const QMap<QString, QString> sources = layout_repeaters::viewSources();
    ASSERT_GT(sources.size(), 100) << "the source tree was not found at " << layout_repeaters::sourceRoot().toStdString();
    const QStringList found = layout_repeaters::layoutPropertiesOutsideLayouts(sources);
    EXPECT_TRUE(found.isEmpty()) << found.size() << " items whose Layout properties no layout reads (give them x, width or a "
                                 << "padding of their own, or put them in a layout):\n"
                                 << found.join(QLatin1Char('\n')).toStdString();
}

TEST(LayoutSizes, TheCheckFindsLayoutPropertiesInPositionersHoweverTheyAreWritten)
{
    const QMap<QString, QString> components{
        {QStringLiteral("Page.qml"),
         QStringLiteral("Flickable {\n    default property alias content: column.data\n    Column { id: column }\n}\n")},
    };
    struct Case {
        const char* name;
        const char* qml;
        bool found;
    };
    const Case cases[] = {
        {"a margin in a column", "Item {\n  Column {\n    RowLayout { Layout.leftMargin: 12 }\n  }\n}", true},
        {"a Repeater's row in a row", "Item {\n  Row {\n    Repeater { model: 3; Text { Layout.fillWidth: true } }\n  }\n}", true},
        {"a Repeater's delegate in a flow", "Item {\n  Flow {\n    Repeater { model: 3; delegate: Text { Layout.fillWidth: true } }\n  }\n}",
         true},
        {"a page whose children go into a column", "Item {\n  Page {\n    Text { Layout.fillWidth: true } }\n}", true},
        {"in a layout", "Item {\n  ColumnLayout {\n    Text { Layout.fillWidth: true }\n  }\n}", false},
        {"a layout in a column, its own child", "Item {\n  Column {\n    RowLayout { width: 10\n      Text { Layout.fillWidth: true } }\n  }\n}",
         false},
        {"a positioner in a layout", "Item {\n  ColumnLayout {\n    Column { Layout.fillWidth: true }\n  }\n}", false},
    };
    for (const Case& c : cases) {
        QMap<QString, QString> sources = components;
        sources.insert(QStringLiteral("View.qml"), QString::fromUtf8(c.qml));
        const QStringList found = layout_repeaters::layoutPropertiesOutsideLayouts(sources);
        EXPECT_EQ(found.size(), c.found ? 1 : 0) << c.name << ": " << found.join(QLatin1Char('\n')).toStdString();
        if (c.found && found.size() == 1) {
            EXPECT_TRUE(found.first().startsWith(QStringLiteral("View.qml:3: "))) << c.name << ": " << found.first().toStdString();
        }
    }
}
