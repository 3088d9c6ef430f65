// Every scroll bar of the views is the kit's (VeskScrollBar, or VeskScrollView's own pair), which
// is shown only while it has something to scroll. Qt's style keeps an "as needed" bar shown while
// it draws nothing, and a shown bar takes every press along its strip: a bar written as Qt's
// ScrollBar, or a ScrollView that brings Qt's pair, took the presses meant for the controls under
// the edge of its view. Every QML file under src/ui is read.
#include "qml_views.h"

#include <initializer_list>

#include <QMap>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {
namespace scroll_bars {

using namespace vesk::test::qml_views;

// The kit's two files, whose roots are made from Qt's types on purpose.
bool isKitScroller(const Object& object)
{
    return object.parent < 0
           && (object.file.endsWith(QLatin1String("kit/VeskScrollBar.qml"))
               || object.file.endsWith(QLatin1String("kit/VeskScrollView.qml")));
}

// Every Qt scroll bar or scrolling view made outside the kit's two files, as "file:line: …".
QStringList qtScrollBars(const QMap<QString, QString>& sources)
{
    QStringList faults;
    for (auto it = sources.constBegin(); it != sources.constEnd(); ++it) {
        for (const Object& object : objectsOf(it.key(), it.value())) {
            if (isKitScroller(object))
                continue;
            if (object.type == QLatin1String("ScrollBar"))
                faults.append(QStringLiteral("%1:%2: Qt's ScrollBar, not the kit's VeskScrollBar").arg(object.file).arg(object.line));
            else if (object.type == QLatin1String("ScrollView"))
                faults.append(QStringLiteral("%1:%2: Qt's ScrollView, whose bars are Qt's; the kit's VeskScrollView")
                                  .arg(object.file)
                                  .arg(object.line));
        }
    }
    return faults;
}

} // namespace scroll_bars
} // namespace

TEST(ScrollBars, EveryScrollBarOfTheViewsIsTheKits)
{
    const QMap<QString, QString> sources = scroll_bars::viewSources();
    ASSERT_GT(sources.size(), 100) << "the source tree was not found at " << scroll_bars::sourceRoot().toStdString();
    const QStringList faults = scroll_bars::qtScrollBars(sources);
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " scroll bars that take presses while they draw nothing:\n"
                                  << faults.join(QLatin1Char('\n')).toStdString();
    // The check reads the views it means: the kit's bars are in use.
    int kitBars = 0;
    for (auto it = sources.constBegin(); it != sources.constEnd(); ++it) {
        for (const scroll_bars::Object& object : scroll_bars::objectsOf(it.key(), it.value()))
            kitBars += object.type == QLatin1String("VeskScrollBar") || object.type == QLatin1String("VeskScrollView") ? 1 : 0;
    }
    EXPECT_GT(kitBars, 30);
}

TEST(ScrollBars, TheCheckFindsQtsBarsHoweverTheyAreWritten)
{
    struct Case {
        const char* name;
        const char* qml;
        const char* found; // the start of the fault, or nullptr for none
    };
    const std::initializer_list<Case> cases{
        {"a list's bar", "ListView {\n  ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }\n}", "View.qml:2: Qt's ScrollBar"},
        {"a qualified bar", "Flickable {\n  ScrollBar.horizontal: T.ScrollBar {}\n}", "View.qml:2: Qt's ScrollBar"},
        {"a bar as a child", "Item {\n  Flickable { id: f }\n  ScrollBar {\n    orientation: Qt.Vertical\n  }\n}", "View.qml:3: Qt's ScrollBar"},
        {"a scrolling view, its bars unwritten", "Item {\n  ScrollView {\n    Text {}\n  }\n}", "View.qml:2: Qt's ScrollView"},
        {"a scrolling view as the root", "ScrollView {\n  ScrollBar.vertical.policy: ScrollBar.AlwaysOn\n}", "View.qml:1: Qt's ScrollView"},
        {"the kit's bar", "ListView {\n  ScrollBar.vertical: VeskScrollBar { policy: ScrollBar.AsNeeded }\n}", nullptr},
        {"the kit's view, a bar's policy set", "VeskScrollView {\n  ScrollBar.vertical.policy: ScrollBar.AlwaysOn\n}", nullptr},
        {"a bar in a comment", "Item {\n  // ScrollBar { }\n}", nullptr},
    };
    for (const Case& c : cases) {
        const QStringList found = scroll_bars::qtScrollBars({{QStringLiteral("View.qml"), QString::fromUtf8(c.qml)}});
        ASSERT_EQ(found.size(), c.found ? 1 : 0) << c.name << ": " << found.join(QLatin1Char('\n')).toStdString();
        if (c.found) {
            EXPECT_TRUE(found.first().startsWith(QString::fromUtf8(c.found))) << c.name << ": " << found.first().toStdString();
        }
    }
    // The kit's own two files are made from Qt's types, and only they.
    EXPECT_TRUE(scroll_bars::qtScrollBars({{QStringLiteral("src/ui/kit/VeskScrollBar.qml"), QStringLiteral("ScrollBar {\n}\n")},
                                           {QStringLiteral("src/ui/kit/VeskScrollView.qml"), QStringLiteral("ScrollView {\n}\n")}})
                    .isEmpty());
    EXPECT_EQ(scroll_bars::qtScrollBars({{QStringLiteral("src/ui/plan/VeskScrollBar.qml"), QStringLiteral("ScrollBar {\n}\n")}}).size(), 1);
}
