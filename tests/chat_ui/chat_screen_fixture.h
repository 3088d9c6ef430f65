#pragma once

// The chat screens rendered offscreen over the application's chat engine, in the language of the
// test's parameter ("zh" or "en"): a view shown in a window of its own, its items found by name,
// its image kept where VESK_SCREENSHOT_DIR points, and in English a check that no Chinese shows
// outside what the user and the model wrote.
#include "chat_ui/chat_ui_fixture.h"

#include "core/agentdb/agent_conversation_store.h"
#include "core/agentdb/agent_database.h"
#include "core/agentdb/agent_schema.h"
#include "core/config/vesk_config.h"
#include "support/quick_items.h"
#include "ui/kit/pressable_accessible.h"

#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>

namespace vesk::test {

inline bool hasHan(const QString& text)
{
    static const QRegularExpression han(QStringLiteral("[\\x{2E80}-\\x{9FFF}\\x{F900}-\\x{FAFF}\\x{FF00}-\\x{FFEF}]"));
    return text.contains(han);
}

class ChatScreensTest : public ChatUiFixture, public ::testing::WithParamInterface<const char*> {
protected:
    static void SetUpTestSuite()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        // The kit's buttons read to assistive programs as in the application.
        PressableAccessible::install();
    }

    void SetUp() override
    {
        ChatUiFixture::SetUp();
        language = QString::fromUtf8(GetParam());
        VeskLanguage::setCurrent(language == QLatin1String("en") ? VeskLanguage::en : VeskLanguage::zhHans);
    }
    void TearDown() override
    {
        hide();
        ChatUiFixture::TearDown();
    }

    void show(const char* view, QObject* model, QSize size = QSize(1000, 720))
    {
        hide();
        qml = std::make_unique<QQmlEngine>();
        qml->addImportPath(QStringLiteral("qrc:/"));
        window = std::make_unique<QQuickWindow>();
        window->resize(size);
        QString error;
        root = showView(*qml, *window, QUrl(QStringLiteral("qrc:/Vesk/Ui/Chat/%1.qml").arg(QString::fromUtf8(view))),
                              {{QStringLiteral("model"), QVariant::fromValue(model)}}, error);
        ASSERT_TRUE(root) << error.toStdString();
        // The window shows under the pointer where the last test left it; the pointer starts out of
        // it, as for a person at the keys, and a test that points moves it in (a line that comes
        // under a resting pointer waits for it to move).
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(window.get(), &leave);
    }
    void hide()
    {
        delete root;
        root = nullptr;
        window.reset();
        qml.reset();
    }
    QQuickItem* find(const QString& name) const
    {
        for (QQuickItem* item : visibleItems(*window)) {
            if (item->objectName() == name)
                return item;
        }
        return nullptr;
    }
    QStringList visibleTexts(const QStringList& dataNames) const
    {
        QStringList texts;
        for (QQuickItem* item : visibleItems(*window)) {
            if (item->opacity() == 0 || dataNames.contains(item->objectName()))
                continue;
            const QVariant text = item->property("text");
            if (text.isValid() && (item->inherits("QQuickText") || item->inherits("QQuickTextEdit")) && !text.toString().isEmpty())
                texts.append(text.toString());
        }
        return texts;
    }
    // The animations of the visible items that are running (a fade, a spring, a rise), and the
    // clocks that redraw something (a spinner, a shimmer, a breathing avatar).
    int runningAnimations() const
    {
        int running = 0;
        for (QQuickItem* item : visibleItems(*window)) {
            for (QObject* object : item->findChildren<QObject*>(Qt::FindDirectChildrenOnly)) {
                if (object->inherits("QQuickAbstractAnimation") && object->property("running").toBool())
                    ++running;
                for (QObject* inner : object->findChildren<QObject*>()) {
                    if (inner->inherits("QQuickAbstractAnimation") && inner->property("running").toBool())
                        ++running;
                }
            }
        }
        return running;
    }
    int runningClocks() const
    {
        int running = 0;
        for (QQuickItem* item : visibleItems(*window)) {
            for (QObject* object : item->findChildren<QObject*>(Qt::FindDirectChildrenOnly)) {
                if (object->inherits("QQmlTimer") && object->property("running").toBool() && object->property("repeat").toBool())
                    ++running;
            }
        }
        return running;
    }
    // Lets the animations under way end, so that an image shows where things come to rest.
    void settleMotion()
    {
        settle(*window);
        EXPECT_TRUE(spinUntil([&] { return runningAnimations() == 0; })) << "an animation never ended";
    }
    // Keeps the image and, in English, finds no Chinese outside what the user and the model wrote.
    void check(const QString& name, const QStringList& chineseData = {})
    {
        const QImage image = settle(*window);
        const QString folder = qEnvironmentVariable("VESK_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            image.save(QDir(folder).filePath(QStringLiteral("chat_%1_%2.png").arg(name, language)));
        if (language != QLatin1String("en"))
            return;
        for (const QString& text : visibleTexts({QStringLiteral("messageText"), QStringLiteral("conversationTitle")})) {
            if (!chineseData.contains(text)) {
                EXPECT_FALSE(hasHan(text)) << name.toStdString() << ": " << text.toStdString();
            }
        }
    }
    QString t(const char* zh, const char* en) const
    {
        return language == QLatin1String("en") ? QString::fromUtf8(en) : QString::fromUtf8(zh);
    }
    void key(QQuickItem* target, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, code, modifiers, code == Qt::Key_Return ? QStringLiteral("\r") : QString());
        QKeyEvent release(QEvent::KeyRelease, code, modifiers);
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::sendEvent(target, &release);
    }
    // A key pressed and released on the window while `target` has the keyboard focus, as a user
    // who reached it with Tab presses it.
    void focusAndKey(QQuickItem* target, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        ASSERT_TRUE(target);
        target->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(target->hasActiveFocus());
        keyOnWindow(code, modifiers);
    }
    // A key pressed and released on the window, wherever the keyboard focus is; `text` is what it
    // types (by default that of Space, Return and Enter, none for the others).
    void keyOnWindow(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QString text = {})
    {
        if (text.isEmpty())
            text = code == Qt::Key_Space ? QStringLiteral(" ") : code == Qt::Key_Return || code == Qt::Key_Enter ? QStringLiteral("\r") : QString();
        QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
        QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
        QCoreApplication::sendEvent(window.get(), &press);
        QCoreApplication::sendEvent(window.get(), &release);
    }

    // The application started again over this history, written as long use leaves it.
    void restartWith(const AgentConversationSnapshot& snapshot)
    {
        stopApplication();
        AgentConversationStore(AgentDatabase::open(QDir(VeskConfig::appDataDirectory()).filePath(QStringLiteral("agent.sqlite")),
                                                   AgentSchema::migrations()))
            .save(snapshot);
        startApplication();
    }

    QString language;
    std::unique_ptr<QQmlEngine> qml;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem* root = nullptr;
};

} // namespace vesk::test
