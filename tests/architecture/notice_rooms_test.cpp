// A notice's place shows its notice by what the notice has to say, never by the notice's own
// size or visibility (docs/architecture.md, "a line, banner or toast that comes or goes"): the
// place hides what it holds while it is not shown, and a hidden notice laid out by a layout or a
// positioner has no height, so a place shown by that height never shows it (the analysis banner
// above every page drew no toast that came while it was empty). Every QML file under src/ui is
// read; the `shown` of every VeskNoticeRoom (as written, or a component of the tree made from one)
// must read no size or visibility of an item declared inside the place, nor the place's own.
#include "qml_views.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

namespace {
namespace notice_rooms {

using namespace vesk::test::qml_views;

// Every place whose `shown` reads what it holds, as "file:line: …".
QStringList placesShownByTheirNotice(const QMap<QString, QString>& sources)
{
    const QList<Object> objects = objectsOfAll(sources);
    QHash<QString, int> roots;
    for (qsizetype o = 0; o < objects.size(); ++o) {
        if (!objects.at(o).component.isEmpty())
            roots.insert(objects.at(o).component, int(o));
    }
    QSet<QString> seen;
    std::function<bool(const QString&)> isPlace = [&](const QString& type) {
        if (type == QLatin1String("VeskNoticeRoom"))
            return true;
        if (!roots.contains(type) || seen.contains(type))
            return false;
        seen.insert(type);
        const bool result = isPlace(objects.at(roots.value(type)).type);
        seen.remove(type);
        return result;
    };
    const auto inside = [&](qsizetype object, qsizetype place) {
        for (int up = objects.at(object).parent; up >= 0; up = objects.at(up).parent) {
            if (up == place)
                return true;
        }
        return false;
    };
    static const QSet<QString> sizes{QStringLiteral("implicitHeight"), QStringLiteral("height"), QStringLiteral("implicitWidth"),
                                     QStringLiteral("width"), QStringLiteral("visible"), QStringLiteral("childrenRect"),
                                     QStringLiteral("contentHeight")};
    // The place's own measures of what it holds.
    static const QSet<QString> own{QStringLiteral("implicitHeight"), QStringLiteral("height"), QStringLiteral("visible"),
                                   QStringLiteral("notice"), QStringLiteral("noticeHeight"), QStringLiteral("childrenRect")};
    QStringList found;
    for (qsizetype p = 0; p < objects.size(); ++p) {
        const Object& place = objects.at(p);
        if (!isPlace(place.type) || !place.bindings.contains(QStringLiteral("shown")))
            continue;
        QSet<QString> held;
        for (qsizetype o = 0; o < objects.size(); ++o) {
            if (objects.at(o).file == place.file && !objects.at(o).id.isEmpty() && inside(o, p))
                held.insert(objects.at(o).id);
        }
        const QList<Token> read = place.bindings.value(QStringLiteral("shown"));
        for (qsizetype j = 0; j < read.size(); ++j) {
            if (read.at(j).kind != Token::identifier)
                continue;
            const bool member = isPunctuation(read, j - 1, ".");
            const QString owner = member && isIdentifier(read, j - 2) ? read.at(j - 2).text : QString();
            const bool ofHeld = member && held.contains(owner) && sizes.contains(read.at(j).text);
            const bool ofItself = (!member || (!place.id.isEmpty() && owner == place.id)) && own.contains(read.at(j).text);
            if (ofHeld || ofItself) {
                found.append(QStringLiteral("%1:%2: shown by %3").arg(place.file).arg(place.line)
                                 .arg(owner.isEmpty() ? read.at(j).text : owner + QLatin1Char('.') + read.at(j).text));
                break;
            }
        }
    }
    return found;
}

} // namespace notice_rooms
} // namespace

TEST(NoticeRooms, NoPlaceIsShownByTheSizeOfWhatItHolds)
{
    const QMap<QString, QString> sources = notice_rooms::viewSources();
    ASSERT_GT(sources.size(), 100) << "the source tree was not found at " << notice_rooms::sourceRoot().toStdString();
    const QStringList found = notice_rooms::placesShownByTheirNotice(sources);
    EXPECT_TRUE(found.isEmpty()) << found.size() << " places to show by what their notice says (a model's state):\n"
                                 << found.join(QLatin1Char('\n')).toStdString();
}

TEST(NoticeRooms, TheCheckFindsEachPlaceShownByItsNoticeHoweverItIsWritten)
{
    const QMap<QString, QString> components{
        {QStringLiteral("Line.qml"), QStringLiteral("VeskNoticeRoom {\n    property string text\n    shown: text !== \"\"\n}\n")},
        {QStringLiteral("Deeper.qml"), QStringLiteral("Line { }\n")},
    };
    struct Case {
        const char* name;
        const char* qml;
        bool found;
    };
    const Case cases[] = {
        {"the height of the banner it holds",
         "Item {\n  VeskNoticeRoom { shown: banner.implicitHeight > 0\n    Banner { id: banner } }\n}", true},
        {"a part's visibility, deep inside",
         "Item {\n  VeskNoticeRoom {\n    shown: toast.visible || model.failed\n    Column { Rectangle { id: toast; visible: model.toast } } }\n}", true},
        {"its own height", "Item {\n  VeskNoticeRoom { shown: implicitHeight > 0; Text {} }\n}", true},
        {"its own notice, by its id", "Item {\n  VeskNoticeRoom { id: place\n    shown: place.noticeHeight > 0; Text {} }\n}", true},
        {"a component made from a place", "Item {\n  Deeper { shown: label.height > 1\n    Text { id: label } }\n}", true},
        {"what the model says", "Item {\n  VeskNoticeRoom { shown: model.hasToast || model.failure !== \"\"\n    Banner { id: banner } }\n}",
         false},
        {"the size of an item outside it", "Item {\n  Text { id: header }\n  VeskNoticeRoom { shown: header.height > 0\n    Text {} }\n}",
         false},
        {"its parent's width", "Item {\n  VeskNoticeRoom { shown: parent.width > 200 && model.note !== \"\"\n    Text {} }\n}", false},
        {"a component's own text", "Item {\n  Line { text: model.note }\n}", false},
        {"in a comment", "Item {\n  // shown: banner.implicitHeight > 0\n  VeskNoticeRoom { shown: model.hasToast\n    Banner { id: banner } }\n}",
         false},
    };
    for (const Case& c : cases) {
        QMap<QString, QString> sources = components;
        sources.insert(QStringLiteral("View.qml"), QString::fromUtf8(c.qml));
        const QStringList found = notice_rooms::placesShownByTheirNotice(sources);
        EXPECT_EQ(found.size(), c.found ? 1 : 0) << c.name << ": " << found.join(QLatin1Char('\n')).toStdString();
        if (c.found && found.size() == 1) {
            EXPECT_TRUE(found.first().startsWith(QStringLiteral("View.qml:2: "))) << c.name << ": " << found.first().toStdString();
        }
    }
}
