// The history page driven by the keyboard alone, rendered offscreen over its view model: the search
// field keeps every key while the results go and come back, and a recording's row offers its menu
// (open the folder, delete) to the keys.
#include "history_ui_fixture.h"
#include "support/quick_items.h"
#include "support/test_helpers.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace vesk {
namespace {

using test::spinUntil;

class HistoryKeyboardTest : public test::HistoryPageFixture {
protected:
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void SetUp() override
    {
        test::HistoryPageFixture::SetUp();
        engine.addImportPath(QStringLiteral("qrc:/"));
        window.resize(900, 700);
        addRecording(QStringLiteral("2026-03-11_09-00-00"), at(9, 0), at(9, 30), 40, true,
                     QStringLiteral("Weekly meeting notes"));
        addRecording(QStringLiteral("2026-03-10_10-00-00"), at(10, 0).addDays(-1), at(10, 20).addDays(-1), 30, true,
                     QStringLiteral("Write the quarterly report"));
        page = makePage();
        page->setShowingRecordings(true);
        QString error;
        root = test::showView(engine, window, QUrl(QStringLiteral("qrc:/Vesk/Ui/History/HistoryPage.qml")),
                              {{QStringLiteral("model"), QVariant::fromValue(page.get())}}, error);
        ASSERT_TRUE(root) << error.toStdString();
        window.requestActivate();
        test::settle(window);
    }

    void TearDown() override
    {
        delete root;
        root = nullptr;
        page.reset();
        test::HistoryPageFixture::TearDown();
    }

    QQuickItem* find(const QString& name) const
    {
        for (QQuickItem* item : test::visibleItems(window))
            if (item->objectName() == name)
                return item;
        return nullptr;
    }
    QString focusName() const
    {
        return window.activeFocusItem() ? window.activeFocusItem()->objectName() : QString();
    }
    // One key as the window system delivers it, then a frame: the list makes and drops its rows
    // when the window polishes, between the user's keys.
    void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&window, Qt::Key(code), modifiers);
        test::settle(window);
    }
    void type(const QString& text)
    {
        for (const QChar c : text) {
            QTest::keyClick(&window, c.toLatin1());
            test::settle(window);
        }
    }
    bool tabUntil(const QString& name)
    {
        for (int i = 0; i < 40; ++i) {
            key(Qt::Key_Tab);
            if (focusName() == name)
                return true;
        }
        return false;
    }

    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem* root = nullptr;
    std::unique_ptr<HistoryPageModel> page;
};

// Typing a search that matches nothing, then over it one that matches: the rows go, come back at
// the first letter, and the field still takes every letter after it.
TEST_F(HistoryKeyboardTest, TheSearchFieldKeepsTheFocusWhileTheResultsComeBack)
{
    QQuickItem* field = find(QStringLiteral("searchField"));
    ASSERT_TRUE(field);
    field->forceActiveFocus(Qt::MouseFocusReason);
    type(QStringLiteral("roadmap"));
    EXPECT_EQ(page->emptyState(), QStringLiteral("noMatch"));
    EXPECT_EQ(find(QStringLiteral("period:2026-03-11_09-00-00")), nullptr);

    key(Qt::Key_A, Qt::ControlModifier);
    type(QStringLiteral("meeting"));
    EXPECT_NE(find(QStringLiteral("period:2026-03-11_09-00-00")), nullptr);
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("meeting"));
    EXPECT_EQ(page->searchText(), QStringLiteral("meeting"));
    EXPECT_TRUE(field->hasActiveFocus());

    // Emptied by the keys, the list shows every row again and the field keeps the focus.
    for (int i = 0; i < 7; ++i)
        key(Qt::Key_Backspace);
    EXPECT_EQ(page->searchText(), QString());
    EXPECT_NE(find(QStringLiteral("period:2026-03-10_10-00-00")), nullptr);
    EXPECT_TRUE(field->hasActiveFocus());
}

// A recording's row, reached with Tab: its menu opens by the menu key or Shift+F10 on the row, and
// the arrows and Return choose "open in folder" or "delete"; the pointer opens it by a right click.
TEST_F(HistoryKeyboardTest, ARowsFolderAndDeleteAreReachedByTheKeysAlone)
{
    const QString id = QStringLiteral("2026-03-11_09-00-00");
    page->togglePeriod(id);
    test::settle(window);
    ASSERT_NE(find(QStringLiteral("session:") + id), nullptr);
    const auto menuOpen = [&] {
        for (QQuickItem* item : test::visibleItems(window))
            for (QObject* menu : item->children())
                if (menu->inherits("QQuickMenu") && menu->property("visible").toBool())
                    return true;
        return false;
    };

    struct Case {
        const char* name;
        const char* focus; // where the keys open the menu from
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    for (const Case& c : {Case{"menu key", "session:", Qt::Key_Menu, Qt::NoModifier},
                          Case{"Shift+F10", "session:", Qt::Key_F10, Qt::ShiftModifier}}) {
        SCOPED_TRACE(c.name);
        const QString from = QString::fromLatin1(c.focus) + id;
        ASSERT_TRUE(tabUntil(from));
        // The first entry: the folder. Its notice says what happened, whether a file manager
        // opened it or none could.
        key(c.key, c.modifiers);
        ASSERT_TRUE(menuOpen());
        key(Qt::Key_Return);
        EXPECT_FALSE(menuOpen());
        EXPECT_TRUE(spinUntil([&] { return !page->folderNotice().isEmpty(); }));
        EXPECT_TRUE(page->pendingDeleteId().isEmpty());
        page->dismissFolderNotice();
        test::settle(window);

        // Down past the divider: the deletion, which asks first.
        ASSERT_TRUE(tabUntil(from));
        key(c.key, c.modifiers);
        ASSERT_TRUE(menuOpen());
        key(Qt::Key_Down);
        key(Qt::Key_Return);
        EXPECT_EQ(page->pendingDeleteId(), id);
        EXPECT_TRUE(page->folderNotice().isEmpty());
        page->cancelDelete();
        test::settle(window);
    }

    QQuickItem* row = find(QStringLiteral("session:") + id);
    ASSERT_TRUE(row);
    QTest::mouseClick(&window, Qt::RightButton, Qt::NoModifier,
                      row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
    test::settle(window);
    EXPECT_TRUE(menuOpen());
    EXPECT_TRUE(page->folderNotice().isEmpty() && page->pendingDeleteId().isEmpty()) << "a right click only opens the menu";
    key(Qt::Key_Escape);
    EXPECT_FALSE(menuOpen());
}

} // namespace
} // namespace vesk
