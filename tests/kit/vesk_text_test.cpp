// Text from outside stays text: the kit's text components draw markup as typed and fetch nothing,
// and no view of the screens shows text through a component that would guess rich text.
#include "support/quick_items.h"
#include "support/scripted_http_server.h"
#include "support/test_helpers.h"

#include <QAccessible>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

namespace vesk {
namespace {

QString sourceRoot()
{
    return QDir::cleanPath(QStringLiteral(VESK_TEST_DATA) + QStringLiteral("/../../.."));
}

// Hostile titles as a calendar invitation, a web page's title or another tool could write them;
// `%1` is the loopback server.
const char* const hostileTitles[] = {
    "周会 <img src=\"%1/beacon.png\">",
    "<b>周报</b><img src='%1/beacon.png' width=1 height=1>",
    "<a href=\"%1/beacon.png\">点我</a>",
    "<html><body style=\"background-image:url(%1/beacon.png)\">x</body></html>",
    "&lt;img&gt; &amp; <font color=red>红</font>",
};

// Each kit component shows each title: the server hears nothing but the canary image loaded after
// them, and every title is drawn with its tags (wider than its text alone).
TEST(VeskTextTest, HostileMarkupIsShownAsTypedAndFetchesNothing)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    ScriptedHttpServer server;
    ASSERT_TRUE(server.listen());
    server.setRoute("GET", QStringLiteral("/canary.png"), ScriptedReply::text(404, "no"));
    const QString base = server.baseUrl().toString();

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQuickWindow window;
    window.resize(800, 600);
    QStringList titles;
    for (const char* title : hostileTitles)
        titles.append(QString::fromUtf8(title).arg(base));
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import QtQuick.Controls
        import Vesk.Ui.Kit
        import Vesk.Ui.Shell
        Column {
            property var titles: []
            Repeater { model: titles; VeskText { text: modelData } }
            Repeater { model: titles; VeskLabel { text: modelData } }
            Repeater { model: titles; Item { width: 10; height: 10; VeskToolTip { visible: true; text: modelData } } }
            Repeater { model: titles; Item { width: 10; height: 10; ToolTipArea { hovered: true; delay: 0; text: modelData } } }
        })",
                      QUrl(QStringLiteral("qrc:/test/HostileTitles.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QQuickItem> root(
        qobject_cast<QQuickItem*>(component.createWithInitialProperties({{QStringLiteral("titles"), titles}})));
    ASSERT_TRUE(root);
    root->setParentItem(window.contentItem());
    window.show();
    ASSERT_TRUE(test::spinUntil([&] { return window.isExposed(); }));
    window.grabWindow();

    QQmlComponent canary(&engine);
    canary.setData(QStringLiteral("import QtQuick\nImage { source: \"%1/canary.png\" }").arg(base).toUtf8(), QUrl());
    std::unique_ptr<QQuickItem> canaryItem(qobject_cast<QQuickItem*>(canary.create()));
    ASSERT_TRUE(canaryItem);
    canaryItem->setParentItem(window.contentItem());
    ASSERT_TRUE(test::spinUntil([&] { return !server.requests().isEmpty(); }));
    for (const RecordedRequest& request : server.requests())
        EXPECT_EQ(request.path, QStringLiteral("/canary.png"));

    QList<QQuickItem*> pending{window.contentItem()};
    int shown = 0;
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeFirst();
        pending += item->childItems();
        if (!item->inherits("QQuickText") || !titles.contains(item->property("text").toString()))
            continue;
        ++shown;
        const QString title = item->property("text").toString();
        QString bare = title;
        bare.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        QQmlComponent plain(&engine);
        plain.setData("import QtQuick\nText { textFormat: Text.PlainText }", QUrl());
        std::unique_ptr<QObject> bareText(plain.create());
        bareText->setProperty("font", item->property("font"));
        bareText->setProperty("text", bare);
        EXPECT_GT(item->property("implicitWidth").toDouble(), bareText->property("implicitWidth").toDouble())
            << title.toStdString();
    }
    EXPECT_EQ(shown, 4 * titles.size());
}

// Assistive technology reads the kit's texts by what they say, whatever role a view gives them: a
// heading is read out with its words, as a plain text is.
TEST(VeskTextTest, TheKitsTextsAreReadOutWithTheirWords)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQuickWindow window;
    window.resize(400, 300);
    QString error;
    const std::unique_ptr<QQuickItem> root = test::showQml(engine, window, R"(
        import QtQuick
        import Vesk.Ui.Kit
        Column {
            VeskText { objectName: "heading"; text: "晚上好"; Accessible.role: Accessible.Heading }
            VeskText { objectName: "plain"; text: "今天的计划" }
            VeskLabel { objectName: "label"; text: "删除后无法恢复。" }
            VeskLabel { objectName: "labelHeading"; text: "Good evening"; Accessible.role: Accessible.Heading }
        })",
                      QUrl(QStringLiteral("qrc:/test/Headings.qml")), error);
    ASSERT_TRUE(root) << error.toStdString();
    for (const char* name : {"heading", "plain", "label", "labelHeading"}) {
        SCOPED_TRACE(name);
        auto* item = root->findChild<QQuickItem*>(QString::fromLatin1(name));
        ASSERT_TRUE(item);
        QAccessibleInterface* readable = QAccessible::queryAccessibleInterface(item);
        ASSERT_TRUE(readable);
        EXPECT_EQ(readable->text(QAccessible::Name), item->property("text").toString());
    }
}

// Every text item of the screens is the kit's plain one: a bare Text or Label guesses its format
// and would draw a title with tags as rich text. So does the tooltip a control carries by
// attachment, which only ever shows our own strings (VeskToolTip shows everything else), and a
// stock tooltip declared anywhere but the kit's own card.
TEST(VeskTextTest, TheScreensShowTextOnlyThroughThePlainComponents)
{
    const QRegularExpression bare(QStringLiteral("(?<![A-Za-z0-9_.])(Text|Label)\\s*\\{"));
    const QRegularExpression attachedTip(QStringLiteral("ToolTip\\.text\\s*:(?!\\s*L10n\\.(string|format)\\()"));
    const QRegularExpression stockTip(QStringLiteral("(?<![A-Za-z0-9_.])ToolTip\\s*\\{"));
    const QRegularExpression richFormat(QStringLiteral("textFormat\\s*:\\s*Text\\.(RichText|StyledText|AutoText|MarkdownText)"));
    const QString ui = sourceRoot() + QStringLiteral("/src/ui");
    int files = 0;
    for (QDirIterator it(ui, {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        ++files;
        const QString name = QFileInfo(path).fileName();
        if (name != QLatin1String("VeskText.qml") && name != QLatin1String("VeskLabel.qml")) {
            EXPECT_FALSE(text.contains(bare)) << path.toStdString();
        }
        if (name != QLatin1String("VeskToolTipCard.qml")) {
            EXPECT_FALSE(text.contains(stockTip)) << path.toStdString();
        }
        EXPECT_FALSE(text.contains(richFormat)) << path.toStdString();
        EXPECT_FALSE(text.contains(attachedTip)) << path.toStdString();
    }
    EXPECT_GT(files, 50);
}

} // namespace
} // namespace vesk
