#include "platform/linux/linux_accessibility.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QHash>
#include <QRect>

#include <atspi/atspi-constants.h>
#include <dbus/dbus.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace vesk {

namespace {

// AT-SPI role -> AX role string. Roles not listed are containers and read as "AXGroup".
constexpr std::pair<AtspiRole, const char*> kRoleTable[] = {
    {ATSPI_ROLE_APPLICATION, "AXApplication"},
    {ATSPI_ROLE_FRAME, "AXWindow"},
    {ATSPI_ROLE_WINDOW, "AXWindow"},
    {ATSPI_ROLE_DIALOG, "AXWindow"},
    {ATSPI_ROLE_ALERT, "AXWindow"},
    {ATSPI_ROLE_FILE_CHOOSER, "AXWindow"},
    {ATSPI_ROLE_COLOR_CHOOSER, "AXWindow"},
    {ATSPI_ROLE_FONT_CHOOSER, "AXWindow"},
    {ATSPI_ROLE_PUSH_BUTTON, "AXButton"},
    {ATSPI_ROLE_TOGGLE_BUTTON, "AXButton"},
    {ATSPI_ROLE_PUSH_BUTTON_MENU, "AXPopUpButton"},
    {ATSPI_ROLE_CHECK_BOX, "AXCheckBox"},
    {ATSPI_ROLE_RADIO_BUTTON, "AXRadioButton"},
    {ATSPI_ROLE_PAGE_TAB, "AXRadioButton"},
    {ATSPI_ROLE_COMBO_BOX, "AXComboBox"},
    {ATSPI_ROLE_TEXT, "AXTextField"},
    {ATSPI_ROLE_ENTRY, "AXTextField"},
    {ATSPI_ROLE_AUTOCOMPLETE, "AXTextField"},
    {ATSPI_ROLE_EDITBAR, "AXTextField"},
    {ATSPI_ROLE_PASSWORD_TEXT, "AXSecureTextField"},
    {ATSPI_ROLE_TERMINAL, "AXTextArea"},
    {ATSPI_ROLE_DOCUMENT_TEXT, "AXTextArea"},
    {ATSPI_ROLE_SPIN_BUTTON, "AXIncrementor"},
    {ATSPI_ROLE_SLIDER, "AXSlider"},
    {ATSPI_ROLE_DIAL, "AXSlider"},
    {ATSPI_ROLE_DOCUMENT_WEB, "AXWebArea"},
    {ATSPI_ROLE_LABEL, "AXStaticText"},
    {ATSPI_ROLE_STATIC, "AXStaticText"},
    {ATSPI_ROLE_CAPTION, "AXStaticText"},
    {ATSPI_ROLE_HEADING, "AXStaticText"},
    {ATSPI_ROLE_PARAGRAPH, "AXStaticText"},
    {ATSPI_ROLE_ACCELERATOR_LABEL, "AXStaticText"},
    {ATSPI_ROLE_LINK, "AXLink"},
    {ATSPI_ROLE_MENU_ITEM, "AXMenuItem"},
    {ATSPI_ROLE_CHECK_MENU_ITEM, "AXMenuItem"},
    {ATSPI_ROLE_RADIO_MENU_ITEM, "AXMenuItem"},
    {ATSPI_ROLE_TEAROFF_MENU_ITEM, "AXMenuItem"},
    {ATSPI_ROLE_MENU, "AXMenu"},
    {ATSPI_ROLE_POPUP_MENU, "AXMenu"},
    {ATSPI_ROLE_MENU_BAR, "AXMenuBar"},
    {ATSPI_ROLE_LIST, "AXList"},
    {ATSPI_ROLE_LIST_BOX, "AXList"},
    {ATSPI_ROLE_LIST_ITEM, "AXCell"},
    {ATSPI_ROLE_TABLE, "AXTable"},
    {ATSPI_ROLE_TREE_TABLE, "AXTable"},
    {ATSPI_ROLE_DOCUMENT_SPREADSHEET, "AXTable"},
    {ATSPI_ROLE_TREE, "AXOutline"},
    {ATSPI_ROLE_TABLE_ROW, "AXRow"},
    {ATSPI_ROLE_TREE_ITEM, "AXRow"},
    {ATSPI_ROLE_TABLE_CELL, "AXCell"},
    {ATSPI_ROLE_COLUMN_HEADER, "AXCell"},
    {ATSPI_ROLE_ROW_HEADER, "AXCell"},
    {ATSPI_ROLE_TABLE_COLUMN_HEADER, "AXCell"},
    {ATSPI_ROLE_TABLE_ROW_HEADER, "AXCell"},
    {ATSPI_ROLE_IMAGE, "AXImage"},
    {ATSPI_ROLE_ICON, "AXImage"},
    {ATSPI_ROLE_DESKTOP_ICON, "AXImage"},
    {ATSPI_ROLE_ANIMATION, "AXImage"},
    {ATSPI_ROLE_IMAGE_MAP, "AXImage"},
    {ATSPI_ROLE_SCROLL_PANE, "AXScrollArea"},
    {ATSPI_ROLE_VIEWPORT, "AXScrollArea"},
    {ATSPI_ROLE_SCROLL_BAR, "AXScrollBar"},
    {ATSPI_ROLE_TOOL_BAR, "AXToolbar"},
    {ATSPI_ROLE_PAGE_TAB_LIST, "AXTabGroup"},
    {ATSPI_ROLE_SPLIT_PANE, "AXSplitGroup"},
    {ATSPI_ROLE_SEPARATOR, "AXSplitter"},
    {ATSPI_ROLE_PROGRESS_BAR, "AXProgressIndicator"},
    {ATSPI_ROLE_LEVEL_BAR, "AXProgressIndicator"},
    {ATSPI_ROLE_TOOL_TIP, "AXHelpTag"},
    {ATSPI_ROLE_CANVAS, "AXLayoutArea"},
    {ATSPI_ROLE_DRAWING_AREA, "AXLayoutArea"},
    {ATSPI_ROLE_UNKNOWN, "AXUnknown"},
    {ATSPI_ROLE_INVALID, "AXUnknown"},
};

// Longest text read as an element's value, in characters.
constexpr int kMaxValueCharacters = 4096;
// Most children listed for one element (huge lists and tables are cut).
constexpr int kMaxChildren = 500;
// Siblings whose answers are asked for together when a walk reaches one of them.
constexpr int kReadAhead = 16;
// The same for a search, which stops at the node it looks for.
constexpr int kSearchReadAhead = 4;

const char* const kAccessibleInterface = ATSPI_DBUS_INTERFACE_ACCESSIBLE;
const char* const kComponentInterface = ATSPI_DBUS_INTERFACE_COMPONENT;
const char* const kTextInterface = ATSPI_DBUS_INTERFACE_TEXT;
const char* const kDocumentInterface = ATSPI_DBUS_INTERFACE_DOCUMENT;
const char* const kActionInterface = ATSPI_DBUS_INTERFACE_ACTION;
const char* const kEditableTextInterface = ATSPI_DBUS_INTERFACE_EDITABLE_TEXT;
const QString kRootPath = QStringLiteral(ATSPI_DBUS_PATH_ROOT);
const QString kNullPath = QStringLiteral(ATSPI_DBUS_PATH_NULL);

// One object on the accessibility bus: the connection that serves it and its path.
struct Ref {
    QString service;
    QString path;
    QString key() const { return service + QLatin1Char('\n') + path; }
};

const Ref kDesktop{QStringLiteral(ATSPI_DBUS_NAME_REGISTRY), kRootPath};

// Counts for the capture benchmark: calls sent, and round trips: waits for a reply while no other
// call of ours was on its way (a wait behind other calls overlaps with them).
std::atomic<qint64> calls{0};
std::atomic<qint64> waits{0};

class Bus;

// One call on the bus: sent at once, its reply read when first asked for. Copies share it. Used
// by one thread at a time (a batch's calls stay on the batch's thread).
class Call {
public:
    Call() = default;
    Call(dbus_uint32_t serial, std::chrono::steady_clock::time_point deadline, quint64 sentAt)
        : state_(std::make_shared<State>())
    {
        state_->serial = serial;
        state_->deadline = deadline;
        state_->sentAt = sentAt;
    }
    // An answer kept from an earlier batch (the message is referenced, not taken).
    static Call kept(DBusMessage* reply)
    {
        Call call;
        call.state_ = std::make_shared<State>();
        call.state_->reply = dbus_message_ref(reply);
        call.state_->answered = true;
        call.state_->kept = true;
        return call;
    }

    // The reply, waiting for it; null when the call failed, timed out or could not be sent.
    DBusMessage* reply() const;
    // The reply when it has been read already, without waiting; null otherwise and for a kept one.
    DBusMessage* freshReply() const
    {
        return state_ && state_->answered && !state_->kept ? state_->reply : nullptr;
    }
    // The bus's event clock when the call was sent (Bus::keep).
    quint64 sentAt() const { return state_ ? state_->sentAt : 0; }

private:
    struct State {
        dbus_uint32_t serial = 0;
        std::chrono::steady_clock::time_point deadline;
        quint64 sentAt = 0;
        DBusMessage* reply = nullptr;
        bool answered = false;
        bool kept = false;
        ~State();
    };
    std::shared_ptr<State> state_;
};

// The accessibility bus connection (libdbus, private to this process, used from any thread), and
// what may be kept across snapshots: the interfaces of objects (fixed for an object's lifetime),
// the process behind each connection, and, while this process listens to the tree's change
// events, the roles, names and children read in earlier batches.
//
// Kept answers: toolkits tell listeners when an object's children, a property (name, role,
// description, parent) or a state changes, and send that event before they answer any later call.
// So an answer stands as long as no event has come from its application since the call was sent,
// provided every event that application sent before the present moment has been read; a batch
// makes sure of that by waiting for one fresh answer from the application before it uses a kept
// one (Memo). Any event from an application drops all that application's kept answers: only a
// window that is at rest is read from memory. A list of children is kept only while it is empty:
// Qt announces no child widget deleted (its bridge finds the widget invalid in its destructor), so
// a list with members is asked for every time; an element that gains children shows them, which
// toolkits do announce. Extents, states and text are always asked for.
//
// Listening makes the bus daemon queue the events for this connection, so the connection is
// drained once a second by a watcher thread while it listens, and the listening ends (and every
// kept answer with it) after two minutes without a batch; the next batch starts it again.
class Bus {
public:
    static Bus& instance()
    {
        static Bus bus;
        return bus;
    }

    // Connects when it can; while it cannot, tries again at most every few seconds (the bus may
    // start when the desktop's accessibility switch is turned on).
    bool ready()
    {
        std::lock_guard lock(mutex_);
        if (connection_ && dbus_connection_get_is_connected(connection_)) {
            // Replies are read while waiting for them; drop the few other messages the bus sends.
            takeIncomingLocked();
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (attempted_ && now - lastAttempt_ < std::chrono::seconds(5))
            return false;
        attempted_ = true;
        lastAttempt_ = now;
        closeLocked();
        const QByteArray address = busAddress().toUtf8();
        if (address.isEmpty())
            return false;
        DBusError error;
        dbus_error_init(&error);
        DBusConnection* connection = dbus_connection_open_private(address.constData(), &error);
        if (connection && !dbus_bus_register(connection, &error)) {
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
            connection = nullptr;
        }
        dbus_error_free(&error);
        if (!connection)
            return false;
        dbus_connection_set_exit_on_disconnect(connection, FALSE);
        connection_ = connection;
        return true;
    }

    // Starts listening to the tree's change events when this process does not yet (the match
    // rules for this connection, and the registry's list of listeners, which is what makes
    // toolkits send the events at all), waiting until both are in place; notes a batch for the
    // idle check. Whether answers may be kept now.
    bool listen()
    {
        {
            std::lock_guard lock(mutex_);
            lastBatch_ = std::chrono::steady_clock::now();
            if (listening_ || !connection_)
                return listening_;
            // One thread sets the listening up; a batch on another meanwhile keeps nothing.
            if (settingUp_ || (listenAttempted_ && lastBatch_ - lastListenAttempt_ < std::chrono::seconds(30)))
                return false;
            settingUp_ = true;
            listenAttempted_ = true;
            lastListenAttempt_ = lastBatch_;
        }
        // The registry answers only after it has told every application of the new listener, so
        // each call made after these replies reaches an application that already sends events.
        QList<Call> setup;
        for (const char* rule : kEventRules)
            setup.append(busCall("AddMatch", rule));
        for (const char* event : kEventNames)
            setup.append(registryCall("RegisterEvent", event));
        bool ok = true;
        for (const Call& call : setup)
            ok = call.reply() != nullptr && ok;
        std::lock_guard lock(mutex_);
        settingUp_ = false;
        if (!ok || !connection_) {
            stopListeningLocked();
            return false;
        }
        listening_ = true;
        listeningSince_ = ++clock_;
        if (!watcher_.joinable())
            watcher_ = std::thread([this] { watch(); });
        watcherWake_.notify_all();
        return true;
    }

    // The answer kept for `key` (an object's attribute, of the application `service`), when no
    // event has come from that application since it was asked for.
    std::optional<Call> kept(const QString& key, const QString& service)
    {
        std::lock_guard lock(mutex_);
        const auto it = kept_.find(key);
        if (it == kept_.end())
            return std::nullopt;
        if (!standsLocked(it->sentAt, service)) {
            dbus_message_unref(it->reply);
            kept_.erase(it);
            return std::nullopt;
        }
        return Call::kept(it->reply);
    }

    // Keeps a fresh answer for later batches, unless an event from its application came after
    // the call was sent (or the listening started after it).
    void keep(const QString& key, const QString& service, const Call& call)
    {
        DBusMessage* reply = call.freshReply();
        if (!reply)
            return;
        std::lock_guard lock(mutex_);
        if (!listening_ || !standsLocked(call.sentAt(), service))
            return;
        // Objects come and go; keep the table from growing with paths no longer in use.
        if (kept_.size() > 50000)
            dropKeptLocked();
        auto it = kept_.find(key);
        if (it != kept_.end()) {
            dbus_message_unref(it->reply);
            it->reply = dbus_message_ref(reply);
            it->sentAt = call.sentAt();
        } else {
            kept_.insert(key, {dbus_message_ref(reply), call.sentAt()});
        }
    }

    // Sends a method call at once; its reply is read when asked for. `append` adds the arguments.
    // Replies are matched to calls here, by serial: libdbus's own pending calls build, for every
    // call sent, the error message a timeout would deliver, whether or not one ever happens.
    template <class Append>
    Call call(const Ref& ref, const char* interface, const char* member, Append append)
    {
        const QByteArray service = ref.service.toUtf8();
        const QByteArray path = ref.path.toUtf8();
        DBusMessage* message = dbus_message_new_method_call(service.constData(), path.constData(), interface, member);
        if (!message)
            return {};
        append(message);
        Call sent;
        {
            std::lock_guard lock(mutex_);
            dbus_uint32_t serial = 0;
            if (connection_ && dbus_connection_send(connection_, message, &serial)) {
                outstanding_.insert(serial);
                sent = Call(serial, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_), clock_);
            }
            if (connection_)
                ++calls;
        }
        dbus_message_unref(message);
        return sent;
    }
    Call call(const Ref& ref, const char* interface, const char* member)
    {
        return call(ref, interface, member, [](DBusMessage*) {});
    }

    // Properties.Get of `name` on `interface`.
    Call property(const Ref& ref, const char* interface, const char* name)
    {
        return call(ref, "org.freedesktop.DBus.Properties", "Get", [&](DBusMessage* message) {
            dbus_message_append_args(message, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
        });
    }

    Call processOf(const QString& service)
    {
        const QByteArray name = service.toUtf8();
        const char* text = name.constData();
        return call({QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus")}, "org.freedesktop.DBus",
                    "GetConnectionUnixProcessID", [&](DBusMessage* message) {
                        dbus_message_append_args(message, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
                    });
    }

    void setTimeout(std::chrono::milliseconds timeout)
    {
        std::lock_guard lock(mutex_);
        timeoutMs_ = static_cast<int>(std::max<qint64>(1, timeout.count()));
    }

    std::optional<QStringList> knownInterfaces(const QString& key)
    {
        std::lock_guard lock(mutex_);
        const auto it = interfaces_.constFind(key);
        return it == interfaces_.constEnd() ? std::nullopt : std::optional<QStringList>(*it);
    }
    void rememberInterfaces(const QString& key, const QStringList& interfaces)
    {
        std::lock_guard lock(mutex_);
        // Objects come and go; keep the table from growing with paths no longer in use.
        if (interfaces_.size() > 20000)
            interfaces_.clear();
        interfaces_.insert(key, interfaces);
    }
    // A unique connection name is never given to another connection while the bus runs.
    std::optional<qint64> knownProcess(const QString& service)
    {
        std::lock_guard lock(mutex_);
        const auto it = processes_.constFind(service);
        return it == processes_.constEnd() ? std::nullopt : std::optional<qint64>(*it);
    }
    void rememberProcess(const QString& service, qint64 pid)
    {
        std::lock_guard lock(mutex_);
        if (processes_.size() > 256)
            processes_.clear();
        processes_.insert(service, pid);
    }

    // The reply to the call with `serial` (owned by the caller, null for an error reply), waiting
    // for it until `deadline`; null once the deadline has passed. One thread reads the
    // connection at a time and files every reply it reads for the call that waits for it.
    DBusMessage* awaitReply(dbus_uint32_t serial, std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock lock(mutex_);
        // Take in what has come without waiting: only a reply still out is waited for.
        if (!replies_.contains(serial) && !reading_ && connection_) {
            dbus_connection_read_write(connection_, 0);
            takeIncomingLocked();
        }
        if (!replies_.contains(serial) && outstanding_.size() <= 1)
            ++waits;
        while (true) {
            if (const auto it = replies_.find(serial); it != replies_.end()) {
                DBusMessage* reply = it->second;
                replies_.erase(it);
                outstanding_.erase(serial);
                return reply;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline || !connection_ || !dbus_connection_get_is_connected(connection_)) {
                outstanding_.erase(serial);
                return nullptr;
            }
            if (reading_) {
                replyCame_.wait_until(lock, deadline);
                continue;
            }
            reading_ = true;
            DBusConnection* connection = dbus_connection_ref(connection_);
            const int waitMs = int(std::max<qint64>(
                1, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1));
            lock.unlock();
            dbus_connection_read_write(connection, waitMs);
            lock.lock();
            dbus_connection_unref(connection);
            reading_ = false;
            takeIncomingLocked();
            replyCame_.notify_all();
        }
    }

    // A call whose reply is no longer wanted: a reply that came is dropped, one still out will be.
    void forget(dbus_uint32_t serial)
    {
        std::lock_guard lock(mutex_);
        outstanding_.erase(serial);
        if (const auto it = replies_.find(serial); it != replies_.end()) {
            if (it->second)
                dbus_message_unref(it->second);
            replies_.erase(it);
        }
    }

private:
    Bus() { dbus_threads_init_default(); }

    struct Kept {
        DBusMessage* reply = nullptr;
        quint64 sentAt = 0;
    };

    // The match rules and registry events of the tree's changes that kept answers rely on.
    static constexpr const char* kEventRules[] = {
        "type='signal',interface='" ATSPI_DBUS_INTERFACE_EVENT_OBJECT "',member='ChildrenChanged'",
        "type='signal',interface='" ATSPI_DBUS_INTERFACE_EVENT_OBJECT "',member='PropertyChange'",
        "type='signal',interface='" ATSPI_DBUS_INTERFACE_EVENT_OBJECT "',member='StateChanged'",
    };
    static constexpr const char* kEventNames[] = {"object:children-changed", "object:property-change",
                                                  "object:state-changed"};

    Call busCall(const char* member, const char* argument)
    {
        return call({QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus")}, "org.freedesktop.DBus",
                    member, [&](DBusMessage* message) {
                        dbus_message_append_args(message, DBUS_TYPE_STRING, &argument, DBUS_TYPE_INVALID);
                    });
    }
    Call registryCall(const char* member, const char* argument)
    {
        return call({QStringLiteral(ATSPI_DBUS_NAME_REGISTRY), QStringLiteral(ATSPI_DBUS_PATH_REGISTRY)},
                    ATSPI_DBUS_INTERFACE_REGISTRY, member, [&](DBusMessage* message) {
                        dbus_message_append_args(message, DBUS_TYPE_STRING, &argument, DBUS_TYPE_INVALID);
                    });
    }

    // A call sent at `sentAt` still answers for `service`.
    bool standsLocked(quint64 sentAt, const QString& service) const
    {
        return listening_ && sentAt >= listeningSince_ && eventAt_.value(service, 0) <= sentAt;
    }

    void dropKeptLocked()
    {
        for (auto it = kept_.begin(); it != kept_.end(); ++it)
            dbus_message_unref(it->reply);
        kept_.clear();
        eventAt_.clear();
        // Nothing asked for before this moment may be kept any more.
        listeningSince_ = ++clock_;
    }

    // Ends the listening (without waiting for the bus's answers) and forgets every kept answer.
    void stopListeningLocked()
    {
        if (connection_) {
            for (const char* rule : kEventRules) {
                if (DBusMessage* message = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                                        "org.freedesktop.DBus", "RemoveMatch")) {
                    dbus_message_append_args(message, DBUS_TYPE_STRING, &rule, DBUS_TYPE_INVALID);
                    dbus_connection_send(connection_, message, nullptr);
                    dbus_message_unref(message);
                }
            }
            for (const char* event : kEventNames) {
                if (DBusMessage* message = dbus_message_new_method_call(ATSPI_DBUS_NAME_REGISTRY, ATSPI_DBUS_PATH_REGISTRY,
                                                                        ATSPI_DBUS_INTERFACE_REGISTRY, "DeregisterEvent")) {
                    dbus_message_append_args(message, DBUS_TYPE_STRING, &event, DBUS_TYPE_INVALID);
                    dbus_connection_send(connection_, message, nullptr);
                    dbus_message_unref(message);
                }
            }
            dbus_connection_flush(connection_);
        }
        listening_ = false;
        dropKeptLocked();
    }

    // While listening: reads what has come once a second when nobody else reads, so the events
    // do not pile up in the bus daemon between batches, and stops listening after a long pause.
    void watch()
    {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (!listening_) {
                watcherWake_.wait(lock);
                continue;
            }
            watcherWake_.wait_for(lock, std::chrono::seconds(1));
            if (stopping_ || !listening_ || !connection_)
                continue;
            if (!reading_) {
                dbus_connection_read_write(connection_, 0);
                takeIncomingLocked();
            }
            if (std::chrono::steady_clock::now() - lastBatch_ > std::chrono::minutes(2))
                stopListeningLocked();
        }
    }

    // Files the replies that have come in for the calls still waiting; drops everything else.
    void takeIncomingLocked()
    {
        if (!connection_)
            return;
        while (DBusMessage* message = dbus_connection_pop_message(connection_)) {
            const int type = dbus_message_get_type(message);
            if (type == DBUS_MESSAGE_TYPE_SIGNAL && dbus_message_has_interface(message, ATSPI_DBUS_INTERFACE_EVENT_OBJECT)) {
                // Something changed in that application's tree: nothing kept of it stands any more.
                if (const char* sender = dbus_message_get_sender(message)) {
                    if (eventAt_.size() > 4096)
                        dropKeptLocked();
                    eventAt_.insert(QString::fromLatin1(sender), ++clock_);
                }
                dbus_message_unref(message);
                continue;
            }
            const dbus_uint32_t serial = dbus_message_get_reply_serial(message);
            if ((type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) && outstanding_.contains(serial)
                && !replies_.contains(serial)) {
                if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN) {
                    replies_.emplace(serial, message);
                    continue;
                }
                replies_.emplace(serial, nullptr);
            }
            dbus_message_unref(message);
        }
    }
    ~Bus()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            watcherWake_.notify_all();
        }
        if (watcher_.joinable())
            watcher_.join();
        std::lock_guard lock(mutex_);
        closeLocked();
    }

    void closeLocked()
    {
        // A new connection starts without listening: its events would not be seen before it.
        listening_ = false;
        dropKeptLocked();
        for (auto& [serial, reply] : replies_) {
            if (reply)
                dbus_message_unref(reply);
        }
        replies_.clear();
        outstanding_.clear();
        replyCame_.notify_all();
        if (!connection_)
            return;
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
        connection_ = nullptr;
    }

    static QString busAddress()
    {
        if (!qEnvironmentVariableIsEmpty("AT_SPI_BUS_ADDRESS"))
            return qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            return {};
        const QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
            QStringLiteral("GetAddress"));
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
        if (reply.type() != QDBusMessage::ReplyMessage)
            return {};
        return reply.arguments().value(0).toString();
    }

    std::mutex mutex_;
    std::condition_variable replyCame_;
    bool reading_ = false; // a thread reads the connection (without the lock held)
    std::unordered_set<dbus_uint32_t> outstanding_;            // calls sent whose reply is wanted
    std::unordered_map<dbus_uint32_t, DBusMessage*> replies_; // replies come, not yet taken
    DBusConnection* connection_ = nullptr;
    bool attempted_ = false;
    std::chrono::steady_clock::time_point lastAttempt_;
    int timeoutMs_ = 1000;
    QHash<QString, QStringList> interfaces_;
    QHash<QString, qint64> processes_;
    // Kept answers (see the class comment). `clock_` counts calls' sending moments and events;
    // `eventAt_` holds each application's last event on it.
    quint64 clock_ = 0;
    quint64 listeningSince_ = 0;
    bool listening_ = false;
    bool listenAttempted_ = false;
    bool settingUp_ = false;
    bool stopping_ = false;
    std::chrono::steady_clock::time_point lastListenAttempt_;
    std::chrono::steady_clock::time_point lastBatch_;
    QHash<QString, Kept> kept_;
    QHash<QString, quint64> eventAt_;
    std::condition_variable watcherWake_;
    std::thread watcher_;
};

DBusMessage* Call::reply() const
{
    if (!state_)
        return nullptr;
    if (!state_->answered) {
        state_->answered = true;
        state_->reply = Bus::instance().awaitReply(state_->serial, state_->deadline);
    }
    return state_->reply;
}

Call::State::~State()
{
    if (reply)
        dbus_message_unref(reply);
    if (!answered)
        Bus::instance().forget(serial);
}

// --- answers ---------------------------------------------------------------------------------------

// An iterator over the reply's first value, or over the value inside it when that is a variant
// (a property); none when there is no reply.
std::optional<DBusMessageIter> firstValue(const Call& call, bool unwrapVariant)
{
    DBusMessage* reply = call.reply();
    DBusMessageIter iter;
    if (!reply || !dbus_message_iter_init(reply, &iter))
        return std::nullopt;
    if (unwrapVariant) {
        if (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_VARIANT)
            return std::nullopt;
        DBusMessageIter inner;
        dbus_message_iter_recurse(&iter, &inner);
        return inner;
    }
    return iter;
}

QString stringAt(DBusMessageIter& iter)
{
    const char* text = nullptr;
    dbus_message_iter_get_basic(&iter, &text);
    return text ? QString::fromUtf8(text) : QString();
}

std::optional<QString> stringAnswer(const Call& call, bool property = false)
{
    auto iter = firstValue(call, property);
    if (!iter || dbus_message_iter_get_arg_type(&*iter) != DBUS_TYPE_STRING)
        return std::nullopt;
    return stringAt(*iter);
}

// An integer of any 32-bit type.
std::optional<qint64> integerAnswer(const Call& call, bool property = false)
{
    auto iter = firstValue(call, property);
    if (!iter)
        return std::nullopt;
    switch (dbus_message_iter_get_arg_type(&*iter)) {
    case DBUS_TYPE_INT32: {
        dbus_int32_t value = 0;
        dbus_message_iter_get_basic(&*iter, &value);
        return value;
    }
    case DBUS_TYPE_UINT32: {
        dbus_uint32_t value = 0;
        dbus_message_iter_get_basic(&*iter, &value);
        return value;
    }
    default:
        return std::nullopt;
    }
}

std::optional<bool> boolAnswer(const Call& call)
{
    auto iter = firstValue(call, false);
    if (!iter || dbus_message_iter_get_arg_type(&*iter) != DBUS_TYPE_BOOLEAN)
        return std::nullopt;
    dbus_bool_t value = FALSE;
    dbus_message_iter_get_basic(&*iter, &value);
    return value != FALSE;
}

// One (so) reference at `iter`.
std::optional<Ref> referenceAt(DBusMessageIter& iter)
{
    if (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRUCT)
        return std::nullopt;
    DBusMessageIter fields;
    dbus_message_iter_recurse(&iter, &fields);
    if (dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_STRING)
        return std::nullopt;
    Ref ref;
    ref.service = stringAt(fields);
    if (!dbus_message_iter_next(&fields) || dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_OBJECT_PATH)
        return std::nullopt;
    ref.path = stringAt(fields);
    return ref;
}

std::optional<QList<Ref>> referencesAnswer(const Call& call)
{
    auto iter = firstValue(call, false);
    if (!iter || dbus_message_iter_get_arg_type(&*iter) != DBUS_TYPE_ARRAY)
        return std::nullopt;
    QList<Ref> refs;
    DBusMessageIter items;
    dbus_message_iter_recurse(&*iter, &items);
    while (dbus_message_iter_get_arg_type(&items) != DBUS_TYPE_INVALID) {
        if (auto ref = referenceAt(items))
            refs.append(*ref);
        dbus_message_iter_next(&items);
    }
    return refs;
}

std::optional<QStringList> stringsAnswer(const Call& call)
{
    auto iter = firstValue(call, false);
    if (!iter || dbus_message_iter_get_arg_type(&*iter) != DBUS_TYPE_ARRAY)
        return std::nullopt;
    QStringList strings;
    DBusMessageIter items;
    dbus_message_iter_recurse(&*iter, &items);
    while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRING) {
        strings.append(stringAt(items));
        dbus_message_iter_next(&items);
    }
    return strings;
}

// The state bits of a GetState reply (two 32-bit words, low first).
std::optional<qint64> statesAnswer(const Call& call)
{
    auto iter = firstValue(call, false);
    if (!iter || dbus_message_iter_get_arg_type(&*iter) != DBUS_TYPE_ARRAY)
        return std::nullopt;
    qint64 bits = 0;
    int word = 0;
    DBusMessageIter items;
    dbus_message_iter_recurse(&*iter, &items);
    while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_UINT32) {
        dbus_uint32_t value = 0;
        dbus_message_iter_get_basic(&items, &value);
        if (word < 2)
            bits |= static_cast<qint64>(value) << (32 * word);
        ++word;
        dbus_message_iter_next(&items);
    }
    return bits;
}

std::optional<QRect> rectAnswer(const Call& call)
{
    auto iter = firstValue(call, false);
    if (!iter || dbus_message_iter_get_arg_type(&*iter) != DBUS_TYPE_STRUCT)
        return std::nullopt;
    int values[4] = {0, 0, 0, 0};
    DBusMessageIter fields;
    dbus_message_iter_recurse(&*iter, &fields);
    for (int& value : values) {
        if (dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_INT32)
            return std::nullopt;
        dbus_int32_t field = 0;
        dbus_message_iter_get_basic(&fields, &field);
        value = field;
        dbus_message_iter_next(&fields);
    }
    if (values[2] < 0 || values[3] < 0)
        return std::nullopt;
    return QRect(values[0], values[1], values[2], values[3]);
}

// --- one read batch -----------------------------------------------------------------------------

enum class Attribute : char { role = 'r', name = 'n', description = 'd', children = 'c', states = 's', extents = 'e',
                              interfaces = 'i', parent = 'p' };

Call issue(const Ref& ref, Attribute attribute)
{
    Bus& bus = Bus::instance();
    switch (attribute) {
    case Attribute::role:
        return bus.call(ref, kAccessibleInterface, "GetRole");
    case Attribute::name:
        return bus.property(ref, kAccessibleInterface, "Name");
    case Attribute::description:
        return bus.property(ref, kAccessibleInterface, "Description");
    case Attribute::children:
        return bus.call(ref, kAccessibleInterface, "GetChildren");
    case Attribute::states:
        return bus.call(ref, kAccessibleInterface, "GetState");
    case Attribute::extents:
        return bus.call(ref, kComponentInterface, "GetExtents", [](DBusMessage* message) {
            const dbus_uint32_t screen = ATSPI_COORD_TYPE_SCREEN;
            dbus_message_append_args(message, DBUS_TYPE_UINT32, &screen, DBUS_TYPE_INVALID);
        });
    case Attribute::interfaces:
        return bus.call(ref, kAccessibleInterface, "GetInterfaces");
    case Attribute::parent:
        return bus.property(ref, kAccessibleInterface, "Parent");
    }
    return {};
}

// Answers shared within one read batch (LinuxAccessibility::beginReadBatch): a snapshot asks for
// the same elements' roles, states and children in several passes. Only the thread that opened the
// batch sees it; it is dropped when the batch ends, so every read outside a batch asks again.
//
// Roles, names and children may also come from earlier batches (Bus::kept) while this process
// listens to the tree's events. The first such attribute asked of an application in a batch is
// asked for afresh; the others wait for that answer first, so that every event the application
// sent before it has been read, and then take a kept answer when one stands.
struct Memo {
    QHash<QString, Call> calls;  // by object key and attribute
    QHash<qint64, std::optional<Ref>> applications;
    bool keeping = false;
    QHash<QString, Call> firstCalls;  // by application: the batch's first fresh call to it
    struct Fresh {
        QString key;
        QString service;
        Call call;
    };
    QList<Fresh> fresh;  // fresh calls whose answers may be kept
};

thread_local Memo* currentMemo = nullptr;

QString memoKey(const Ref& ref, Attribute attribute) { return ref.key() + QLatin1Char(char(attribute)); }

// What toolkits announce a change of with an event. Objects of the registry itself (the desktop)
// are always asked for: its well-known name is not the sender of its events.
bool keepable(const Ref& ref, Attribute attribute)
{
    return (attribute == Attribute::role || attribute == Attribute::name || attribute == Attribute::children)
           && ref.service.startsWith(QLatin1Char(':'));
}

// The call for one attribute: the batch's, asked for now if nobody did yet.
Call request(const Ref& ref, Attribute attribute)
{
    if (!currentMemo)
        return issue(ref, attribute);
    const QString key = memoKey(ref, attribute);
    auto it = currentMemo->calls.find(key);
    if (it != currentMemo->calls.end())
        return *it;
    if (!currentMemo->keeping || !keepable(ref, attribute))
        return *currentMemo->calls.insert(key, issue(ref, attribute));
    Call call;
    const auto first = currentMemo->firstCalls.constFind(ref.service);
    if (first == currentMemo->firstCalls.constEnd()) {
        call = issue(ref, attribute);
        currentMemo->firstCalls.insert(ref.service, call);
    } else {
        first->reply();
        if (auto kept = Bus::instance().kept(key, ref.service))
            return *currentMemo->calls.insert(key, *kept);
        call = issue(ref, attribute);
    }
    currentMemo->fresh.append({key, ref.service, call});
    return *currentMemo->calls.insert(key, call);
}

// The elements listed together as one element's children: a walk that reaches one of them reaches
// the next ones soon.
struct Siblings {
    Ref parent;
    QList<Ref> refs;
};

// Asks for `attributes` of `count` siblings from `index` on, without waiting (inside a batch only).
void readAhead(const std::shared_ptr<const Siblings>& siblings, qsizetype index,
               std::initializer_list<Attribute> attributes, qsizetype count = kReadAhead)
{
    if (!currentMemo || !siblings)
        return;
    for (qsizetype i = index; i < siblings->refs.size() && i < index + count; ++i) {
        const Ref& ref = siblings->refs[i];
        for (Attribute attribute : attributes) {
            if (attribute != Attribute::interfaces || !Bus::instance().knownInterfaces(ref.key()))
                request(ref, attribute);
        }
    }
}

QStringList interfacesOf(const Ref& ref)
{
    const QString key = ref.key();
    if (auto known = Bus::instance().knownInterfaces(key))
        return *known;
    const auto interfaces = stringsAnswer(request(ref, Attribute::interfaces));
    if (!interfaces)
        return {};
    Bus::instance().rememberInterfaces(key, *interfaces);
    return *interfaces;
}

std::optional<qint64> statesOf(const Ref& ref)
{
    return statesAnswer(request(ref, Attribute::states));
}

bool hasState(const Ref& ref, AtspiStateType state)
{
    const auto bits = statesOf(ref);
    return bits && (*bits & (qint64(1) << state)) != 0;
}

std::optional<AtspiRole> roleOf(const Ref& ref)
{
    const auto value = integerAnswer(request(ref, Attribute::role));
    if (!value)
        return std::nullopt;
    return static_cast<AtspiRole>(*value);
}

QString nameOf(const Ref& ref)
{
    return stringAnswer(request(ref, Attribute::name), true).value_or(QString());
}

QList<Ref> childrenOf(const Ref& ref)
{
    const auto listed = referencesAnswer(request(ref, Attribute::children));
    QList<Ref> children;
    if (!listed)
        return children;
    for (const Ref& child : *listed) {
        if (children.size() >= kMaxChildren)
            break;
        if (!child.service.isEmpty() && child.path != kNullPath)
            children.append(child);
    }
    return children;
}

std::shared_ptr<const Siblings> siblingsOf(const Ref& parent)
{
    auto siblings = std::make_shared<Siblings>();
    siblings->parent = parent;
    siblings->refs = childrenOf(parent);
    return siblings;
}

// An application is the object at the root path of its connection (the registry's root, the
// desktop, has no application parent and never reaches the role check).
bool isApplicationRoot(const Ref& ref) { return ref.path == kRootPath; }

std::optional<Ref> parentOf(const Ref& ref)
{
    auto iter = firstValue(request(ref, Attribute::parent), true);
    return iter ? referenceAt(*iter) : std::nullopt;
}

std::optional<QString> documentUrl(const Ref& ref)
{
    if (!interfacesOf(ref).contains(QLatin1String(kDocumentInterface)))
        return std::nullopt;
    for (const char* key : {"DocURL", "URI", "URL"}) {
        const auto value = stringAnswer(Bus::instance().call(ref, kDocumentInterface, "GetAttributeValue", [&](DBusMessage* message) {
            dbus_message_append_args(message, DBUS_TYPE_STRING, &key, DBUS_TYPE_INVALID);
        }));
        if (value && !value->isEmpty())
            return value;
    }
    return std::nullopt;
}

// Breadth-first search below `root` (itself included) for the first node that `match` accepts.
// `matchAttribute` (what match reads) and the children are asked for a row of siblings at a time.
template <class Match>
std::optional<Ref> findBelow(const Ref& root, int maxDepth, int maxNodes, Attribute matchAttribute, Match match)
{
    struct Item {
        Ref ref;
        std::shared_ptr<const Siblings> siblings;
        qsizetype index;
        int depth;
    };
    std::deque<Item> queue{{root, nullptr, 0, 0}};
    int visited = 0;
    while (!queue.empty() && visited < maxNodes) {
        const Item item = std::move(queue.front());
        queue.pop_front();
        ++visited;
        // A search may end at any node: ask a few siblings ahead, not a whole row.
        if (item.siblings && item.index % kSearchReadAhead == 0) {
            if (item.depth < maxDepth)
                readAhead(item.siblings, item.index, {matchAttribute, Attribute::children}, kSearchReadAhead);
            else
                readAhead(item.siblings, item.index, {matchAttribute}, kSearchReadAhead);
        }
        if (match(item.ref))
            return item.ref;
        if (item.depth >= maxDepth)
            continue;
        const auto children = siblingsOf(item.ref);
        for (qsizetype i = 0; i < children->refs.size(); ++i)
            queue.push_back({children->refs[i], children, i, item.depth + 1});
    }
    return std::nullopt;
}

class DBusElement final : public AccessibleElement {
public:
    DBusElement(Ref ref, std::shared_ptr<const Siblings> siblings, qsizetype index)
        : ref_(std::move(ref))
        , siblings_(std::move(siblings))
        , index_(index)
    {
    }

    QString role() override
    {
        readAheadAt({Attribute::role, Attribute::name});
        const std::optional<AtspiRole> role = roleOf(ref_);
        if (!role)
            return {};
        return atspiAxRole(
            *role, [this](int state) { return hasState(ref_, static_cast<AtspiStateType>(state)); },
            [this] {
                if (siblings_)
                    return isApplicationRoot(siblings_->parent);
                const auto parent = parentOf(ref_);
                return parent && isApplicationRoot(*parent);
            });
    }

    QString title() override
    {
        readAheadAt({Attribute::role, Attribute::name});
        return nameOf(ref_);
    }

    QString description() override
    {
        return stringAnswer(request(ref_, Attribute::description), true).value_or(QString());
    }

    // The text of elements with the Text interface; never the text of a password field. Numbers
    // (the Value interface) are not text and give nothing.
    std::optional<QString> value() override
    {
        const std::optional<AtspiRole> role = roleOf(ref_);
        if (!role || *role == ATSPI_ROLE_PASSWORD_TEXT || !interfacesOf(ref_).contains(QLatin1String(kTextInterface)))
            return std::nullopt;
        Bus& bus = Bus::instance();
        const auto count = integerAnswer(bus.property(ref_, kTextInterface, "CharacterCount"), true);
        if (!count)
            return std::nullopt;
        const dbus_int32_t start = 0;
        const dbus_int32_t end = static_cast<dbus_int32_t>(std::min<qint64>(*count, kMaxValueCharacters));
        return stringAnswer(bus.call(ref_, kTextInterface, "GetText", [&](DBusMessage* message) {
            dbus_message_append_args(message, DBUS_TYPE_INT32, &start, DBUS_TYPE_INT32, &end, DBUS_TYPE_INVALID);
        }));
    }

    std::optional<QPoint> position() override
    {
        const auto rect = extentsOf();
        return rect ? std::optional<QPoint>(rect->topLeft()) : std::nullopt;
    }

    std::optional<QSize> size() override
    {
        const auto rect = extentsOf();
        return rect ? std::optional<QSize>(rect->size()) : std::nullopt;
    }

    Frame frame() override
    {
        const auto rect = extentsOf();
        if (!rect)
            return {};
        return {rect->topLeft(), rect->size()};
    }

    bool isFocused() override { return hasState(ref_, ATSPI_STATE_FOCUSED); }

    qint64 processId() override
    {
        Bus& bus = Bus::instance();
        if (const auto known = bus.knownProcess(ref_.service))
            return *known;
        const auto pid = integerAnswer(bus.processOf(ref_.service));
        if (!pid)
            return 0;
        bus.rememberProcess(ref_.service, *pid);
        return *pid;
    }

    QString identity() override { return ref_.key(); }

    QList<AccessibleElementPtr> children() override
    {
        readAheadAt({Attribute::children});
        const auto children = siblingsOf(ref_);
        QList<AccessibleElementPtr> result;
        result.reserve(children->refs.size());
        for (qsizetype i = 0; i < children->refs.size(); ++i)
            result.append(std::make_shared<DBusElement>(children->refs[i], children, i));
        return result;
    }

    // The element's own document, else the first document a few levels below it (a window holds
    // its document view some levels down).
    std::optional<QString> document() override
    {
        std::optional<QString> url;
        findBelow(ref_, 4, 60, Attribute::interfaces, [&](const Ref& node) {
            url = documentUrl(node);
            return url.has_value();
        });
        return url;
    }

    bool press() override
    {
        if (!interfacesOf(ref_).contains(QLatin1String(kActionInterface)))
            return false;
        Bus& bus = Bus::instance();
        const auto count = integerAnswer(bus.property(ref_, kActionInterface, "NActions"), true);
        if (!count || *count <= 0)
            return false;
        const auto withIndex = [](dbus_int32_t index) {
            return [index](DBusMessage* message) {
                dbus_message_append_args(message, DBUS_TYPE_INT32, &index, DBUS_TYPE_INVALID);
            };
        };
        dbus_int32_t chosen = 0;
        for (dbus_int32_t i = 0; i < *count; ++i) {
            const QString name = stringAnswer(bus.call(ref_, kActionInterface, "GetName", withIndex(i))).value_or(QString()).toLower();
            if (name == QLatin1String("press") || name == QLatin1String("click") || name == QLatin1String("activate")) {
                chosen = i;
                break;
            }
        }
        return boolAnswer(bus.call(ref_, kActionInterface, "DoAction", withIndex(chosen))).value_or(false);
    }

    bool setValue(const QString& value) override
    {
        if (!interfacesOf(ref_).contains(QLatin1String(kEditableTextInterface)))
            return false;
        const QByteArray utf8 = value.toUtf8();
        const char* text = utf8.constData();
        return boolAnswer(Bus::instance().call(ref_, kEditableTextInterface, "SetTextContents", [&](DBusMessage* message) {
                   dbus_message_append_args(message, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
               }))
            .value_or(false);
    }

    bool focus() override
    {
        if (!interfacesOf(ref_).contains(QLatin1String(kComponentInterface)))
            return false;
        return boolAnswer(Bus::instance().call(ref_, kComponentInterface, "GrabFocus")).value_or(false);
    }

private:
    // A walk reaches siblings in order: the first of each row asks for the whole row.
    void readAheadAt(std::initializer_list<Attribute> attributes)
    {
        if (index_ % kReadAhead == 0)
            readAhead(siblings_, index_, attributes);
    }

    std::optional<QRect> extentsOf()
    {
        if (!interfacesOf(ref_).contains(QLatin1String(kComponentInterface)))
            return std::nullopt;
        return rectAnswer(request(ref_, Attribute::extents));
    }

    Ref ref_;
    std::shared_ptr<const Siblings> siblings_;  // null for an element not reached through its parent
    qsizetype index_ = 0;
};

AccessibleElementPtr wrap(const std::optional<Ref>& ref, std::shared_ptr<const Siblings> siblings = {},
                          qsizetype index = 0)
{
    if (!ref)
        return nullptr;
    return std::make_shared<DBusElement>(*ref, std::move(siblings), index);
}

// The application of a process: the desktop's child whose connection belongs to it. The processes
// of connections not seen before are asked for together.
std::optional<std::pair<Ref, std::pair<std::shared_ptr<const Siblings>, qsizetype>>> findApplication(qint64 pid)
{
    const auto applications = siblingsOf(kDesktop);
    Bus& bus = Bus::instance();
    QHash<QString, Call> asked;
    for (const Ref& app : applications->refs) {
        if (!bus.knownProcess(app.service) && !asked.contains(app.service))
            asked.insert(app.service, bus.processOf(app.service));
    }
    for (auto it = asked.begin(); it != asked.end(); ++it) {
        if (const auto pid = integerAnswer(it.value()))
            bus.rememberProcess(it.key(), *pid);
    }
    for (qsizetype i = 0; i < applications->refs.size(); ++i) {
        if (bus.knownProcess(applications->refs[i].service) == pid)
            return std::make_pair(applications->refs[i], std::make_pair(applications, i));
    }
    return std::nullopt;
}

AccessibleElementPtr applicationElement(qint64 pid)
{
    if (pid <= 0)
        return nullptr;
    const auto found = findApplication(pid);
    if (!found)
        return nullptr;
    return wrap(found->first, found->second.first, found->second.second);
}

std::optional<Ref> applicationRef(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    if (!currentMemo) {
        const auto found = findApplication(pid);
        return found ? std::optional<Ref>(found->first) : std::nullopt;
    }
    auto known = currentMemo->applications.find(pid);
    if (known == currentMemo->applications.end()) {
        const auto found = findApplication(pid);
        known = currentMemo->applications.insert(pid, found ? std::optional<Ref>(found->first) : std::nullopt);
    }
    return *known;
}

// The window of an application with the active state, with its siblings.
std::optional<std::pair<std::shared_ptr<const Siblings>, qsizetype>> activeWindowOf(const Ref& app)
{
    const auto windows = siblingsOf(app);
    readAhead(windows, 0, {Attribute::states});
    for (qsizetype i = 0; i < windows->refs.size(); ++i) {
        if (i > 0 && i % kReadAhead == 0)
            readAhead(windows, i, {Attribute::states});
        if (hasState(windows->refs[i], ATSPI_STATE_ACTIVE))
            return std::make_pair(windows, i);
    }
    return std::nullopt;
}

// One batch per thread at a time; a nested one shares the outer one's answers.
class DBusReadBatch final : public Accessibility::ReadBatch {
public:
    DBusReadBatch()
    {
        if (!currentMemo) {
            memo_.keeping = Bus::instance().ready() && Bus::instance().listen();
            currentMemo = &memo_;
            owner_ = true;
        }
    }
    ~DBusReadBatch() override
    {
        if (!owner_)
            return;
        currentMemo = nullptr;
        // Answers read in this batch serve the next ones while their applications stay at rest;
        // those never waited for are not kept, nor a list of children that has members.
        for (const Memo::Fresh& fresh : memo_.fresh) {
            if (!fresh.call.freshReply())
                continue;
            if (fresh.key.endsWith(QLatin1Char(char(Attribute::children)))) {
                const auto listed = referencesAnswer(fresh.call);
                if (!listed || !listed->isEmpty())
                    continue;
            }
            Bus::instance().keep(fresh.key, fresh.service, fresh.call);
        }
    }

private:
    Memo memo_;
    bool owner_ = false;
};

} // namespace

QString atspiAxRole(int atspiRole, const std::function<bool(int state)>& hasState,
                    const std::function<bool()>& childOfApplication)
{
    const auto role = static_cast<AtspiRole>(atspiRole);
    if ((role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_ENTRY) && hasState(ATSPI_STATE_MULTI_LINE))
        return QStringLiteral("AXTextArea");
    if (role == ATSPI_ROLE_COMBO_BOX && !hasState(ATSPI_STATE_EDITABLE))
        return QStringLiteral("AXPopUpButton");
    for (const auto& [listed, name] : kRoleTable) {
        if (listed == role)
            return QString::fromLatin1(name);
    }
    // A toolkit may expose a plain top-level widget as a container; the application's direct
    // children are its windows all the same.
    return childOfApplication() ? QStringLiteral("AXWindow") : QStringLiteral("AXGroup");
}

LinuxAccessibility::LinuxAccessibility() = default;
LinuxAccessibility::~LinuxAccessibility() = default;

bool LinuxAccessibility::isTrusted()
{
    if (!Bus::instance().ready())
        return false;
    return referencesAnswer(issue(kDesktop, Attribute::children)).has_value();
}

bool LinuxAccessibility::requestTrust()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        QDBusMessage set = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
        set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
            << QVariant::fromValue(QDBusVariant(true));
        QDBusConnection::sessionBus().call(set, QDBus::Block, 2000);
    }
    return isTrusted();
}

AccessibleElementPtr LinuxAccessibility::application(qint64 pid)
{
    if (!Bus::instance().ready())
        return nullptr;
    if (!currentMemo)
        return applicationElement(pid);
    return wrap(applicationRef(pid));
}

AccessibleElementPtr LinuxAccessibility::focusedWindow(qint64 pid)
{
    if (!Bus::instance().ready())
        return nullptr;
    const auto app = applicationRef(pid);
    if (!app)
        return nullptr;
    const auto window = activeWindowOf(*app);
    if (!window)
        return nullptr;
    return wrap(window->first->refs[window->second], window->first, window->second);
}

AccessibleElementPtr LinuxAccessibility::focusedElement(qint64 pid)
{
    if (!Bus::instance().ready())
        return nullptr;
    const auto app = applicationRef(pid);
    if (!app)
        return nullptr;
    const auto window = activeWindowOf(*app);
    if (!window)
        return nullptr;
    // AT-SPI has no "focused element" query without listening to events: look for the focused
    // state in a bounded walk of the active window.
    return wrap(findBelow(window->first->refs[window->second], 12, 400, Attribute::states,
                          [](const Ref& node) { return hasState(node, ATSPI_STATE_FOCUSED); }));
}

std::unique_ptr<Accessibility::ReadBatch> LinuxAccessibility::beginReadBatch()
{
    return std::make_unique<DBusReadBatch>();
}

LinuxAccessibility::Traffic LinuxAccessibility::traffic()
{
    return {calls.load(), waits.load()};
}

void LinuxAccessibility::setCallTimeout(std::chrono::milliseconds timeout)
{
    Bus::instance().setTimeout(timeout);
}

} // namespace vesk
