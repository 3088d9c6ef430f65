#pragma once

// Shared pieces of the X11 backend tests: the skip guard and the child window program.

#include "core/base/worker_pool.h"
#include "core/capture/recording_manager.h"
#include "platform/linux/xcb_support.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QStringList>

#include <atspi/atspi-constants.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#define VESK_REQUIRE_DISPLAY()                                                                  \
    do {                                                                                        \
        if (qEnvironmentVariableIsEmpty("DISPLAY"))                                             \
            GTEST_SKIP() << "needs an X display (run under tests/desktop-session.sh)";          \
    } while (false)

namespace vesk::test {

// The address of the session's accessibility bus, as a screen reader asks for it; none outside a
// desktop session that runs one (tests/desktop-session.sh does).
inline std::optional<QString> accessibilityBusAddress()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusReply<QString> reply = QDBusConnection::sessionBus().call(call);
    return reply.isValid() && !reply.value().isEmpty() ? std::optional(reply.value()) : std::nullopt;
}

// Drives a recording on the settable clock: a quarter second at a time, waiting each time for the
// capture the interval started and for the work on the application's pools (WorkerPool::anyBusy),
// and letting the pipeline take what has arrived, until `done` holds or two minutes pass. Returns
// `done()`.
template <class Done>
bool driveRecording(ManualClock& clock, const RecordingManager& recording, Done done)
{
    QDeadlineTimer bound(std::chrono::seconds(120));
    while (!done() && !bound.hasExpired()) {
        clock.advance(std::chrono::milliseconds(250));
        if (!spinUntil([&] { return !recording.isCapturingFrame() && !WorkerPool::anyBusy(); }, std::chrono::seconds(30))) {
            ADD_FAILURE() << "a capture or the work on a pool did not finish within 30 s";
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return done();
}

// Whether the process `pid` has ended: gone, or a zombie (whose connections are closed).
inline bool processEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    // "pid (name) state ...": the name may hold anything, the state follows its last parenthesis.
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

// Waits until the desktop has let go of every window of the programs that have ended: the X server
// has closed their connections (no window names a process that has ended) and the window manager
// has handled all the server told it until then. The server hands the window ids of a closed
// connection to the next program that connects; a window manager still behind unmanages the old
// window later by its id, and so unmaps, moves and resizes the new program's window of that id.
// A program that ends its windows waits for this before the next one starts. False when the desktop
// did not settle within the guard.
inline bool waitForTheDesktopToLetGo()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return true;
    x11::Connection conn;
    if (!conn.connected())
        return false;
    xcb_connection_t* c = conn.get();
    const xcb_atom_t pidAtom = conn.atom("_NET_WM_PID");
    // The managed windows (inside the manager's frames) and the top-level ones, a window the
    // manager has not taken yet among them.
    const bool closed = spinUntil([&] {
        std::vector<uint32_t> windows = conn.cardinals(conn.root(), conn.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
        if (const auto tree = x11::reply(c, xcb_query_tree(c, conn.root()), xcb_query_tree_reply)) {
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            windows.insert(windows.end(), children, children + xcb_query_tree_children_length(tree.get()));
        }
        std::vector<xcb_get_property_cookie_t> cookies;
        cookies.reserve(windows.size());
        for (const uint32_t window : windows)
            cookies.push_back(xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1));
        bool anyEnded = false;
        for (const xcb_get_property_cookie_t cookie : cookies) {
            const std::optional<QByteArray> value = x11::propertyValue(c, cookie);
            uint32_t pid = 0;
            if (value && value->size() >= qsizetype(sizeof pid))
                std::memcpy(&pid, value->constData(), sizeof pid);
            anyEnded = anyEnded || (pid > 0 && processEnded(pid));
        }
        return !anyEnded;
    });
    if (!closed)
        return false;
    // A question the window manager answers in its turn: once it has set the frame extents of a
    // window of ours, it has handled every event the server sent it before, the ends of those
    // windows among them. (No manager, or one that does not answer it: nothing to wait for.)
    const xcb_atom_t request = conn.atom("_NET_REQUEST_FRAME_EXTENTS");
    const std::vector<uint32_t> supported = conn.cardinals(conn.root(), conn.atom("_NET_SUPPORTED"), XCB_ATOM_ATOM);
    if (std::find(supported.begin(), supported.end(), request) == supported.end())
        return true;
    const xcb_atom_t extents = conn.atom("_NET_FRAME_EXTENTS");
    const xcb_window_t probe = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, conn.root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = probe;
    message.type = request;
    xcb_send_event(c, 0, conn.root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
    const bool answered = spinUntil([&] {
        bool seen = false;
        while (x11::XcbPtr<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
                seen = seen || reinterpret_cast<const xcb_property_notify_event_t*>(event.get())->atom == extents;
        }
        return seen || xcb_connection_has_error(c);
    });
    xcb_destroy_window(c, probe);
    return answered && conn.sync();
}

// Destroys `windows`, windows of this process that the window manager may manage, and waits until
// the manager has let go of them: their ids go back to the server with the connection.
inline void endManagedWindows(x11::Connection& conn, std::initializer_list<xcb_window_t> windows)
{
    for (const xcb_window_t window : windows)
        xcb_destroy_window(conn.get(), window);
    EXPECT_TRUE(conn.sync() && waitForTheDesktopToLetGo()) << "the desktop kept a window of this process";
}

// Waits until the program with process id `pid` has ended and the desktop has let go of its
// windows (waitForTheDesktopToLetGo). False when either did not happen within the guard.
inline bool waitForTheEndOf(qint64 pid)
{
    return spinUntil([&] { return processEnded(pid); }) && waitForTheDesktopToLetGo();
}

// Declared before the programs a test starts, so that it goes after them (a QProcess ends its
// program as it goes): waits until the desktop has let go of their windows.
class DesktopLetGoAtEnd {
public:
    DesktopLetGoAtEnd() = default;
    DesktopLetGoAtEnd(const DesktopLetGoAtEnd&) = delete;
    DesktopLetGoAtEnd& operator=(const DesktopLetGoAtEnd&) = delete;
    ~DesktopLetGoAtEnd() { EXPECT_TRUE(waitForTheDesktopToLetGo()) << "the desktop kept a window of an ended program"; }
};

// The window program of tests/x11/window (or another test program), started as a child with the
// xcb platform and the accessibility bridge always on. `extra` adds to its environment, and an
// empty value there removes the variable. Its standard output lines are collected.
class TestWindow {
public:
    explicit TestWindow(QStringList arguments, QProcessEnvironment extra = {},
                        const QString& program = QStringLiteral(VESK_X11_TEST_WINDOW))
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        // The helper is built with the sanitizers too; leaks of the toolkit at its exit are not ours.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        for (const QString& key : extra.keys()) {
            if (extra.value(key).isEmpty())
                env.remove(key);
            else
                env.insert(key, extra.value(key));
        }
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
            while (process_.canReadLine())
                lines_.append(QString::fromUtf8(process_.readLine()).trimmed());
        });
        process_.start(program, arguments);
    }

    // Ends the program, and waits until the desktop has let go of its windows: a window of the
    // next program must not share its fate (waitForTheDesktopToLetGo).
    ~TestWindow()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.write("quit\n");
            if (!process_.waitForFinished(3000)) {
                process_.kill();
                process_.waitForFinished(3000);
            }
        }
        EXPECT_TRUE(waitForTheDesktopToLetGo()) << "the desktop kept a window of " << process_.program().toStdString();
    }

    // Waits until the program has printed `line`; false at once when it has ended without it.
    bool waitForLine(const QString& line, std::chrono::milliseconds timeout = test::waitGuard)
    {
        return spinUntil([&] { return lines_.contains(line) || process_.state() == QProcess::NotRunning; }, timeout)
            && lines_.contains(line);
    }
    void send(const QByteArray& command) { process_.write(command + '\n'); }
    qint64 pid() const { return process_.processId(); }
    bool hasEnded() const { return process_.state() == QProcess::NotRunning; }
    const QStringList& lines() const { return lines_; }

private:
    QProcess process_;
    QStringList lines_;
};

// Waits until the X server reports the pointer at `point` (root coordinates). Synthetic input sent
// on one connection is applied when the server gets to it, so a request on another connection
// (a screen grab) may still see the old position; each query here is a round trip that answers
// with the position the server holds now.
inline bool waitForPointerAt(QPoint point)
{
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, nullptr),
                                                                            &xcb_disconnect);
    if (xcb_connection_has_error(connection.get()))
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data->root;
    return spinUntil([&] {
        std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> reply(
            xcb_query_pointer_reply(connection.get(), xcb_query_pointer(connection.get(), root), nullptr), &std::free);
        return reply && reply->root_x == point.x() && reply->root_y == point.y();
    });
}

// Whether the item and every item above it are shown and fully opaque: a page fading in takes no
// pointer yet, though its own items already say they are visible.
inline bool shownInFull(const QQuickItem* item)
{
    for (; item; item = item->parentItem()) {
        if (!item->isVisible() || item->opacity() < 1.0)
            return false;
    }
    return true;
}

// A press and release of the left button in the middle of the item, through the window system's
// input queue as the pointer's events arrive. Waits until the item is shown in full and the window
// drew a frame after that, so its layouts have placed it where the pointer goes. `inputTime`
// advances by a second each click: never a double click.
inline void clickThroughWindow(QQuickWindow& window, QQuickItem* item, int& inputTime)
{
    ASSERT_TRUE(item);
    ASSERT_TRUE(spinUntil([&] { return shownInFull(item); })) << item->objectName().toStdString();
    bool drawn = false;
    const QMetaObject::Connection connection =
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&drawn] { drawn = true; });
    window.update();
    const bool framed = spinUntil([&] { return drawn; });
    QObject::disconnect(connection);
    ASSERT_TRUE(framed) << "the window drew no frame";
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    const QPointF global = window.mapToGlobal(centre);
    inputTime += 1000;
    qt_handleMouseEvent(&window, centre, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
                        Qt::NoModifier, inputTime);
    qt_handleMouseEvent(&window, centre, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
                        Qt::NoModifier, inputTime + 50);
    QCoreApplication::processEvents();
}

// A named pipe at `path`, opened read-write so that neither side waits for the other; the test
// window started on it reads its commands from it and quits at its end. -1 when it failed.
inline int openCommandPipe(const QString& path)
{
    if (::mkfifo(path.toLocal8Bit().constData(), 0600) != 0)
        return -1;
    return ::open(path.toLocal8Bit().constData(), O_RDWR);
}

// Writes `script`, a shell script that starts the test window program with `arguments` (inserted
// as written, so "$@" passes a desktop entry's arguments on), its input from the pipe `commands`
// and its output to `output`; `accessible` turns the window's AT-SPI tree on. False when it could
// not be written.
inline bool writeTestWindowScript(const QString& script, const QString& arguments, const QString& commands,
                                  const QString& output, bool accessible)
{
    QFile wrapper(script);
    if (!wrapper.open(QIODevice::WriteOnly))
        return false;
    wrapper.write(QStringLiteral("#!/bin/sh\nQT_QPA_PLATFORM=xcb %1ASAN_OPTIONS=detect_leaks=0 exec '%2' %3 <'%4' >'%5' 2>&1\n")
                      .arg(accessible ? QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 ") : QString(),
                           QStringLiteral(VESK_X11_TEST_WINDOW), arguments, commands, output)
                      .toUtf8());
    wrapper.close();
    return wrapper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Writes the desktop entry `folder`/`id`.desktop of an application named `name` that runs `exec`;
// `windowClass` names the class its windows carry. False when it could not be written.
inline bool writeDesktopEntry(const QString& folder, const QString& id, const QString& name, const QString& exec,
                              const QString& windowClass = {})
{
    QFile entry(folder + QLatin1Char('/') + id + QStringLiteral(".desktop"));
    if (!entry.open(QIODevice::WriteOnly))
        return false;
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n").arg(name, exec);
    if (!windowClass.isEmpty())
        text += QStringLiteral("StartupWMClass=%1\n").arg(windowClass);
    return entry.write(text.toUtf8()) == text.toUtf8().size();
}

// One object of a program's accessibility tree as a reader on the bus sees it.
struct BusObject {
    QString path;
    uint role = 0;
    QString name;
    QString description;
    std::optional<QString> text;
    quint64 states = 0;  // bit n set: the object is in AT-SPI state n (ATSPI_STATE_ENABLED, ...)
    QString listedBy;    // the object whose children named it (empty for the application)
    QString parent;      // the object it names as its parent

    bool hasState(int state) const { return (states >> state) & 1U; }
};

// Reads a program's whole accessibility tree over the bus, as a screen reader (or a snooping
// program) would: every object's role, name, description, text, states and parent.
class AccessibleTreeReader {
public:
    AccessibleTreeReader(QDBusConnection bus, QString service)
        : bus_(std::move(bus))
        , service_(std::move(service))
    {
    }

    // Every object of the program's tree, its application object first.
    QList<BusObject> read() const { return walk(false); }
    // The objects a screen reader finds on the screen: an object that is not visible is left out
    // with all it holds (a window's pages out of view, closed pop-ups).
    QList<BusObject> readShown() const { return walk(true); }

    // The actions the object at `path` offers, as a screen reader lists what it can do with it.
    int actionCount(const QString& path) const
    {
        const QDBusMessage reply = call(path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                        {QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("NActions")});
        return qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant().toInt();
    }

    // Asks the object at `path` to do its action `index`, as a screen reader presses a button:
    // true only when the program answered that it did.
    bool doAction(const QString& path, int index) const
    {
        const QDBusMessage reply = call(path, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"), {index});
        return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
    }

private:
    QList<BusObject> walk(bool shownOnly) const
    {
        QList<BusObject> found;
        QList<std::pair<QString, QString>> pending{{QStringLiteral("/org/a11y/atspi/accessible/root"), QString()}};
        while (!pending.isEmpty() && found.size() < 2000) {
            const auto [path, listedBy] = pending.takeFirst();
            BusObject object;
            object.path = path;
            object.listedBy = listedBy;
            const QDBusMessage parent = call(path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                             {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Parent")});
            if (parent.type() == QDBusMessage::ReplyMessage) {
                const QDBusArgument reference = qvariant_cast<QDBusVariant>(parent.arguments().value(0)).variant().value<QDBusArgument>();
                QString service;
                QDBusObjectPath up;
                reference.beginStructure();
                reference >> service >> up;
                reference.endStructure();
                object.parent = up.path();
            }
            const QDBusMessage role = call(path, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRole"));
            object.role = role.arguments().value(0).toUInt();
            object.name = property(path, QStringLiteral("Name"));
            object.description = property(path, QStringLiteral("Description"));
            const QDBusMessage text = call(path, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"), {0, -1});
            if (text.type() == QDBusMessage::ReplyMessage)
                object.text = text.arguments().value(0).toString();
            const QDBusMessage state = call(path, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetState"));
            const QList<uint> words = qdbus_cast<QList<uint>>(state.arguments().value(0));
            for (qsizetype i = 0; i < words.size() && i < 2; ++i)
                object.states |= quint64(words.at(i)) << (32 * i);
            found.append(object);
            if (shownOnly && !listedBy.isEmpty() && !object.hasState(ATSPI_STATE_VISIBLE))
                continue;
            const QDBusMessage children = call(path, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"));
            if (children.type() != QDBusMessage::ReplyMessage || children.arguments().isEmpty())
                continue;
            const QDBusArgument list = children.arguments().constFirst().value<QDBusArgument>();
            list.beginArray();
            while (!list.atEnd()) {
                QString service;
                QDBusObjectPath child;
                list.beginStructure();
                list >> service >> child;
                list.endStructure();
                if (service == service_)
                    pending.append({child.path(), path});
            }
            list.endArray();
        }
        return found;
    }

    QDBusMessage call(const QString& path, const QString& interface, const QString& method, const QVariantList& arguments = {}) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service_, path, interface, method);
        message.setArguments(arguments);
        return bus_.call(message);
    }

    QString property(const QString& path, const QString& name) const
    {
        const QDBusMessage reply = call(path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                        {QStringLiteral("org.a11y.atspi.Accessible"), name});
        return qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant().toString();
    }

    QDBusConnection bus_;
    QString service_;
};


// The names on the accessibility bus `bus` under which the program with process id `pid` serves
// an application's tree, as the bus's registry lists the desktop's applications; empty while it
// serves none. (A program's other connections to the bus answer no tree questions.)
inline QStringList accessibleServicesOf(const QDBusConnection& bus, qint64 pid)
{
    QStringList found;
    const QDBusMessage children = bus.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root"),
        QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren")));
    if (children.type() != QDBusMessage::ReplyMessage || children.arguments().isEmpty())
        return found;
    const QDBusArgument list = children.arguments().constFirst().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString service;
        QDBusObjectPath path;
        list.beginStructure();
        list >> service >> path;
        list.endStructure();
        QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                          QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("GetConnectionUnixProcessID"));
        ask.setArguments({service});
        const QDBusMessage reply = bus.call(ask);
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toLongLong() == pid)
            found.append(service);
    }
    list.endArray();
    return found;
}

} // namespace vesk::test
