// The kit's field for a secret: masked, what the user types, pastes or deletes lands in the secret
// at the place it was made, while the field itself, its accessible element, its selection and the
// clipboard hold nothing but mask characters; revealed, it shows the secret.
#include "support/quick_items.h"
#include "support/test_helpers.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vesk {
namespace {

const QChar kMask(0x25CF);

class VeskSecretFieldTest : public ::testing::Test {
public:
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    // The field over an owner that keeps the secret it hands out, as the screens' models do.
    void show(const QString& secret)
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        window.resize(480, 80);
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            import Vesk.Ui.Kit
            Item {
                width: 480; height: 80
                property string kept
                property bool shown: false
                property alias field: field
                VeskSecretField {
                    id: field
                    width: 400
                    secret: parent.kept
                    revealed: parent.shown
                    onSecretEdited: secret => parent.kept = secret
                    accessibleName: "Key"
                }
            })",
                          QUrl(QStringLiteral("qrc:/test/SecretField.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        root.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties({{QStringLiteral("kept"), secret}})));
        ASSERT_TRUE(root);
        root->setParentItem(window.contentItem());
        window.show();
        ASSERT_TRUE(test::spinUntil([&] { return window.isExposed(); }));
        field = root->property("field").value<QQuickItem*>();
        ASSERT_TRUE(field);
        field->forceActiveFocus();
        test::settle(window);
    }

    QString kept() const { return root->property("kept").toString(); }

    void key(Qt::Key code, const QString& text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
        QCoreApplication::sendEvent(&window, &press);
        QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
        QCoreApplication::sendEvent(&window, &release);
    }

    void type(const QString& text)
    {
        for (const QChar c : text)
            key(Qt::Key_unknown, QString(c));
    }

    void place(int cursor) { field->setProperty("cursorPosition", cursor); }
    void select(int start, int end) { QMetaObject::invokeMethod(field, "select", Q_ARG(int, start), Q_ARG(int, end)); }
    void paste(const QString& text)
    {
        QGuiApplication::clipboard()->setText(text);
        QMetaObject::invokeMethod(field, "paste");
    }

    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
    QQuickItem* field = nullptr;
};

TEST_F(VeskSecretFieldTest, EditsOnTheMaskLandInTheSecretWhereTheyWereMade)
{
    struct Case {
        const char* name;
        const char* secret;
        std::function<void(VeskSecretFieldTest&)> edit;
        const char* expected;
    };
    const Case cases[] = {
        {"typed into an empty field", "", [](VeskSecretFieldTest& t) { t.type(QStringLiteral("sk-1")); }, "sk-1"},
        {"typed at the end", "sk-abc", [](VeskSecretFieldTest& t) { t.key(Qt::Key_End); t.type(QStringLiteral("XY")); }, "sk-abcXY"},
        {"typed in the middle", "sk-abc", [](VeskSecretFieldTest& t) { t.place(2); t.type(QStringLiteral("Z")); }, "skZ-abc"},
        {"typed at the start", "sk-abc", [](VeskSecretFieldTest& t) { t.key(Qt::Key_Home); t.type(QStringLiteral("Q")); }, "Qsk-abc"},
        {"backspace in the middle", "sk-abc", [](VeskSecretFieldTest& t) { t.place(3); t.key(Qt::Key_Backspace); }, "skabc"},
        {"delete in the middle", "sk-abc", [](VeskSecretFieldTest& t) { t.place(1); t.key(Qt::Key_Delete); }, "s-abc"},
        {"a selection removed", "sk-abc", [](VeskSecretFieldTest& t) { t.select(2, 5); t.key(Qt::Key_Backspace); }, "skc"},
        {"a selection typed over", "sk-abc", [](VeskSecretFieldTest& t) { t.select(0, 6); t.type(QStringLiteral("n")); }, "n"},
        {"pasted over a selection", "sk-abc", [](VeskSecretFieldTest& t) { t.select(1, 4); t.paste(QStringLiteral("123")); }, "s123bc"},
        {"pasted at the end, twice", "sk", [](VeskSecretFieldTest& t) {
             t.key(Qt::Key_End);
             t.paste(QStringLiteral("-ab"));
             t.paste(QStringLiteral("cd"));
         }, "sk-abcd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        root.reset();
        show(QString::fromUtf8(c.secret));
        c.edit(*this);
        test::settle(window);
        const QString expected = QString::fromUtf8(c.expected);
        EXPECT_EQ(kept(), expected);
        EXPECT_EQ(field->property("text").toString(), QString(expected.size(), kMask)) << "the field holds the mask only";
        // One more character lands after the edit, where the cursor was left.
        type(QStringLiteral("!"));
        const int at = field->property("cursorPosition").toInt() - 1;
        EXPECT_EQ(kept(), QString(expected).insert(at, QLatin1Char('!')));
    }
}

// Masked, the field's accessible element is a password field that holds the mask; the selection
// and a copy of it carry no part of the secret. Revealed, the field shows the secret as typed, and
// an edit there is kept; masked again, the secret is gone from the element.
TEST_F(VeskSecretFieldTest, MaskedItExposesOnlyTheMaskAndRevealedItShowsTheSecret)
{
    const QString secret = QStringLiteral("sk-live-5d1e0c97");
    show(secret);
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(field);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->role(), QAccessible::EditableText);
    EXPECT_TRUE(element->state().passwordEdit);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Key")) << "named by its label, not only \"password\"";
    ASSERT_TRUE(element->textInterface());
    EXPECT_EQ(element->textInterface()->text(0, element->textInterface()->characterCount()), QString(secret.size(), kMask));
    QMetaObject::invokeMethod(field, "selectAll");
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QMetaObject::invokeMethod(field, "copy");
    QMetaObject::invokeMethod(field, "cut");
    EXPECT_EQ(test::accessibleTextsHolding(window, QStringLiteral("5d1e")).join(u'|').toStdString(), "");
    EXPECT_FALSE(QGuiApplication::clipboard()->text().contains(QStringLiteral("5d1e")));
    EXPECT_FALSE(field->property("selectedText").toString().contains(QStringLiteral("5d1e")));
    EXPECT_EQ(kept(), secret) << "a masked field cuts nothing";

    root->setProperty("shown", true);
    test::settle(window);
    EXPECT_EQ(field->property("text").toString(), secret);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(field)->state().passwordEdit);
    key(Qt::Key_End);
    type(QStringLiteral("7"));
    EXPECT_EQ(kept(), secret + QLatin1Char('7'));

    root->setProperty("shown", false);
    test::settle(window);
    EXPECT_EQ(field->property("text").toString(), QString(secret.size() + 1, kMask));
    EXPECT_EQ(test::accessibleTextsHolding(window, QStringLiteral("5d1e")).join(u'|').toStdString(), "");
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(field)->state().passwordEdit);
}

} // namespace
} // namespace vesk
