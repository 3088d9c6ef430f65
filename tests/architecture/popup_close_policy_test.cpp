// A pop-up closes on a press outside it only where it says why (docs/architecture.md, "a press
// beside a pop-up"). Every QML file under src/ui is read; each Popup, Dialog, Drawer, Menu or
// ToolTip (written as such, or as a component of the tree whose root is one, such as the kit's
// sheet) takes its close policy from the nearest declaration: its own, else that of the component
// it is made from, and so on down to Qt's type, whose own policy closes on a press outside. A
// declaration that may close on a press outside (or that the check cannot read as a set of flags)
// carries a comment, on its line or the line above, saying why that loses nothing of the user's.
// The kit's sheet, which most sheets are made from, closes on no press outside. And every pop-up
// answers Escape: it has the keyboard while open, so that Escape closes the pop-up alone and never
// the sheet it opened over, or (a tip, which has no key of its own) holds the kit's PopupEscape,
// which closes it as the key goes on to what the user meant it for.
#include "qml_views.h"

#include <functional>
#include <initializer_list>

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {
namespace popup_close_policy {

using namespace vesk::test::qml_views;

const QSet<QString>& qtPopups()
{
    static const QSet<QString> types{QStringLiteral("Popup"), QStringLiteral("Dialog"), QStringLiteral("Drawer"),
                                     QStringLiteral("Menu"), QStringLiteral("ToolTip")};
    return types;
}

// Whether a close policy's value may close on a press (or release) outside: it names such a flag,
// or it is more than a set of Popup flags joined by "|", which this reading cannot follow.
bool mayCloseOutside(const QList<Token>& value)
{
    if (value.isEmpty())
        return true;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const Token& token = value.at(i);
        if (token.kind == Token::identifier && token.text.contains(QLatin1String("Outside")))
            return true;
        const bool flag = token.kind == Token::identifier
                          && (token.text == QLatin1String("Popup") || token.text.startsWith(QLatin1String("Close"))
                              || token.text == QLatin1String("NoAutoClose"));
        const bool joint = token.kind == Token::punctuation && (token.text == QLatin1String(".") || token.text == QLatin1String("|"));
        if (!flag && !joint)
            return true;
    }
    return false;
}

// The comment that line `line` (from 1) of `source` ends with, outside any string; empty for none.
QString commentOf(const QString& source, int line)
{
    const QStringList lines = source.split(QLatin1Char('\n'));
    if (line < 1 || line > lines.size())
        return QString();
    const QString text = lines.at(line - 1);
    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!quote.isNull()) {
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('`')) {
            quote = c;
        } else if (text.mid(i, 2) == QLatin1String("//")) {
            return text.mid(i + 2).trimmed();
        }
    }
    return QString();
}

// Whether line `line` of `source` carries a comment, or the line above is one.
bool commented(const QString& source, int line)
{
    const QStringList lines = source.split(QLatin1Char('\n'));
    const bool above = line >= 2 && line - 1 <= lines.size() && lines.at(line - 2).trimmed().startsWith(QLatin1String("//"));
    return !commentOf(source, line).isEmpty() || (above && !commentOf(source, line - 1).isEmpty());
}

struct Reading {
    QStringList faults;  // "file:line: …"
    int popups = 0;      // the pop-up declarations read
};

// The pop-ups of a set of view files: every object made from Qt's pop-up types, directly or
// through components of the tree, with what each declares along the way.
struct Popups {
    explicit Popups(const QMap<QString, QString>& sources) : objects(objectsOfAll(sources))
    {
        for (qsizetype o = 0; o < objects.size(); ++o) {
            if (!objects.at(o).component.isEmpty())
                roots.insert(objects.at(o).component, int(o));
        }
    }

    // The Qt pop-up type an object of `type` is made from, or "" where it is none.
    QString base(const QString& type) const
    {
        QSet<QString> seen;
        QString at = type;
        while (!qtPopups().contains(at)) {
            if (!roots.contains(at) || seen.contains(at))
                return QString();
            seen.insert(at);
            at = objects.at(roots.value(at)).type;
        }
        return at;
    }

    // The object that declares `binding` for `object`: the object itself, else the root of the
    // component it is made from, and so on; the last one tried (a pop-up made right from Qt's
    // type) where none does.
    const Object* declaring(const Object& object, const QString& binding) const
    {
        const Object* at = &object;
        QSet<QString> passed;
        while (!at->bindings.contains(binding) && roots.contains(at->type) && !passed.contains(at->type)) {
            passed.insert(at->type);
            at = &objects.at(roots.value(at->type));
        }
        return at;
    }

    // Whether `object` or a component it is made from holds a child of type `type`.
    bool holds(const Object& object, const QString& type) const
    {
        const Object* at = &object;
        QSet<QString> passed;
        while (true) {
            const qsizetype index = at - objects.constData();
            for (const Object& child : objects) {
                if (child.parent == index && child.type == type)
                    return true;
            }
            if (!roots.contains(at->type) || passed.contains(at->type))
                return false;
            passed.insert(at->type);
            at = &objects.at(roots.value(at->type));
        }
    }

    QList<Object> objects;
    QHash<QString, int> roots;
};

// The pop-ups of `sources` that may close on a press outside without saying why.
Reading popupsClosingOutside(const QMap<QString, QString>& sources)
{
    const Popups popups(sources);
    Reading reading;
    QSet<QString> reported;
    const auto report = [&](const QString& fault) {
        if (!reported.contains(fault))
            reading.faults.append(fault);
        reported.insert(fault);
    };
    for (const Object& object : popups.objects) {
        const QString base = popups.base(object.type);
        if (base.isEmpty())
            continue;
        ++reading.popups;
        // The nearest declaration: its own, else its component's, down to the Qt type. Named where
        // the fault is mended: the declaration, or the pop-up made right from Qt's type.
        const Object* declaring = popups.declaring(object, QStringLiteral("closePolicy"));
        if (!declaring->bindings.contains(QStringLiteral("closePolicy"))) {
            report(QStringLiteral("%1:%2: a %3 that keeps Qt's close policy, which closes on a press outside it")
                       .arg(declaring->file).arg(declaring->line).arg(base));
            continue;
        }
        const QList<Token> value = declaring->bindings.value(QStringLiteral("closePolicy"));
        const int line = value.isEmpty() ? declaring->line : value.first().line;
        if (mayCloseOutside(value) && !commented(sources.value(declaring->file), line))
            report(QStringLiteral("%1:%2: a close policy that may close on a press outside, with no comment saying why")
                       .arg(declaring->file).arg(line));
    }
    return reading;
}

// The pop-ups of `sources` that do not take Escape for themselves. Qt gives a pop-up the keys
// only while it has the keyboard (focus: true, which Qt's menu has unless it says otherwise);
// without it Escape goes on to what has the keys behind it, most often the sheet it opened over,
// which closes and drops what was typed there. A tip, which must leave the keyboard where the user
// types, closes on Escape through the kit's PopupEscape instead, and the key goes on behind it.
Reading popupsLeavingEscapeBehind(const QMap<QString, QString>& sources)
{
    const Popups popups(sources);
    Reading reading;
    QSet<QString> reported;
    for (const Object& object : popups.objects) {
        const QString base = popups.base(object.type);
        if (base.isEmpty())
            continue;
        ++reading.popups;
        if (popups.holds(object, QStringLiteral("PopupEscape")))
            continue;
        const Object* declaring = popups.declaring(object, QStringLiteral("focus"));
        const QList<Token> value = declaring->bindings.value(QStringLiteral("focus"));
        const bool declared = declaring->bindings.contains(QStringLiteral("focus"));
        const bool focused = declared ? value.size() == 1 && value.first().text == QLatin1String("true")
                                      : base == QLatin1String("Menu");
        if (focused)
            continue;
        const QString fault = QStringLiteral("%1:%2: a %3 without the keyboard while open: Escape goes past it to what is behind")
                                  .arg(declaring->file).arg(declared ? value.first().line : declaring->line).arg(base);
        if (!reported.contains(fault))
            reading.faults.append(fault);
        reported.insert(fault);
    }
    return reading;
}

} // namespace popup_close_policy

// One case of a check read over written-out views.
struct Case {
    const char* name;
    const char* qml;
    const char* found;  // the start of the fault, or nullptr for none
};

// Reads each case's View.qml beside `components` with `check`: the view has the case's fault or
// none, and of the components only `componentFault` is one, named once however it is used.
void expectFaults(const std::function<QStringList(const QMap<QString, QString>&)>& check,
                  const QMap<QString, QString>& components, std::initializer_list<Case> cases,
                  const QString& componentFault)
{
    for (const Case& c : cases) {
        QMap<QString, QString> sources = components;
        sources.insert(QStringLiteral("View.qml"), QString::fromUtf8(c.qml));
        const QStringList all = check(sources);
        QStringList found;
        for (const QString& fault : all) {
            if (fault.startsWith(QStringLiteral("View.qml:")))
                found.append(fault);
        }
        EXPECT_EQ(all.size() - found.size(), 1) << c.name << ": " << all.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(all.contains(componentFault)) << c.name;
        EXPECT_EQ(found.size(), c.found ? 1 : 0) << c.name << ": " << found.join(QLatin1Char('\n')).toStdString();
        if (c.found && found.size() == 1) {
            EXPECT_TRUE(found.first().startsWith(QString::fromUtf8(c.found))) << c.name << ": " << found.first().toStdString();
        }
    }
}

} // namespace

TEST(PopupClosePolicy, NoPopupClosesOnAPressOutsideWithoutSayingWhy)
{
    const QMap<QString, QString> sources = popup_close_policy::viewSources();
    ASSERT_GT(sources.size(), 100) << "the source tree was not found at " << popup_close_policy::sourceRoot().toStdString();
    const popup_close_policy::Reading reading = popup_close_policy::popupsClosingOutside(sources);
    // (The kit's tips count once: each control's tip is a card of the kit's one, made when it shows.)
    EXPECT_GT(reading.popups, 40) << "the pop-ups of the views were not found";
    EXPECT_TRUE(reading.faults.isEmpty()) << reading.faults.size()
                                          << " pop-ups to close by their buttons and Escape only (closePolicy: Popup.CloseOnEscape, "
                                          << "or the kit's sheet), or whose close policy says why a press outside loses nothing:\n"
                                          << reading.faults.join(QLatin1Char('\n')).toStdString();
    // The kit's sheet declares its policy, and it closes on no press outside.
    const QString sheet = QStringLiteral("src/ui/kit/VeskSheet.qml");
    ASSERT_TRUE(sources.contains(sheet));
    const QList<popup_close_policy::Object> objects = popup_close_policy::objectsOf(sheet, sources.value(sheet));
    ASSERT_FALSE(objects.isEmpty());
    ASSERT_TRUE(objects.first().bindings.contains(QStringLiteral("closePolicy"))) << "the kit's sheet keeps Qt's close policy";
    EXPECT_FALSE(popup_close_policy::mayCloseOutside(objects.first().bindings.value(QStringLiteral("closePolicy"))))
        << "the kit's sheet closes on a press outside it";
}

TEST(PopupClosePolicy, TheCheckFindsEveryPopupThatMayCloseOutsideHoweverItIsMade)
{
    // Components a case may use: a sheet that closes on Escape only, a menu that says why a press
    // outside closes it, a sheet that keeps Qt's policy, and components made from them.
    const QMap<QString, QString> components{
        {QStringLiteral("Sheet.qml"), QStringLiteral("import QtQuick.Controls\nPopup {\n  modal: true\n  closePolicy: Popup.CloseOnEscape\n}\n")},
        {QStringLiteral("PickMenu.qml"),
         QStringLiteral("Menu {\n  // Holds nothing: a press outside chooses nothing.\n  closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside\n}\n")},
        {QStringLiteral("BareSheet.qml"), QStringLiteral("Popup {\n  modal: true\n}\n")},
        {QStringLiteral("EditSheet.qml"), QStringLiteral("Sheet { width: 300 }\n")},
    };
    expectFaults(
        [](const QMap<QString, QString>& sources) { return popup_close_policy::popupsClosingOutside(sources).faults; },
        components,
        {
            {"a plain pop-up", "Item {\n  Popup { modal: true }\n}", "View.qml:2: a Popup that keeps Qt's close policy"},
            {"a plain dialog", "Item {\n  Dialog {\n    title: \"x\"\n  }\n}", "View.qml:2: a Dialog that keeps Qt's close policy"},
            {"a drawer", "Item {\n  Drawer { edge: Qt.LeftEdge }\n}", "View.qml:2: a Drawer that keeps"},
            {"a plain menu", "Item {\n  Menu { MenuItem {} }\n}", "View.qml:2: a Menu that keeps"},
            {"a qualified pop-up", "Item {\n  T.Popup { }\n}", "View.qml:2: a Popup that keeps"},
            {"an inline component's pop-up, named once for its uses",
             "Item {\n  component Over: Popup { modal: true }\n  Over { }\n  Over { }\n}", "View.qml:2: a Popup that keeps"},
            {"a pop-up made as a property's value", "Loader {\n  sourceComponent: Popup { }\n}", "View.qml:2: a Popup that keeps"},
            {"closes on a press outside, unsaid", "Item {\n  Popup {\n    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside\n  }\n}",
             "View.qml:3: a close policy that may close"},
            {"closes on a press outside its parent, unsaid", "Item {\n  Popup { closePolicy: Popup.CloseOnPressOutsideParent }\n}",
             "View.qml:2: a close policy that may close"},
            {"a policy the reading cannot follow, unsaid", "Item {\n  Popup {\n    closePolicy: editing ? Popup.CloseOnEscape : Popup.NoAutoClose\n  }\n}",
             "View.qml:3: a close policy that may close"},
            {"a comment far above is not its", "Item {\n  Popup {\n    // Why.\n    modal: true\n    closePolicy: Popup.CloseOnPressOutside\n  }\n}",
             "View.qml:5: a close policy that may close"},
            {"an empty comment says nothing", "Item {\n  Popup {\n    //\n    closePolicy: Popup.CloseOnPressOutside\n  }\n}",
             "View.qml:4: a close policy that may close"},
            {"a comment in a string is none", "Item {\n  Popup { closePolicy: Popup.CloseOnPressOutside; property string s: \"// why\" }\n}",
             "View.qml:2: a close policy that may close"},
            {"Escape only", "Item {\n  Popup { closePolicy: Popup.CloseOnEscape }\n}", nullptr},
            {"no auto close", "Item {\n  Dialog { closePolicy: Popup.NoAutoClose }\n}", nullptr},
            {"said on the line above", "Item {\n  Popup {\n    // A menu: a press outside chooses nothing.\n    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside\n  }\n}",
             nullptr},
            {"said on its line", "Item {\n  Popup { closePolicy: Popup.CloseOnPressOutside // read only\n  }\n}", nullptr},
            {"the kit's sheet", "Item {\n  Sheet { }\n}", nullptr},
            {"a component of the kit's sheet", "Item {\n  EditSheet { }\n}", nullptr},
            {"a menu whose component says why", "Item {\n  PickMenu { }\n}", nullptr},
            {"its own policy over its component's", "Item {\n  BareSheet { closePolicy: Popup.CloseOnEscape }\n}", nullptr},
            {"a use of a component that keeps Qt's policy (named at the component)", "Item {\n  BareSheet { }\n}", nullptr},
            {"a pop-up in a comment", "Item {\n  // Popup { }\n}", nullptr},
        },
        QStringLiteral("BareSheet.qml:1: a Popup that keeps Qt's close policy, which closes on a press outside it"));
}

TEST(PopupClosePolicy, EveryPopupTakesEscapeForItself)
{
    const QMap<QString, QString> sources = popup_close_policy::viewSources();
    ASSERT_GT(sources.size(), 100) << "the source tree was not found at " << popup_close_policy::sourceRoot().toStdString();
    const popup_close_policy::Reading reading = popup_close_policy::popupsLeavingEscapeBehind(sources);
    // (The kit's tips count once: each control's tip is a card of the kit's one, made when it shows.)
    EXPECT_GT(reading.popups, 40) << "the pop-ups of the views were not found";
    EXPECT_TRUE(reading.faults.isEmpty()) << reading.faults.size()
                                          << " pop-ups to give the keyboard while open (focus: true, or the kit's pop-over, "
                                          << "menu, sheet or confirmation), or, for a tip, the kit's PopupEscape:\n"
                                          << reading.faults.join(QLatin1Char('\n')).toStdString();
}

TEST(PopupClosePolicy, TheCheckFindsEveryPopupThatLeavesEscapeToWhatIsBehindIt)
{
    // Components a case may use: a sheet that has the keyboard, a tip that takes Escape by the
    // helper, a pop-over that does not have the keyboard, and components made from them.
    const QMap<QString, QString> components{
        {QStringLiteral("Sheet.qml"), QStringLiteral("Popup {\n  modal: true\n  focus: true\n}\n")},
        {QStringLiteral("Tip.qml"), QStringLiteral("ToolTip {\n  PopupEscape { popup: tip }\n}\n")},
        {QStringLiteral("Over.qml"), QStringLiteral("Popup {\n  width: 200\n}\n")},
        {QStringLiteral("EditSheet.qml"), QStringLiteral("Sheet { width: 300 }\n")},
    };
    expectFaults(
        [](const QMap<QString, QString>& sources) { return popup_close_policy::popupsLeavingEscapeBehind(sources).faults; },
        components,
        {
            {"a plain pop-up in a sheet", "Sheet {\n  TextArea { }\n  Popup {\n    modal: false\n  }\n}", "View.qml:3: a Popup without the keyboard"},
            {"a plain dialog", "Item {\n  Dialog { modal: true }\n}", "View.qml:2: a Dialog without the keyboard"},
            {"a pop-up that gives the keyboard away", "Item {\n  Popup {\n    focus: false\n  }\n}", "View.qml:3: a Popup without"},
            {"a menu that gives the keyboard away", "Item {\n  Menu { focus: false }\n}", "View.qml:2: a Menu without"},
            {"a pop-up whose keyboard the reading cannot follow", "Item {\n  Popup { focus: shown }\n}", "View.qml:2: a Popup without"},
            {"a plain tip", "Item {\n  ToolTip { text: \"x\" }\n}", "View.qml:2: a ToolTip without"},
            {"a pop-up in a menu", "Menu {\n  Popup { }\n}", "View.qml:2: a Popup without"},
            {"a pop-up with the keyboard", "Item {\n  Popup { focus: true }\n}", nullptr},
            {"Qt's menu", "Item {\n  Menu { MenuItem { } }\n}", nullptr},
            {"the kit's sheet and a component of it", "Item {\n  Sheet { }\n  EditSheet { }\n}", nullptr},
            {"a tip that takes Escape by the helper", "Item {\n  Tip { }\n}", nullptr},
            {"its own keyboard over its component's", "Item {\n  Over { focus: true }\n}", nullptr},
            {"a use of a component without the keyboard (named at the component)", "Item {\n  Over { }\n}", nullptr},
        },
        QStringLiteral("Over.qml:1: a Popup without the keyboard while open: Escape goes past it to what is behind"));
}
