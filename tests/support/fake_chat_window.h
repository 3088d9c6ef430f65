#pragma once

#include "support/fake_platform.h"

#include <QRegularExpression>

#include <mutex>

namespace vesk::test {

// A chat application's window over the desktop fakes: a conversation in the list, the message
// field (focused) and a "发送" button. Synthetic keys reach the field as a chat would take them:
// text and letters are typed over the selection, Ctrl+A selects it all, Backspace erases the
// selection or the last character, Ctrl+V and Shift+Insert paste the clipboard, Ctrl+X cuts; Return
// or a press on the button sends what the field holds and empties it; a line break in typed text
// is Return, as the keyboard makes it. Tab moves the focus between the field and the button, where
// Space or Return presses it. `sent` is what left. Installed as the application `pid` of
// `accessibility`; keys come from any thread.
class FakeChatWindow {
public:
    FakeChatWindow(FakeAccessibility& accessibility, FakeSyntheticInput& input, FakeClipboard& clipboard, qint64 pid,
                   const QString& name)
        : accessibility_(accessibility)
        , pid_(pid)
        , clipboard_(clipboard)
    {
        app = node(QStringLiteral("AXApplication"), name);
        window = node(QStringLiteral("AXWindow"), name);
        contact = node(QStringLiteral("AXCell"), QStringLiteral("张三"));
        field = node(QStringLiteral("AXTextArea"), QStringLiteral("消息"));
        field->valueValue = QString();
        field->focused = true;
        sendButton = node(QStringLiteral("AXButton"), QStringLiteral("发送"));
        app->childList = {window};
        window->childList = {contact, field, sendButton};
        accessibility.applications[pid] = app;
        accessibility.focusedWindows[pid] = window;
        accessibility.focusedElements[pid] = field;
        sendButton->onPress = [this] { send(); };
        input.onAction = [this](const FakeSyntheticInput::Action& action) { receive(action); };
    }

    // The user's unsent draft in the field.
    void setDraft(const QString& draft) { field->valueValue = draft; }
    // Publishes no accessibility tree from now on (a toolkit with accessibility off); keys and
    // clicks still reach the window.
    void hideTree()
    {
        publishesTree_ = false;
        accessibility_.applications.remove(pid_);
        accessibility_.focusedWindows.remove(pid_);
        accessibility_.focusedElements.remove(pid_);
    }
    QString text() const { return field->valueValue.value_or(QString()); }
    QStringList sentMessages()
    {
        std::lock_guard lock(mutex_);
        return sent_;
    }

    std::shared_ptr<FakeAccessibleElement> app, window, contact, field, sendButton;

private:
    static std::shared_ptr<FakeAccessibleElement> node(const QString& role, const QString& title)
    {
        auto made = std::make_shared<FakeAccessibleElement>();
        made->roleValue = role;
        made->titleValue = title;
        return made;
    }

    void send()
    {
        std::lock_guard lock(mutex_);
        if (!text().isEmpty())
            sent_.append(text());
        field->valueValue = QString();
        selected_ = false;
    }

    void put(const QString& typed)
    {
        field->valueValue = (selected_ ? QString() : text()) + typed;
        selected_ = false;
    }

    void receive(const FakeSyntheticInput::Action& action)
    {
        const bool onButton = sendButton->focused;
        if (action.kind == QLatin1String("text")) {
            if (onButton)
                return;
            const QStringList lines = action.text.split(QRegularExpression(QStringLiteral("\\r\\n|\\n|\\r")));
            for (qsizetype i = 0; i < lines.size(); ++i) {
                if (i > 0)
                    send();
                put(lines[i]);
            }
            return;
        }
        if (action.keyCode == 0xff09 && !action.modifiers) {
            sendButton->focused = !onButton;
            field->focused = onButton;
            if (publishesTree_)
                accessibility_.focusedElements[pid_] = onButton ? field : sendButton;
            return;
        }
        if (onButton) {
            if (action.keyCode == 0xff0d || action.keyCode == 0x20)
                send();
            return;
        }
        const bool control = action.modifiers & static_cast<unsigned>(ModifierKey::control);
        const bool shift = action.modifiers & static_cast<unsigned>(ModifierKey::shift);
        switch (action.keyCode) {
        case 0xff0d: send(); return;
        case 0xff08:
            field->valueValue = selected_ ? QString() : text().chopped(std::min<qsizetype>(1, text().size()));
            selected_ = false;
            return;
        case 0xff63:
            if (shift)
                put(clipboard_.textValue.value_or(QString()));
            return;
        default: break;
        }
        if (control) {
            if (action.keyCode == 0x61)
                selected_ = true;
            else if (action.keyCode == 0x76)
                put(clipboard_.textValue.value_or(QString()));
            else if (action.keyCode == 0x78 && selected_) {
                clipboard_.textValue = text();
                put(QString());
            }
            return;
        }
        if (action.keyCode == 0x20 || (action.keyCode >= 0x61 && action.keyCode <= 0x7a))
            put(QString(QChar(action.keyCode)));
    }

    FakeAccessibility& accessibility_;
    qint64 pid_;
    FakeClipboard& clipboard_;
    std::mutex mutex_;
    QStringList sent_;
    bool selected_ = false;
    bool publishesTree_ = true;
};

} // namespace vesk::test
