#include "platform/linux/linux_window_system.h"

#include "core/config/l10n.h"
#include "platform/linux/desktop_app_aliases.h"
#include "platform/linux/desktop_entries.h"
#include "platform/linux/xcb_support.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSocketNotifier>

#include <cstring>
#include <vector>

namespace vesk {

using x11::XcbPtr;

namespace {

QString processName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

QString executablePath(qint64 pid)
{
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
}

std::shared_ptr<DesktopEntries> orDefault(std::shared_ptr<DesktopEntries> entries)
{
    return entries ? std::move(entries) : std::make_shared<DesktopEntries>();
}

} // namespace

ApplicationInfo describeApplication(DesktopEntries& entries, qint64 pid, const QString& wmInstance,
                                    const QString& wmClass)
{
    ApplicationInfo app;
    app.pid = pid;
    if (pid > 0)
        app.executablePath = executablePath(pid);
    // Only a program the desktop's menus offer counts as an application the user runs.
    app.regular = false;
    if (auto entry = entries.forWindowClass(wmInstance, wmClass)) {
        app.name = entry->name;
        app.bundleIdentifier = entry->id;
        app.regular = !entry->noDisplay;
    }
    if (app.name.isEmpty() && pid > 0)
        app.name = processName(pid);
    if (app.name.isEmpty())
        app.name = !wmClass.isEmpty() ? wmClass : wmInstance;
    // A program without a desktop entry is still one application: its WM_CLASS names it the same
    // way in every window and every run, so the observation scope and the frames can refer to it.
    if (app.bundleIdentifier.isEmpty())
        app.bundleIdentifier = !wmClass.isEmpty() ? wmClass : wmInstance;
    // The title parser and the work-category rules know applications by the names of the other
    // desktop; report well-known ones under those names.
    for (const QString& key : {app.bundleIdentifier, wmClass, wmInstance}) {
        if (key.isEmpty())
            continue;
        if (auto alias = desktopAppAlias(key)) {
            app.name = alias->appName;
            app.bundleIdentifier = alias->bundleIdentifier;
            break;
        }
    }
    return app;
}

LinuxWindowSystem::LinuxWindowSystem(std::shared_ptr<DesktopEntries> entries)
    : entries_(orDefault(std::move(entries)))
{
}

LinuxWindowSystem::~LinuxWindowSystem() = default;

bool LinuxWindowSystem::ensureConnected()
{
    return x11::keepConnected(connection_, {}, {}, x11::TextConversion::xlib);
}

Availability LinuxWindowSystem::probe()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return Availability::no(x11::missingDisplayReason());
    std::lock_guard lock(mutex_);
    if (!ensureConnected())
        return Availability::no(x11::unopenedDisplayReason());
    if (!connection_->property(connection_->root(), connection_->atom("_NET_SUPPORTING_WM_CHECK"),
                               XCB_ATOM_WINDOW))
        return Availability::no(L10n::string(QStringLiteral("这个显示上没有运行 EWMH 窗口管理器。")));
    return Availability::yes();
}

quint64 LinuxWindowSystem::activeWindow()
{
    return connection_->cardinal(connection_->root(), connection_->atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW)
        .value_or(0);
}

std::optional<ApplicationInfo> LinuxWindowSystem::frontmostApplication()
{
    std::lock_guard lock(mutex_);
    if (!ensureConnected())
        return std::nullopt;
    const auto window = static_cast<xcb_window_t>(activeWindow());
    if (window == XCB_NONE)
        return std::nullopt;
    const qint64 pid = connection_->windowPid(window);
    const auto [instance, cls] = connection_->windowClass(window);
    if (pid <= 0 && instance.isEmpty() && cls.isEmpty())
        return std::nullopt;
    return describeApplication(*entries_, pid, instance, cls);
}

std::optional<QString> LinuxWindowSystem::activeWindowTitle()
{
    std::lock_guard lock(mutex_);
    if (!ensureConnected())
        return std::nullopt;
    const auto window = static_cast<xcb_window_t>(activeWindow());
    if (window == XCB_NONE)
        return std::nullopt;
    auto title = connection_->windowTitle(window);
    if (!title || title->isEmpty())
        return std::nullopt;
    return title;
}

std::optional<WindowInfo> LinuxWindowSystem::focusedWindow()
{
    std::lock_guard lock(mutex_);
    if (!ensureConnected())
        return std::nullopt;
    const auto active = static_cast<xcb_window_t>(activeWindow());
    if (active == XCB_NONE)
        return std::nullopt;
    xcb_connection_t* c = connection_->get();
    const auto focus = x11::reply(c, xcb_get_input_focus(c), xcb_get_input_focus_reply);
    if (!focus)
        return std::nullopt;
    // Keys go to the focus window: the active window itself, or a window inside it. (None, the
    // pointer root, or the frame around the window take the keys elsewhere.)
    xcb_window_t window = focus->focus;
    for (int depth = 0; window != active && window != XCB_NONE && window != connection_->root() && depth < 64; ++depth) {
        const auto tree = x11::reply(c, xcb_query_tree(c, window), xcb_query_tree_reply);
        if (!tree)
            return std::nullopt;
        window = tree->parent;
    }
    if (window != active)
        return std::nullopt;
    const QList<WindowInfo> described = describeWindows({active});
    if (described.isEmpty())
        return std::nullopt;
    return described.front();
}

namespace {

std::vector<uint32_t> words(const std::optional<QByteArray>& bytes)
{
    std::vector<uint32_t> values;
    if (!bytes || bytes->size() < qsizetype(sizeof(uint32_t)))
        return values;
    values.resize(static_cast<size_t>(bytes->size()) / sizeof(uint32_t));
    std::memcpy(values.data(), bytes->constData(), values.size() * sizeof(uint32_t));
    return values;
}

} // namespace

QList<WindowInfo> LinuxWindowSystem::windows()
{
    std::lock_guard lock(mutex_);
    if (!ensureConnected())
        return {};
    return describeWindows(clientWindows());
}

std::vector<xcb_window_t> LinuxWindowSystem::clientWindows()
{
    std::vector<uint32_t> stacking =
        connection_->cardinals(connection_->root(), connection_->atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
    // The stacking list runs bottom to top.
    return {stacking.rbegin(), stacking.rend()};
}

QList<WindowInfo> LinuxWindowSystem::describeWindows(const std::vector<xcb_window_t>& ids, int ownerDepth)
{
    QList<WindowInfo> result;
    xcb_connection_t* c = connection_->get();
    const xcb_atom_t pidAtom = connection_->atom("_NET_WM_PID");
    const xcb_atom_t netNameAtom = connection_->atom("_NET_WM_NAME");
    const xcb_atom_t stateAtom = connection_->atom("_NET_WM_STATE");
    const xcb_atom_t hiddenAtom = connection_->atom("_NET_WM_STATE_HIDDEN");
    const xcb_atom_t leaderAtom = connection_->atom("WM_CLIENT_LEADER");
    const xcb_atom_t typeAtom = connection_->atom("_NET_WM_WINDOW_TYPE");
    // The types of window that show for another window of their application, whose controls act
    // on what that application holds.
    const QSet<xcb_atom_t> attachedTypes{connection_->atom("_NET_WM_WINDOW_TYPE_TOOLTIP"),
                                         connection_->atom("_NET_WM_WINDOW_TYPE_POPUP_MENU"),
                                         connection_->atom("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"),
                                         connection_->atom("_NET_WM_WINDOW_TYPE_MENU"),
                                         connection_->atom("_NET_WM_WINDOW_TYPE_COMBO")};

    // Every request for every window first, then the replies: one round trip for the whole list.
    struct Pending {
        xcb_window_t window;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_property_cookie_t pid, netName, name, state, wmClass, transientFor, leader, type;
    };
    std::vector<Pending> pending;
    pending.reserve(ids.size());
    for (const xcb_window_t w : ids) {
        pending.push_back({w, xcb_get_geometry(c, w), xcb_translate_coordinates(c, w, connection_->root(), 0, 0),
                           xcb_get_window_attributes(c, w), xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1),
                           xcb_get_property(c, 0, w, netNameAtom, XCB_ATOM_ANY, 0, 1024),
                           xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 1024),
                           xcb_get_property(c, 0, w, stateAtom, XCB_ATOM_ATOM, 0, 64),
                           xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
                           xcb_get_property(c, 0, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1),
                           xcb_get_property(c, 0, w, leaderAtom, XCB_ATOM_WINDOW, 0, 1),
                           xcb_get_property(c, 0, w, typeAtom, XCB_ATOM_ATOM, 0, 16)});
    }

    QHash<qint64, ApplicationInfo> applicationsByPid;
    for (const Pending& p : pending) {
        const auto geometry = x11::reply(c, p.geometry, xcb_get_geometry_reply);
        const auto origin = x11::reply(c, p.origin, xcb_translate_coordinates_reply);
        const auto attributes = x11::reply(c, p.attributes, xcb_get_window_attributes_reply);
        const auto pidBytes = x11::propertyValue(c, p.pid);
        const auto netName = connection_->textProperty(p.netName);
        const auto name = connection_->textProperty(p.name);
        const auto states = words(x11::propertyValue(c, p.state));
        const auto wmClass = x11::propertyValue(c, p.wmClass);
        const auto transientFor = words(x11::propertyValue(c, p.transientFor));
        const auto leader = words(x11::propertyValue(c, p.leader));
        const auto types = words(x11::propertyValue(c, p.type));
        if (!geometry || !origin || !attributes)
            continue;  // the window went away meanwhile

        WindowInfo info;
        info.windowId = p.window;
        const auto pidWords = words(pidBytes);
        info.pid = pidWords.empty() ? 0 : pidWords.front();
        info.title = netName ? *netName : name.value_or(QString());
        info.frame = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        bool hidden = false;
        for (uint32_t state : states)
            hidden = hidden || state == hiddenAtom;
        info.onScreen = attributes->map_state == XCB_MAP_STATE_VIEWABLE && !hidden;
        const xcb_window_t owner = transientFor.empty() ? XCB_NONE : transientFor.front();
        info.attached = attributes->override_redirect || (owner != XCB_NONE && owner != p.window);
        for (uint32_t type : types)
            info.attached = info.attached || attachedTypes.contains(type);
        // A toolkit may name no process on its pop-ups (GTK's menus and tool tips carry only the
        // window they are transient for): they are the application of the window they belong to.
        if (info.pid <= 0 && ownerDepth < 2) {
            if (const std::optional<WindowInfo> of = ownerOf(p.window, owner, leader.empty() ? XCB_NONE : leader.front(), ownerDepth)) {
                info.pid = of->pid;
                info.applicationName = of->applicationName;
                info.bundleIdentifier = of->bundleIdentifier;
                result.append(info);
                continue;
            }
        }
        auto known = applicationsByPid.constFind(info.pid);
        ApplicationInfo application;
        if (info.pid > 0 && known != applicationsByPid.constEnd()) {
            application = *known;
        } else {
            const QList<QByteArray> parts = wmClass ? wmClass->split('\0') : QList<QByteArray>();
            application = describeApplication(*entries_, info.pid, QString::fromLocal8Bit(parts.value(0)),
                                              QString::fromLocal8Bit(parts.value(1)));
            if (info.pid > 0)
                applicationsByPid.insert(info.pid, application);
        }
        info.applicationName = application.name;
        info.bundleIdentifier = application.bundleIdentifier;
        result.append(info);
    }
    return result;
}

std::optional<WindowInfo> LinuxWindowSystem::ownerOf(xcb_window_t window, xcb_window_t transientFor, xcb_window_t leader,
                                                     int ownerDepth)
{
    for (const xcb_window_t candidate : {transientFor, leader}) {
        if (candidate == XCB_NONE || candidate == window)
            continue;
        const QList<WindowInfo> described = describeWindows({candidate}, ownerDepth + 1);
        if (!described.isEmpty() && described.front().pid > 0)
            return described.front();
    }
    if (leader == XCB_NONE)
        return std::nullopt;
    // A leader that names no process either (Qt's): a managed window of the same leader does.
    xcb_connection_t* c = connection_->get();
    const xcb_atom_t leaderAtom = connection_->atom("WM_CLIENT_LEADER");
    const std::vector<xcb_window_t> clients = clientWindows();
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(clients.size());
    for (const xcb_window_t client : clients)
        cookies.push_back(xcb_get_property(c, 0, client, leaderAtom, XCB_ATOM_WINDOW, 0, 1));
    std::optional<xcb_window_t> sharing;
    // Every reply is read, so that none is left behind on the connection.
    for (size_t i = 0; i < clients.size(); ++i) {
        const std::vector<uint32_t> of = words(x11::propertyValue(c, cookies[i]));
        if (!sharing && clients[i] != window && !of.empty() && of.front() == leader)
            sharing = clients[i];
    }
    if (!sharing)
        return std::nullopt;
    const QList<WindowInfo> described = describeWindows({*sharing}, ownerDepth + 1);
    if (!described.isEmpty() && described.front().pid > 0)
        return described.front();
    return std::nullopt;
}

std::vector<xcb_window_t> LinuxWindowSystem::unmanagedWindows()
{
    // Pop-ups, menus and tool tips are override-redirect children of the root: the window manager
    // never sees them, so they are in no client list.
    xcb_connection_t* c = connection_->get();
    const auto tree = x11::reply(c, xcb_query_tree(c, connection_->root()), xcb_query_tree_reply);
    if (!tree)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    cookies.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        cookies.push_back(xcb_get_window_attributes(c, children[i]));
    std::vector<xcb_window_t> result;
    // The tree lists children bottom to top.
    for (int i = 0; i < count; ++i) {
        const auto attributes = x11::reply(c, cookies[static_cast<size_t>(i)], xcb_get_window_attributes_reply);
        if (attributes && attributes->override_redirect && attributes->map_state == XCB_MAP_STATE_VIEWABLE
            && attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT)
            result.insert(result.begin(), children[i]);
    }
    return result;
}

QHash<xcb_window_t, xcb_window_t> LinuxWindowSystem::clientsByTopLevel()
{
    xcb_connection_t* c = connection_->get();
    const xcb_window_t root = connection_->root();
    QHash<xcb_window_t, xcb_window_t> clients;
    // Each client climbs to the root one parent at a time, all clients at once: one round trip for
    // each level of nesting (one or two under the usual window managers).
    std::vector<std::pair<xcb_window_t, xcb_window_t>> climbing;  // client, the window reached
    for (const xcb_window_t client : clientWindows())
        climbing.emplace_back(client, client);
    for (int depth = 0; depth < 16 && !climbing.empty(); ++depth) {
        std::vector<xcb_query_tree_cookie_t> cookies;
        cookies.reserve(climbing.size());
        for (const auto& [client, reached] : climbing)
            cookies.push_back(xcb_query_tree(c, reached));
        std::vector<std::pair<xcb_window_t, xcb_window_t>> higher;
        for (size_t i = 0; i < climbing.size(); ++i) {
            const auto tree = x11::reply(c, cookies[i], xcb_query_tree_reply);
            if (!tree)
                continue;  // gone meanwhile
            if (tree->parent == root)
                clients.insert(climbing[i].second, climbing[i].first);
            else if (tree->parent != XCB_NONE)
                higher.emplace_back(climbing[i].first, tree->parent);
        }
        climbing = std::move(higher);
    }
    return clients;
}

std::optional<WindowInfo> LinuxWindowSystem::windowAt(QPoint pixel)
{
    std::lock_guard lock(mutex_);
    if (!ensureConnected())
        return std::nullopt;
    xcb_connection_t* c = connection_->get();
    // A click lands in what the server shows at the pixel, which the window manager's list does not
    // tell: it holds no override-redirect window (pop-up menus, tool tips, notifications).
    const xcb_get_geometry_cookie_t rootGeometry = xcb_get_geometry(c, connection_->root());
    const auto tree = x11::reply(c, xcb_query_tree(c, connection_->root()), xcb_query_tree_reply);
    const auto root = x11::reply(c, rootGeometry, xcb_get_geometry_reply);
    // A window may reach past the screen's edge, where no click lands: one sent there lands at the
    // edge, on whatever lies there.
    if (!tree || !root || !QRect(0, 0, root->width, root->height).contains(pixel))
        return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    struct Pending {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
    };
    std::vector<Pending> pending;
    pending.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        pending.push_back({xcb_get_window_attributes(c, children[i]), xcb_get_geometry(c, children[i])});
    std::optional<xcb_window_t> found;
    // Every reply is read, so that none is left behind on the connection.
    for (int i = 0; i < count; ++i) {
        const auto attributes = x11::reply(c, pending[static_cast<size_t>(i)].attributes, xcb_get_window_attributes_reply);
        const auto geometry = x11::reply(c, pending[static_cast<size_t>(i)].geometry, xcb_get_geometry_reply);
        // An input-only window shows nothing of its own.
        if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE
            || attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
            continue;
        const int border = geometry->border_width;
        if (QRect(geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border).contains(pixel))
            found = children[i];  // the tree lists children bottom to top: the last one is on top
    }
    if (!found)
        return std::nullopt;
    const QList<WindowInfo> described = describeWindows({clientsByTopLevel().value(*found, *found)});
    if (described.isEmpty())
        return std::nullopt;
    return described.front();
}

std::optional<QRect> LinuxWindowSystem::screenArea()
{
    std::lock_guard lock(mutex_);
    if (!ensureConnected())
        return std::nullopt;
    xcb_connection_t* c = connection_->get();
    const auto root = x11::reply(c, xcb_get_geometry(c, connection_->root()), xcb_get_geometry_reply);
    if (!root)
        return std::nullopt;
    return QRect(0, 0, root->width, root->height);
}

std::optional<QString> LinuxWindowSystem::applicationName(const QString& bundleIdentifier)
{
    if (bundleIdentifier.isEmpty())
        return std::nullopt;
    // Named as a running one is (describeApplication): a well-known application by its alias,
    // whether the identifier is the alias or one of its desktop entries.
    if (const auto alias = desktopAppAlias(bundleIdentifier))
        return alias->appName;
    QSet<QString> aliasNames;
    for (const QString& id : desktopEntryIdsForAlias(bundleIdentifier))
        aliasNames.insert(desktopAppAlias(id)->appName);
    if (aliasNames.size() == 1)
        return *aliasNames.cbegin();
    // (An alias several applications share names none of them.)
    if (aliasNames.isEmpty()) {
        if (const auto entry = entries_->byId(bundleIdentifier); entry && !entry->name.isEmpty())
            return entry->name;
    }
    return std::nullopt;
}

QList<WindowInfo> LinuxWindowSystem::windowsOf(qint64 pid)
{
    std::lock_guard lock(mutex_);
    QList<WindowInfo> result;
    if (!ensureConnected())
        return result;
    std::vector<xcb_window_t> ids = clientWindows();
    const std::vector<xcb_window_t> unmanaged = unmanagedWindows();
    ids.insert(ids.end(), unmanaged.begin(), unmanaged.end());
    for (const WindowInfo& window : describeWindows(ids)) {
        if (window.pid == pid)
            result.append(window);
    }
    return result;
}

QList<ApplicationInfo> LinuxWindowSystem::applications()
{
    std::lock_guard lock(mutex_);
    QList<ApplicationInfo> result;
    if (!ensureConnected())
        return result;
    // The two facts an application needs of each window, asked for every window at once and then
    // read: one round trip for the whole list, not two per window.
    xcb_connection_t* c = connection_->get();
    const xcb_atom_t pidAtom = connection_->atom("_NET_WM_PID");
    struct Pending {
        xcb_get_property_cookie_t pid, wmClass;
    };
    std::vector<Pending> pending;
    for (const xcb_window_t w : clientWindows())
        pending.push_back({xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1),
                           xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256)});
    QSet<qint64> seen;
    for (const Pending& p : pending) {
        const std::vector<uint32_t> pidWords = words(x11::propertyValue(c, p.pid));
        const std::optional<QByteArray> wmClass = x11::propertyValue(c, p.wmClass);
        const qint64 pid = pidWords.empty() ? 0 : pidWords.front();
        if (pid <= 0 || seen.contains(pid))
            continue;
        seen.insert(pid);
        const QList<QByteArray> parts = wmClass ? wmClass->split('\0') : QList<QByteArray>();
        result.append(describeApplication(*entries_, pid, QString::fromLocal8Bit(parts.value(0)), QString::fromLocal8Bit(parts.value(1))));
    }
    return result;
}

quint64 LinuxWindowSystem::windowOfProcess(qint64 pid)
{
    // Only a window the window manager manages can be activated.
    for (const WindowInfo& window : windows()) {
        if (window.pid == pid)
            return window.windowId;
    }
    return 0;
}

bool LinuxWindowSystem::activateWindow(quint64 windowId)
{
    std::lock_guard lock(mutex_);
    if (!ensureConnected() || windowId == 0)
        return false;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(windowId);
    event.type = connection_->atom("_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 2;  // source: a pager, which window managers obey without focus-stealing rules
    event.data.data32[1] = XCB_CURRENT_TIME;
    return x11::succeeded(connection_->get(),
                          xcb_send_event_checked(connection_->get(), 0, connection_->root(),
                                                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                                 reinterpret_cast<const char*>(&event)));
}

// ---------------------------------------------------------------------------------------------

LinuxWindowEvents::LinuxWindowEvents(std::shared_ptr<DesktopEntries> entries, QObject* parent)
    : WindowEvents(parent)
    , entries_(orDefault(std::move(entries)))
{
}

LinuxWindowEvents::~LinuxWindowEvents()
{
    stop();
}

bool LinuxWindowEvents::start()
{
    if (notifier_)
        return true;
    auto conn = x11::Connection::open(x11::TextConversion::xlib);
    if (!conn)
        return false;
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    if (!x11::succeeded(conn->get(),
                        xcb_change_window_attributes_checked(conn->get(), conn->root(), XCB_CW_EVENT_MASK, &mask)))
        return false;
    connection_ = std::move(conn);
    activeWindow_ = 0;
    activeAppKey_.clear();
    activeTitle_.clear();
    hasTitle_ = false;
    followActiveWindow(false);
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_->get()), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &LinuxWindowEvents::readEvents);
    // Events may already sit in xcb's queue from the replies read above.
    readEvents();
    return true;
}

void LinuxWindowEvents::stop()
{
    if (notifier_) {
        // stop() may run inside the notifier's own signal: let the event loop delete it.
        notifier_->setEnabled(false);
        notifier_.release()->deleteLater();
    }
    connection_.reset();
    activeWindow_ = 0;
}

void LinuxWindowEvents::followActiveWindow(bool announce)
{
    auto window = static_cast<xcb_window_t>(
        connection_->cardinal(connection_->root(), connection_->atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW)
            .value_or(0));
    if (window == activeWindow_)
        return;
    xcb_connection_t* c = connection_->get();
    if (activeWindow_ != XCB_NONE) {
        const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        // Unchecked: the old window may be gone, and the error then lands in the event queue.
        xcb_change_window_attributes(c, activeWindow_, XCB_CW_EVENT_MASK, &none);
    }
    if (window != XCB_NONE) {
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // A window that is gone is no active window: the window manager may leave its id behind,
        // and the server gives the id out again, to a window whose activation must then be news.
        if (!x11::succeeded(c, xcb_change_window_attributes_checked(c, window, XCB_CW_EVENT_MASK, &mask)))
            window = XCB_NONE;
        if (window == activeWindow_)
            return;  // still none
    }
    activeWindow_ = window;
    xcb_flush(c);

    const qint64 pid = window != XCB_NONE ? connection_->windowPid(window) : 0;
    const auto title = window != XCB_NONE ? connection_->windowTitle(window) : std::nullopt;
    const auto [instance, cls] =
        window != XCB_NONE ? connection_->windowClass(window) : std::pair<QString, QString>();
    // Windows without _NET_WM_PID are told apart by their class.
    const QString appKey = QString::number(pid) + QLatin1Char('/') + cls;
    const bool appChanged = appKey != activeAppKey_;
    activeAppKey_ = appKey;
    activeTitle_ = title.value_or(QString());
    hasTitle_ = title.has_value();
    if (!announce)
        return;
    if (appChanged && window != XCB_NONE)
        emit frontmostApplicationChanged(describeApplication(*entries_, pid, instance, cls));
    // Another window became active: its title is news even when the text happens to be equal.
    if (connection_)
        emit activeWindowTitleChanged(activeTitle_);
}

void LinuxWindowEvents::readEvents()
{
    if (!connection_)
        return;
    const xcb_atom_t activeAtom = connection_->atom("_NET_ACTIVE_WINDOW");
    const xcb_atom_t netNameAtom = connection_->atom("_NET_WM_NAME");
    while (connection_) {
        XcbPtr<xcb_generic_event_t> event(xcb_poll_for_event(connection_->get()));
        if (!event)
            break;
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            continue;  // errors of unchecked requests on vanished windows, and anything else
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
        if (notify->window == connection_->root() && notify->atom == activeAtom) {
            followActiveWindow(true);
        } else if (notify->window == activeWindow_
                   && (notify->atom == netNameAtom || notify->atom == XCB_ATOM_WM_NAME)) {
            const auto title = connection_->windowTitle(activeWindow_);
            const QString text = title.value_or(QString());
            if (title.has_value() == hasTitle_ && text == activeTitle_)
                continue;  // both title properties changed to the same text
            activeTitle_ = text;
            hasTitle_ = title.has_value();
            emit activeWindowTitleChanged(text);
        }
    }
    if (connection_ && connection_->broken())
        stop();
}

} // namespace vesk
