// A small window program the X11 backend tests start as a child process.
//
//   x11_test_window --title T [--colour | --many | --composer [--draft D] | --chat [--conversations A,B]] [--x X --y Y]
//                   [--tabs] [--class C] [--above] [--popup] [--escapes]
//
// --x and --y place any window at (X, Y) on the screen; --above keeps it above the other windows
// (the window manager's "above" state), also above the active one; --popup shows any window as a
// pop-up (a tool tip's window, override-redirect) that no window manager manages or lists.
// With --tabs it is an editor with two documents in tabs, "Meeting notes" and "Shopping", the
// second one showing; a change of a document prints "doc <tab> <text>".
// --escapes prints "escape" for each Escape pressed in any of its windows.
// --class gives the windows the class C (and the instance c, lower case) in place of the program's
// name, so that the desktop tells it apart from the other test windows as an application of its own.
// Without --colour it is a main window with a "Save" button, a text field and a password field. With --colour it
// is an undecorated window at (X, Y), 200x100, whose left half is pure red and right half pure blue.
// With --many it holds 200 elements: 20 titled groups of 9 (buttons, labels with text, empty labels).
// It prints "ready" once it is on screen with its first paint applied by the X server, reads commands
// from standard input ("title <text>", "button <text>" for the Save button's text, "add <text>" for a
// new button below the fields, "remove" to delete the added ones, "busy <ms>" to keep its thread
// busy that long (printing "busy", then "idle"), "quit") and prints "pressed" when its button is
// pressed.
// With --composer it is an agent tool's message window: a multi-line text area described "新的任务"
// (holding D when given) that Control+N empties and whose Return prints "submitted <text>" (line
// breaks as "\n"); the command "clipboard <text>" puts the text on the clipboard, which this window
// then owns.
// With --chat it is a chat application: one button per conversation (named by --conversations,
// comma-separated; the first is open at start), a message field and a "发送" button. Pressing a
// conversation opens it (prints "opened <name>"); the button or Return in the field prints
// "sent <open conversation> <text>" and empties the field; the command "draft <text>" puts the text
// in the field and the focus there (printing "draft set"), as a user who started a message.
// "note <text>" puts the text in a second field, "Note", made below the button on first use, and the
// focus there (printing "note set"); Return in it sends its own text the same way. "sendlabel
// <text>" renames the "发送" button (printing "send renamed"). "restore <text>" puts the text back in
// the message field and leaves the focus where it is (printing "draft restored"), as a chat that
// restores a draft when its window comes forward. "composer <text>" shows a composer the window
// draws itself (an element without a text interface, named "Composer"), made on first use, with
// the text and the focus in it (printing "composer set"); Return in it sends its text the same way.
// Three commands put one more element in the chat, in place of the last one they made, and leave
// the focus where it is: "deep <n> <text>" a field "Deep" holding the text inside n nested plain
// widgets (printing "deep set"); "editable <section|document|paragraph|label> <text>" a region
// named "Editable" whose text can be edited through the accessibility bus, of that role ("editable
// set"; "composer" as the role: a section whose text is shown by an editable label below it, named
// by its text, as a web page lists its editable region; "embedding": the same, the section's own
// text a placeholder character for the label, as a page lists a region of paragraphs);
// "password <text>" a password field "Password" holding the text ("password set"), whose Return
// prints "password returned <n>", n the count of its characters (never the text); "readonly <text>"
// a read-only text area "Remark" holding the text ("readonly set"). "menu" gives the
// chat a menu bar, its "File" menu holding "Save", which prints "saved" (printing "menu set"); the
// menu holds the keyboard focus while it is open, as a GTK menu does, and prints "menu opened" and
// "menu closed" as it shows and hides. "page
// <password> <text>" a web page (a document of the web role, "Page") holding a composer "输入消息"
// as a page makes one of a contenteditable block (an editable section whose own text is one
// placeholder character, for its paragraph holding the text, each \n in it a line break; "!" as
// the text: for an element without text), a password field "Password" holding the password ("-":
// empty) and a button "提交" that prints "page submitted <text>" ("page set"). "focus page" gives
// the focus to the page's document, "focus <name>" to the button or the element of that name
// ("focused").
// "quietly <message|editable|password> <text>" puts the text in the message field, the region the
// last "editable" made or the password field the last "password" made, without a word to the
// accessibility bus (printing "quietly set"), as a toolkit or a page's script that changes a text
// and announces it late or never; "announce" then sends the change's event (printing "announced"),
// of the message field or the region only. "group" makes an empty group "Orders" in place of the
// last element those commands made ("group set"); "quietly order <text>" puts a field "Order"
// holding the text in it, and "quietly sendlabel <text>" renames the "发送" button, each holding
// back every event of the change, which "announce" then sends.
// "tip <x> <y> [bare]" shows a tool tip's window of the chat at (x, y) (override-redirect, transient
// for the chat's window) holding a "发送" button that sends the message field's text as the chat's
// own button does, and prints "tip shown"; with "bare" the tip's window names no process, class
// or client leader of its own, as a GTK pop-up names only the window it is transient for.
// With --panel it stands in for Vesk's own panel: a window at (X, Y) above the others that never
// takes the keyboard focus (a click on it leaves the focus where it is), holding one button, "允许",
// that prints "allowed" when clicked. With --managed as well it is a tool window the window manager
// places, as Vesk's own panel is, rather than one it never sees. "move <x> <y>" asks for the window
// at (x, y) ("moved").
// With --counted as well, the message field tells the accessibility bus the count of characters
// that "count <n>" sets ("count off": its true count; printing "count set"), and "grow <text>" makes
// its text grow by the text right after the next count is read (printing "grow set"); the field
// announces a change of its description then, as a field about to change announces its changes,
// so that a reader that reads again only what changed reads it again. "fill <ms> <text>" puts the
// text in the field <ms> milliseconds after the next read of its text over the bus (printing "fill
// set", then "filled"), as a chat that takes a pasted or restored order a moment after a reader
// looked; Return sending it says first whether it came before the key by the server's clock
// ("fill before key") or not ("fill after key").
// "formatted <capitalise|upper|phone|spaced|digits|max<n>> <value|keys>" a field "姓名", empty, that
// formats what it takes, as a web form's field does: it capitalises each word, upper-cases all,
// groups the digits as a phone number (3, 4 and 4, by dashes or by spaces), keeps only the digits,
// or takes at most n characters; with "keys" it takes no value over the accessibility bus, so that
// it is typed into key by key. The focus goes there ("formatted set"); each change of its text
// prints "formatted <text>". "freeze" makes the process stop itself (SIGSTOP) as it takes the next
// key press, before any widget handles it (printing "frozen" first), as an application that is held
// while keys are on their way to it: the keys after it wait at the X server until it goes on.
// "steal <ms>" makes any window take the keyboard focus every <ms> milliseconds, from whichever
// window has it, through the window manager and at the server at once ("steal 0" stops it;
// printing "stealing" or "stopped"), as an application that keeps raising a window of its own.
#include "../probe_io.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QShortcut>
#include <QCommandLineParser>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>
#include <vector>
#include <signal.h>
#include <unistd.h>

namespace {

class ColourWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, width() / 2, height()), QColor(255, 0, 0));
        painter.fillRect(QRect(width() / 2, 0, width() - width() / 2, height()), QColor(0, 0, 255));
    }
};

// Return submits the composer's text; Shift+Return and the rest type as usual.
class ComposerFilter : public QObject {
public:
    explicit ComposerFilter(QPlainTextEdit* edit)
        : QObject(edit)
        , edit_(edit)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
                QString text = edit_->toPlainText();
                text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
                std::printf("submitted %s\n", text.toUtf8().constData());
                std::fflush(stdout);
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPlainTextEdit* edit_;
};

using vesk::test::probe::say;

// A composer that draws its text itself and publishes none of it: Return sends it.
class DrawnComposer : public QWidget {
public:
    explicit DrawnComposer(std::function<void(const QString&)> send)
        : send_(std::move(send))
    {
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(QStringLiteral("Composer"));
        setMinimumHeight(30);
    }
    void setText(const QString& text)
    {
        text_ = text;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        painter.drawText(rect().adjusted(4, 0, 0, 0), Qt::AlignVCenter, text_);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            send_(std::exchange(text_, QString()));
            update();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    std::function<void(const QString&)> send_;
    QString text_;
};

// Tells, as Return in the --counted message field sends its text, whether a fill came before the
// key was pressed by the server's clock ("fill before key") or after it ("fill after key").
class FillOrderFilter : public QObject {
public:
    using QObject::QObject;
    std::function<void(quint32 keyTime)> onReturn;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && onReturn)
                onReturn(quint32(key->timestamp()));
        }
        return QObject::eventFilter(watched, event);
    }
};

// Prints "escape" for each press of Escape that reaches one of the program's windows (--escapes),
// whichever widget takes it, once.
class EscapeLog : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && qobject_cast<QWindow*>(watched)
            && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            say("escape");
        return QObject::eventFilter(watched, event);
    }
};

// The message field of --counted, whose accessible count of characters can be set apart from its
// text.
class CountedLineEdit : public QLineEdit {
public:
    std::optional<int> count;  // absent: the true count
    QString growBy;            // added right after the next count is read
    std::optional<int> fillAfterMs;  // "fill": the text put in that long after the next read
    QString fillWith;
    // The server's time when the fill was done; the key events carry the same clock.
    std::optional<quint32> filledAt;

    // The server's time now, in milliseconds: a property changed on a window of a connection of
    // its own, and the time its notice carries.
    static quint32 serverTime()
    {
        static xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        static xcb_window_t window = [] {
            const xcb_window_t made = xcb_generate_id(connection);
            const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
            const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_create_window(connection, XCB_COPY_FROM_PARENT, made, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                              XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
            return made;
        }();
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
        xcb_flush(connection);
        while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
            const bool notice = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
            const quint32 time = notice ? reinterpret_cast<xcb_property_notify_event_t*>(event)->time : 0;
            std::free(event);
            if (notice)
                return time;
        }
        return 0;
    }

    // A read of the text over the bus (of its characters, not their count): starts an armed
    // fill's time.
    void read()
    {
        if (!fillAfterMs)
            return;
        QTimer::singleShot(*std::exchange(fillAfterMs, std::nullopt), Qt::PreciseTimer, this, [this] {
            setText(fillWith);
            filledAt = serverTime();
            vesk::test::probe::say("filled");
        });
    }
};

// A widget's own text published as editable text under the role given: the windows below set
// what the accessibility bus reads of it apart from what a stock widget would publish.
class EditableTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface, public QAccessibleEditableTextInterface {
public:
    EditableTextAccessible(QWidget* widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role)
    {
    }

    virtual QString content() const = 0;
    virtual void setContent(const QString& text) = 0;

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text which) const override
    {
        return which == QAccessible::Value ? content() : QAccessibleWidget::text(which);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.selectableText = true;
        return state;
    }

    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override { return content().mid(startOffset, endOffset - startOffset); }
    int characterCount() const override { return int(content().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        return {};
    }

    void deleteText(int startOffset, int endOffset) override { replaceText(startOffset, endOffset, QString()); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString& text) override
    {
        setContent(content().replace(startOffset, endOffset - startOffset, text));
    }
};

// What "formatted" makes: a field that rewrites its text as it changes, by typing or by a value set.
class FormattedLineEdit : public QLineEdit {
public:
    FormattedLineEdit(const QString& mode, bool takesValue)
        : takesValue(takesValue)
    {
        setAccessibleName(QString::fromUtf8("姓名"));
        if (mode.startsWith(QLatin1String("max")))
            setMaxLength(mode.mid(3).toInt());
        connect(this, &QLineEdit::textChanged, this, [this, mode](const QString& text) {
            const QString made = formatted(mode, text);
            if (made != text) {
                setText(made);
                return;
            }
            std::printf("formatted %s\n", text.toUtf8().constData());
            std::fflush(stdout);
        });
    }
    const bool takesValue;

private:
    static QString formatted(const QString& mode, const QString& text)
    {
        if (mode == QLatin1String("upper"))
            return text.toUpper();
        if (mode == QLatin1String("capitalise")) {
            QString made = text;
            for (qsizetype i = 0; i < made.size(); ++i) {
                if (made[i].isLetter() && (i == 0 || made[i - 1].isSpace()))
                    made[i] = made[i].toUpper();
            }
            return made;
        }
        QString digits;
        for (const QChar c : text) {
            if (c.isDigit())
                digits.append(c);
        }
        if (mode == QLatin1String("digits"))
            return digits;
        if (mode == QLatin1String("phone") || mode == QLatin1String("spaced")) {
            const QChar separator = mode == QLatin1String("phone") ? QLatin1Char('-') : QLatin1Char(' ');
            QStringList groups;
            for (qsizetype at = 0; at < digits.size();) {
                const qsizetype length = groups.isEmpty() ? 3 : 4;
                groups.append(digits.mid(at, length));
                at += length;
            }
            return groups.join(separator);
        }
        return text;
    }
};

// What "freeze" installs on the application: the next key press stops the process.
class FreezeAtKey : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            qApp->removeEventFilter(this);
            vesk::test::probe::say("frozen");
            ::raise(SIGSTOP);
        }
        return QObject::eventFilter(watched, event);
    }
};

// The accessible of a FormattedLineEdit typed into key by key: its text reads as any field's, and
// it takes no value over the bus (no editable text interface).
class KeysOnlyAccessible : public EditableTextAccessible {
public:
    explicit KeysOnlyAccessible(FormattedLineEdit* edit)
        : EditableTextAccessible(edit, QAccessible::EditableText)
    {
    }
    QString content() const override { return static_cast<QLineEdit*>(widget())->text(); }
    void setContent(const QString&) override {}
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::EditableTextInterface)
            return nullptr;
        return EditableTextAccessible::interface_cast(type);
    }
};

class CountedLineEditAccessible : public EditableTextAccessible {
public:
    explicit CountedLineEditAccessible(CountedLineEdit* edit)
        : EditableTextAccessible(edit, QAccessible::EditableText)
    {
    }

    QString content() const override { return edit()->text(); }
    void setContent(const QString& text) override { edit()->setText(text); }
    int cursorPosition() const override { return edit()->cursorPosition(); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }
    QString text(QAccessible::Text which) const override { return EditableTextAccessible::text(which); }
    QString text(int startOffset, int endOffset) const override
    {
        edit()->read();
        return EditableTextAccessible::text(startOffset, endOffset);
    }
    int characterCount() const override
    {
        CountedLineEdit* counted = edit();
        const int count = counted->count.value_or(int(counted->text().size()));
        if (!counted->growBy.isEmpty())
            counted->setText(counted->text() + std::exchange(counted->growBy, QString()));
        return count;
    }

private:
    CountedLineEdit* edit() const { return static_cast<CountedLineEdit*>(widget()); }
};

// What "editable" makes: a region the window draws itself whose text can be edited through the
// accessibility bus, published under the role given (as a web page's editable region is a section
// or a paragraph).
class EditableRegion : public QWidget {
public:
    EditableRegion(QAccessible::Role role, const QString& text)
        : role(role)
        , text(text)
    {
        setAccessibleName(QStringLiteral("Editable"));
        setMinimumHeight(30);
    }
    const QAccessible::Role role;
    QString text;
    bool drawn = true;  // false: a child shows the text

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!drawn)
            return;
        QPainter painter(this);
        painter.drawText(rect(), Qt::AlignVCenter, text);
    }
};

class EditableRegionAccessible : public EditableTextAccessible {
public:
    explicit EditableRegionAccessible(EditableRegion* region)
        : EditableTextAccessible(region, region->role)
    {
    }

    QString content() const override { return region()->text; }
    void setContent(const QString& text) override
    {
        region()->text = text;
        region()->update();
    }

private:
    EditableRegion* region() const { return static_cast<EditableRegion*>(widget()); }
};

// What "page" makes: the document a browser publishes for a page, which takes the focus when
// the user clicks on the page outside its fields.
class WebPage : public QWidget {
public:
    WebPage()
    {
        setAccessibleName(QStringLiteral("Page"));
        setFocusPolicy(Qt::StrongFocus);
    }
};

// The last change "quietly" made, whose event "announce" sends.
struct QuietChange {
    QPointer<QObject> object;
    QString before;
    QString after;
};

// The events a change held back (only those that carry nothing but their object), for "announce".
std::vector<std::pair<QPointer<QObject>, QAccessible::Event>> heldEvents;

void holdEvent(QAccessibleEvent* event)
{
    const QAccessible::Event type = event->type();
    if (event->object() && (type == QAccessible::ObjectCreated || type == QAccessible::ObjectShow || type == QAccessible::NameChanged))
        heldEvents.emplace_back(event->object(), type);
}

// Runs the change with every event it would send to the accessibility bus held back.
void holdingEvents(const std::function<void()>& change)
{
    heldEvents.clear();
    const QAccessible::UpdateHandler before = QAccessible::installUpdateHandler(holdEvent);
    change();
    QAccessible::installUpdateHandler(before);
}

QAccessibleInterface* editableTextFactory(const QString&, QObject* object)
{
    if (auto* edit = dynamic_cast<CountedLineEdit*>(object))
        return new CountedLineEditAccessible(edit);
    if (auto* region = dynamic_cast<EditableRegion*>(object))
        return new EditableRegionAccessible(region);
    if (auto* page = dynamic_cast<WebPage*>(object))
        return new QAccessibleWidget(page, QAccessible::WebDocument);
    if (auto* formatted = dynamic_cast<FormattedLineEdit*>(object); formatted && !formatted->takesValue)
        return new KeysOnlyAccessible(formatted);
    return nullptr;
}

// Returns once the X server has handled every request this program sent so far (a round trip on
// the toolkit's own connection), so that another client sees the window as painted.
void syncWithServer()
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return;
    xcb_connection_t* connection = x11->connection();
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

} // namespace

int main(int argc, char** argv)
{
    // The instance part of the windows' class is read from the environment when the first window
    // is made; the class part is the application's name.
    QByteArray windowClass;
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--class") == 0)
            windowClass = argv[i + 1];
    }
    if (!windowClass.isEmpty())
        qputenv("RESOURCE_NAME", windowClass.toLower());
    QApplication app(argc, argv);
    if (!windowClass.isEmpty())
        QCoreApplication::setApplicationName(QString::fromUtf8(windowClass));
    QCommandLineParser parser;
    parser.addOptions({{QStringLiteral("title"), QStringLiteral("Window title"), QStringLiteral("title")},
                       {QStringLiteral("colour"), QStringLiteral("Show the colour pattern")},
                       {QStringLiteral("many"), QStringLiteral("Show 200 elements")},
                       {QStringLiteral("composer"), QStringLiteral("Show a message composer")},
                       {QStringLiteral("draft"), QStringLiteral("Composer text at start"), QStringLiteral("draft")},
                       {QStringLiteral("chat"), QStringLiteral("Show a chat application")},
                       {QStringLiteral("counted"), QStringLiteral("The chat's message field with a settable count")},
                       {QStringLiteral("conversations"), QStringLiteral("Conversation names"), QStringLiteral("names"),
                        QStringLiteral("Ann,Bob")},
                       {QStringLiteral("tabs"), QStringLiteral("Show an editor with two tabs")},
                       {QStringLiteral("panel"), QStringLiteral("Stand in for Vesk's panel")},
                       {QStringLiteral("managed"), QStringLiteral("The panel placed by the window manager")},
                       {QStringLiteral("class"), QStringLiteral("Window class"), QStringLiteral("class")},
                       {QStringLiteral("above"), QStringLiteral("Keep the window above the others")},
                       {QStringLiteral("popup"), QStringLiteral("Show the window as a pop-up no window manager manages")},
                       {QStringLiteral("escapes"), QStringLiteral("Print each Escape that reaches a window")},
                       {QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("0")},
                       {QStringLiteral("y"), QStringLiteral("y"), QStringLiteral("y"), QStringLiteral("0")}});
    parser.process(app);
    EscapeLog escapeLog;
    if (parser.isSet(QStringLiteral("escapes")))
        app.installEventFilter(&escapeLog);

    std::unique_ptr<QWidget> window;
    QPushButton* saveButton = nullptr;
    QLineEdit* chatField = nullptr;
    QPushButton* chatSend = nullptr;
    QLineEdit* chatNote = nullptr;  // made by the "note" command
    DrawnComposer* chatComposer = nullptr;  // made by the "composer" command
    CountedLineEdit* countedField = nullptr;
    std::function<void(QLineEdit*)> addChatField;
    std::function<void()> addComposer;
    std::function<void(QWidget*)> setExtra;
    std::function<void()> chatSendMessage;
    QTimer tipReadiness;
    QMainWindow* chatMain = nullptr;
    QPointer<EditableRegion> editableRegion;  // the last one "editable" made
    QPointer<QLineEdit> passwordField;        // the last one "password" made
    QuietChange quietChange;
    QPointer<QGroupBox> ordersGroup;          // the last one "group" made
    if (parser.isSet(QStringLiteral("many"))) {
        window = std::make_unique<QWidget>();
        auto* layout = new QGridLayout(window.get());
        for (int g = 0; g < 20; ++g) {
            auto* group = new QGroupBox(QStringLiteral("Group %1").arg(g));
            auto* inner = new QGridLayout(group);
            for (int i = 0; i < 9; ++i) {
                QWidget* widget = i % 3 == 0   ? static_cast<QWidget*>(new QPushButton(QStringLiteral("Item %1.%2").arg(g).arg(i)))
                                  : i % 3 == 1 ? new QLabel(QStringLiteral("Label %1.%2").arg(g).arg(i))
                                               : new QLabel;
                inner->addWidget(widget, i / 3, i % 3);
            }
            layout->addWidget(group, g / 4, g % 4);
        }
        window->resize(1000, 700);
    } else if (parser.isSet(QStringLiteral("composer"))) {
        auto main = std::make_unique<QMainWindow>();
        auto* edit = new QPlainTextEdit;
        edit->setAccessibleName(QStringLiteral("Message"));
        edit->setAccessibleDescription(QStringLiteral("新的任务"));
        edit->setPlainText(parser.value(QStringLiteral("draft")));
        edit->installEventFilter(new ComposerFilter(edit));
        auto* newTask = new QShortcut(QKeySequence(QStringLiteral("Ctrl+N")), main.get());
        newTask->setContext(Qt::WindowShortcut);
        QObject::connect(newTask, &QShortcut::activated, edit, [edit] {
            edit->clear();
            say("new task");
        });
        main->setCentralWidget(edit);
        window = std::move(main);
        window->resize(500, 300);
    } else if (parser.isSet(QStringLiteral("chat"))) {
        auto main = std::make_unique<QMainWindow>();
        auto* central = new QWidget;
        auto* layout = new QVBoxLayout(central);
        auto open = std::make_shared<QString>();
        const QStringList names = parser.value(QStringLiteral("conversations")).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& name : names) {
            auto* conversation = new QPushButton(name);
            layout->addWidget(conversation);
            QObject::connect(conversation, &QPushButton::clicked, [open, name] {
                *open = name;
                std::printf("opened %s\n", name.toUtf8().constData());
                std::fflush(stdout);
            });
        }
        if (!names.isEmpty())
            *open = names.first();
        QAccessible::installFactory(editableTextFactory);
        QLineEdit* message = nullptr;
        if (parser.isSet(QStringLiteral("counted")))
            message = countedField = new CountedLineEdit;
        else
            message = new QLineEdit;
        message->setAccessibleName(QStringLiteral("Message"));
        chatField = message;
        if (countedField) {
            auto* order = new FillOrderFilter(message);
            order->onReturn = [counted = countedField](quint32 keyTime) {
                // A tie in the clock's milliseconds counts as after: only a fill surely in the
                // field when the key went out counts as before.
                if (counted->filledAt && counted->text() == counted->fillWith)
                    say(*counted->filledAt < keyTime ? "fill before key" : "fill after key");
            };
            message->installEventFilter(order);
        }
        auto* send = new QPushButton(QStringLiteral("发送"));
        layout->addWidget(message);
        layout->addWidget(send);
        const auto sendMessage = [open, message] {
            std::printf("sent %s %s\n", open->toUtf8().constData(), message->text().toUtf8().constData());
            std::fflush(stdout);
            message->clear();
        };
        QObject::connect(send, &QPushButton::clicked, sendMessage);
        chatSendMessage = sendMessage;
        QObject::connect(message, &QLineEdit::returnPressed, sendMessage);
        chatSend = send;
        // A second field of the same window whose Return sends its own text.
        addChatField = [open, layout](QLineEdit* field) {
            layout->addWidget(field);
            QObject::connect(field, &QLineEdit::returnPressed, [open, field] {
                std::printf("sent %s %s\n", open->toUtf8().constData(), field->text().toUtf8().constData());
                std::fflush(stdout);
                field->clear();
            });
            field->show();
            layout->activate();
        };
        // One element at a time beside the fields, made by "deep", "editable" and "password".
        setExtra = [layout, extra = std::make_shared<QPointer<QWidget>>()](QWidget* made) {
            delete extra->data();
            *extra = made;
            layout->addWidget(made);
            made->show();
            layout->activate();
        };
        addComposer = [open, layout, &chatComposer] {
            chatComposer = new DrawnComposer([open](const QString& text) {
                std::printf("sent %s %s\n", open->toUtf8().constData(), text.toUtf8().constData());
                std::fflush(stdout);
            });
            layout->addWidget(chatComposer);
            chatComposer->show();
            layout->activate();
        };
        main->setCentralWidget(central);
        chatMain = main.get();
        window = std::move(main);
        window->resize(400, 300);
    } else if (parser.isSet(QStringLiteral("panel"))) {
        window = std::make_unique<QWidget>();
        window->setWindowFlags(parser.isSet(QStringLiteral("managed"))
                                   ? Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                                   : Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint
                                         | Qt::WindowDoesNotAcceptFocus);
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        auto* allow = new QPushButton(QStringLiteral("允许"), window.get());
        allow->setFocusPolicy(Qt::NoFocus);
        allow->setGeometry(0, 0, 200, 60);
        QObject::connect(allow, &QPushButton::clicked, [] { say("allowed"); });
        window->setGeometry(parser.value(QStringLiteral("x")).toInt(), parser.value(QStringLiteral("y")).toInt(), 200, 60);
    } else if (parser.isSet(QStringLiteral("tabs"))) {
        auto main = std::make_unique<QMainWindow>();
        auto* tabs = new QTabWidget;
        const std::pair<QString, QString> documents[] = {{QStringLiteral("Meeting notes"), QStringLiteral("Meeting notes: budget, hiring")},
                                                         {QStringLiteral("Shopping"), QStringLiteral("milk, eggs")}};
        for (const auto& [name, text] : documents) {
            auto* edit = new QPlainTextEdit(text);
            tabs->addTab(edit, name);
            QObject::connect(edit, &QPlainTextEdit::textChanged, [edit, name = name] {
                std::printf("doc %s %s\n", name.toUtf8().constData(), edit->toPlainText().toUtf8().constData());
                std::fflush(stdout);
            });
        }
        tabs->setCurrentIndex(1);
        main->setCentralWidget(tabs);
        window = std::move(main);
        window->resize(500, 300);
    } else if (parser.isSet(QStringLiteral("colour"))) {
        window = std::make_unique<ColourWindow>();
        window->setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        window->setGeometry(parser.value(QStringLiteral("x")).toInt(), parser.value(QStringLiteral("y")).toInt(), 200, 100);
    } else {
        auto main = std::make_unique<QMainWindow>();
        auto* central = new QWidget;
        main->setCentralWidget(central);
        window = std::move(main);
        auto* layout = new QVBoxLayout(central);
        auto* button = new QPushButton(QStringLiteral("Save"));
        saveButton = button;
        auto* field = new QLineEdit;
        field->setAccessibleName(QStringLiteral("Name"));
        auto* password = new QLineEdit;
        password->setEchoMode(QLineEdit::Password);
        password->setAccessibleName(QStringLiteral("Password"));
        layout->addWidget(button);
        layout->addWidget(field);
        layout->addWidget(password);
        QObject::connect(button, &QPushButton::clicked, [] { say("pressed"); });
        QObject::connect(field, &QLineEdit::textChanged, [](const QString& text) {
            std::printf("text %s\n", text.toUtf8().constData());
            std::fflush(stdout);
        });
        window->resize(300, 200);
    }
    // A tool tip's window is override-redirect: the window manager never sees it, and the server
    // stacks it over the managed windows as it maps it.
    if (parser.isSet(QStringLiteral("popup")))
        window->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    window->setWindowTitle(parser.value(QStringLiteral("title")));
    if (!parser.isSet(QStringLiteral("colour")) && (parser.isSet(QStringLiteral("x")) || parser.isSet(QStringLiteral("y"))))
        window->move(parser.value(QStringLiteral("x")).toInt(), parser.value(QStringLiteral("y")).toInt());
    if (parser.isSet(QStringLiteral("above")))
        window->setWindowFlag(Qt::WindowStaysOnTopHint);
    window->show();

    // "steal": the window asks the window manager for the focus (as a pager would, which no
    // window manager refuses) and sets it at the server too, so that it moves at once.
    QTimer stealer;
    stealer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&stealer, &QTimer::timeout, [&window] {
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !window->windowHandle())
            return;
        xcb_connection_t* connection = x11->connection();
        const auto own = xcb_window_t(window->windowHandle()->winId());
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const char name[] = "_NET_ACTIVE_WINDOW";
        const auto cookie = xcb_intern_atom(connection, 0, uint16_t(sizeof name - 1), name);
        if (xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(connection, cookie, nullptr)) {
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = own;
            event.type = atom->atom;
            event.data.data32[0] = 2;  // a pager's request
            event.data.data32[1] = XCB_CURRENT_TIME;
            xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                           reinterpret_cast<const char*>(&event));
            std::free(atom);
        }
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, own, XCB_CURRENT_TIME);
        xcb_flush(connection);
    });
    const vesk::test::probe::Commands commands([&](const QByteArray& line) {
        if (line.startsWith("clipboard ")) {
            QGuiApplication::clipboard()->setText(QString::fromUtf8(line.mid(10)).replace(QStringLiteral("\\n"), QStringLiteral("\n")));
            say("clipboard set");
        } else if (line.startsWith("draft ") && chatField) {
            chatField->setText(QString::fromUtf8(line.mid(6)));
            chatField->setFocus();
            say("draft set");
        } else if (line.startsWith("tip ") && chatMain) {
            const QList<QByteArray> words = line.mid(4).split(' ');
            auto* tip = new QWidget(chatMain, Qt::ToolTip | Qt::FramelessWindowHint);
            tip->setAccessibleName(QStringLiteral("Tip"));
            auto* send = new QPushButton(QStringLiteral("发送"));
            send->setFocusPolicy(Qt::NoFocus);
            (new QVBoxLayout(tip))->addWidget(send);
            QObject::connect(send, &QPushButton::clicked, [&chatSendMessage] { chatSendMessage(); });
            tip->setGeometry(words.value(0).toInt(), words.value(1).toInt(), 120, 60);
            tip->show();
            const bool bare = words.value(2) == "bare";
            QObject::disconnect(&tipReadiness, nullptr, nullptr, nullptr);
            QObject::connect(&tipReadiness, &QTimer::timeout, [tip, bare, &tipReadiness] {
                if (!tip->windowHandle() || !tip->windowHandle()->isExposed())
                    return;
                tipReadiness.stop();
                if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>(); x11 && bare) {
                    xcb_connection_t* connection = x11->connection();
                    for (const char* name : {"_NET_WM_PID", "WM_CLIENT_LEADER"}) {
                        const auto cookie = xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name);
                        if (xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(connection, cookie, nullptr)) {
                            xcb_delete_property(connection, xcb_window_t(tip->windowHandle()->winId()), atom->atom);
                            std::free(atom);
                        }
                    }
                    xcb_delete_property(connection, xcb_window_t(tip->windowHandle()->winId()), XCB_ATOM_WM_CLASS);
                }
                tip->repaint();
                syncWithServer();
                say("tip shown");
            });
            tipReadiness.start(10);
        } else if (line.startsWith("note ") && addChatField) {
            if (!chatNote) {
                chatNote = new QLineEdit;
                chatNote->setAccessibleName(QStringLiteral("Note"));
                addChatField(chatNote);
            }
            chatNote->setText(QString::fromUtf8(line.mid(5)));
            chatNote->setFocus();
            say("note set");
        } else if (line.startsWith("restore ") && chatField) {
            chatField->setText(QString::fromUtf8(line.mid(8)));
            say("draft restored");
        } else if (line.startsWith("composer ") && addComposer) {
            if (!chatComposer)
                addComposer();
            chatComposer->setText(QString::fromUtf8(line.mid(9)));
            chatComposer->setFocus();
            say("composer set");
        } else if (line.startsWith("deep ") && setExtra) {
            // "deep <n> <text>": a field holding the text inside n plain widgets, each in the last.
            const QList<QByteArray> words = line.mid(5).split(' ');
            auto* outer = new QWidget;
            QWidget* inner = outer;
            for (int i = 1; i < words.value(0).toInt(); ++i) {
                auto* next = new QWidget;
                (new QVBoxLayout(inner))->addWidget(next);
                inner = next;
            }
            auto* deep = new QLineEdit(QString::fromUtf8(line.mid(5 + words.value(0).size() + 1)));
            deep->setAccessibleName(QStringLiteral("Deep"));
            (new QVBoxLayout(inner))->addWidget(deep);
            setExtra(outer);
            say("deep set");
        } else if (line.startsWith("editable ") && setExtra) {
            // "editable <section|document|paragraph|label> <text>".
            const QByteArray role = line.mid(9).split(' ').value(0);
            const QAccessible::Role roles[] = {QAccessible::Section, QAccessible::Document, QAccessible::Paragraph,
                                               QAccessible::StaticText};
            const int index = int(QByteArrayList{"section", "document", "paragraph", "label"}.indexOf(role));
            const QString text = QString::fromUtf8(line.mid(9 + role.size() + 1));
            auto* region = new EditableRegion(roles[std::max(index, 0)], text);
            if (role == "composer" || role == "embedding") {
                region->drawn = false;
                if (role == "embedding")
                    region->text = QString(QChar::ObjectReplacementCharacter);
                auto* shown = new EditableRegion(QAccessible::StaticText, text);
                shown->setAccessibleName(text);
                (new QVBoxLayout(region))->addWidget(shown);
            }
            setExtra(region);
            editableRegion = region;
            say("editable set");
        } else if (line.startsWith("quietly ") && chatField) {
            const QByteArray which = line.mid(8).split(' ').value(0);
            const QString text = QString::fromUtf8(line.mid(8 + which.size() + 1));
            heldEvents.clear();
            if (which == "message") {
                quietChange = {chatField, chatField->text(), text};
                // Every event the change would send is dropped: the bridge sends only what reaches
                // the platform's accessibility.
                const QAccessible::UpdateHandler before = QAccessible::installUpdateHandler([](QAccessibleEvent*) {});
                chatField->setText(text);
                QAccessible::installUpdateHandler(before);
            } else if (which == "password" && passwordField) {
                // Not kept for "announce": its event would carry the password.
                const QAccessible::UpdateHandler before = QAccessible::installUpdateHandler([](QAccessibleEvent*) {});
                passwordField->setText(text);
                QAccessible::installUpdateHandler(before);
            } else if (which == "order" && ordersGroup) {
                quietChange = {};
                holdingEvents([&] {
                    auto* order = new QLineEdit(text);
                    order->setAccessibleName(QStringLiteral("Order"));
                    ordersGroup->layout()->addWidget(order);
                    order->show();
                    ordersGroup->layout()->activate();
                });
            } else if (which == "sendlabel" && chatSend) {
                quietChange = {};
                holdingEvents([&] { chatSend->setText(text); });
            } else if (which == "editable" && editableRegion) {
                // The region's own accessible interface announces nothing of a change.
                quietChange = {editableRegion.data(), editableRegion->text, text};
                editableRegion->text = text;
                editableRegion->update();
            }
            say("quietly set");
        } else if (line == "freeze") {
            static FreezeAtKey freezing;
            qApp->installEventFilter(&freezing);
            say("freeze set");
        } else if (line == "announce" && (quietChange.object || !heldEvents.empty())) {
            for (const auto& [object, type] : std::exchange(heldEvents, {})) {
                if (object) {
                    QAccessibleEvent event(object, type);
                    QAccessible::updateAccessibility(&event);
                }
            }
            if (quietChange.object) {
                QAccessibleTextUpdateEvent event(quietChange.object, 0, quietChange.before, quietChange.after);
                QAccessible::updateAccessibility(&event);
            }
            say("announced");
        } else if (line == "group" && setExtra) {
            auto* group = new QGroupBox(QStringLiteral("Orders"));
            new QVBoxLayout(group);
            group->setMinimumHeight(60);
            setExtra(group);
            ordersGroup = group;
            say("group set");
        } else if (line.startsWith("password ") && setExtra) {
            auto* password = new QLineEdit(QString::fromUtf8(line.mid(9)));
            password->setEchoMode(QLineEdit::Password);
            password->setAccessibleName(QStringLiteral("Password"));
            QObject::connect(password, &QLineEdit::returnPressed, [password] {
                std::printf("password returned %lld\n", static_cast<long long>(password->text().size()));
                std::fflush(stdout);
            });
            setExtra(password);
            passwordField = password;
            say("password set");
        } else if (line.startsWith("formatted ") && setExtra) {
            const QList<QByteArray> words = line.mid(10).split(' ');
            auto* formatted = new FormattedLineEdit(QString::fromUtf8(words.value(0)), words.value(1) != "keys");
            setExtra(formatted);
            formatted->setFocus();
            say("formatted set");
        } else if (line.startsWith("readonly ") && setExtra) {
            auto* remark = new QPlainTextEdit(QString::fromUtf8(line.mid(9)));
            remark->setReadOnly(true);
            remark->setAccessibleName(QStringLiteral("Remark"));
            remark->setMaximumHeight(60);
            setExtra(remark);
            say("readonly set");
        } else if (line == "menu" && chatMain) {
            QMenu* file = chatMain->menuBar()->addMenu(QStringLiteral("File"));
            QAction* save = file->addAction(QStringLiteral("Save"));
            QObject::connect(save, &QAction::triggered, [] { say("saved"); });
            // The menu takes the keyboard focus from the window while it is open, as a GTK menu does
            // (the window's focused element cannot be read then), and gives it back as it closes.
            auto focused = std::make_shared<QPointer<QWidget>>();
            QObject::connect(file, &QMenu::aboutToShow, [focused] {
                *focused = QApplication::focusWidget();
                if (*focused)
                    (*focused)->clearFocus();
                say("menu opened");
            });
            QObject::connect(file, &QMenu::aboutToHide, [focused] {
                if (*focused)
                    (*focused)->setFocus();
                say("menu closed");
            });
            say("menu set");
        } else if (line.startsWith("page ") && setExtra) {
            // "page <password|-> <text|!>".
            const QByteArray password = line.mid(5).split(' ').value(0);
            const QString text = QString::fromUtf8(line.mid(5 + password.size() + 1)).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
            auto* page = new WebPage;
            auto* layout = new QVBoxLayout(page);
            auto* composer = new EditableRegion(QAccessible::Section, QString(QChar::ObjectReplacementCharacter));
            composer->setAccessibleName(QStringLiteral("输入消息"));
            composer->drawn = false;
            QWidget* paragraph = nullptr;
            if (text == QLatin1String("!"))
                paragraph = new QWidget;
            else
                paragraph = new EditableRegion(QAccessible::Paragraph, text);
            paragraph->setMinimumHeight(20);
            (new QVBoxLayout(composer))->addWidget(paragraph);
            auto* secret = new QLineEdit(password == "-" ? QString() : QString::fromUtf8(password));
            secret->setEchoMode(QLineEdit::Password);
            secret->setAccessibleName(QStringLiteral("Password"));
            auto* submit = new QPushButton(QStringLiteral("提交"));
            QObject::connect(submit, &QPushButton::clicked, [text] {
                std::printf("page submitted %s\n", text.toUtf8().constData());
                std::fflush(stdout);
            });
            layout->addWidget(composer);
            layout->addWidget(secret);
            layout->addWidget(submit);
            setExtra(page);
            say("page set");
        } else if (line.startsWith("focus ")) {
            const QString name = QString::fromUtf8(line.mid(6));
            for (QWidget* widget : window->findChildren<QWidget*>()) {
                auto* button = qobject_cast<QPushButton*>(widget);
                if ((name == QLatin1String("page") && dynamic_cast<WebPage*>(widget)) || (button && button->text() == name)
                    || widget->accessibleName() == name) {
                    widget->setFocus();
                    say("focused");
                    break;
                }
            }
        } else if (line.startsWith("count ") && countedField) {
            bool number = false;
            const int count = line.mid(6).toInt(&number);
            countedField->count = number ? std::optional<int>(count) : std::nullopt;
            say("count set");
        } else if (line.startsWith("grow ") && countedField) {
            countedField->growBy = QString::fromUtf8(line.mid(5));
            countedField->setAccessibleDescription(QStringLiteral("grows by ") + countedField->growBy);
            say("grow set");
        } else if (line.startsWith("fill ") && countedField) {
            const qsizetype gap = line.indexOf(' ', 5);
            countedField->fillAfterMs = line.mid(5, gap - 5).toInt();
            countedField->fillWith = gap < 0 ? QString() : QString::fromUtf8(line.mid(gap + 1));
            say("fill set");
        } else if (line.startsWith("steal ")) {
            const int every = line.mid(6).toInt();
            stealer.stop();
            if (every > 0) {
                stealer.start(every);
                say("stealing");
            } else {
                say("stopped");
            }
        } else if (line.startsWith("sendlabel ") && chatSend) {
            chatSend->setText(QString::fromUtf8(line.mid(10)));
            say("send renamed");
        } else if (line.startsWith("title ")) {
            window->setWindowTitle(QString::fromUtf8(line.mid(6)));
        } else if (line.startsWith("move ")) {
            const QList<QByteArray> at = line.mid(5).split(' ');
            window->move(at.value(0).toInt(), at.value(1).toInt());
            say("moved");
        } else if (line.startsWith("button ") && saveButton) {
            saveButton->setText(QString::fromUtf8(line.mid(7)));
            std::printf("button %s\n", line.mid(7).constData());
            std::fflush(stdout);
        } else if (line.startsWith("add ") && saveButton) {
            auto* added = new QPushButton(QString::fromUtf8(line.mid(4)));
            added->setObjectName(QStringLiteral("added"));
            saveButton->parentWidget()->layout()->addWidget(added);
            added->show();
            // Laid out before the line is printed, so that a reader finds the window at rest.
            saveButton->parentWidget()->layout()->activate();
            std::printf("added %s\n", line.mid(4).constData());
            std::fflush(stdout);
        } else if (line == "remove" && saveButton) {
            const auto added = saveButton->parentWidget()->findChildren<QPushButton*>(QStringLiteral("added"));
            for (QPushButton* button : added)
                delete button;
            saveButton->parentWidget()->layout()->activate();
            say("removed");
        }
        if (line.startsWith("busy ")) {
            // "busy <ms>": the window's thread does nothing else that long, as an application
            // busy with work of its own: its accessibility calls wait until it is done.
            say("busy");
            QThread::msleep(line.mid(5).toULong());
            say("idle");
        }
        if (line == "quit")
            app.quit();
    });
    // Ready once the window is exposed (mapped and viewable) and a paint of it has reached the
    // server. Checked on a short timer since the toolkit exposes the window on its own schedule.
    QTimer readiness;
    QObject::connect(&readiness, &QTimer::timeout, [&] {
        if (!window->windowHandle() || !window->windowHandle()->isExposed())
            return;
        readiness.stop();
        window->repaint();
        syncWithServer();
        say("ready");
    });
    readiness.start(10);
    return app.exec();
}
