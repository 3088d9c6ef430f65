#include "platform/linux/linux_accessibility.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QHash>
#include <QRect>

#include <atspi/atspi.h>

#include <deque>
#include <mutex>
#include <unordered_map>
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

// The one lock around libatspi, and its set-up.
class AtspiSession {
public:
    static AtspiSession& instance()
    {
        static AtspiSession session;
        return session;
    }

    std::mutex mutex;
    // Under `mutex`: the process behind each application's bus connection (see processOf).
    QHash<QByteArray, qint64> processByBusName;

    // Under `mutex`. Connects once; false when there is no accessibility bus.
    bool ready()
    {
        if (initialised_)
            return true;
        if (attempted_)
            return false;
        attempted_ = true;
        if (qEnvironmentVariableIsEmpty("AT_SPI_BUS_ADDRESS") && !busAnswers())
            return false;
        if (atspi_init() > 1)
            return false;
        // Off the default context: Qt's main thread may iterate that one while another thread
        // holds `mutex`. libatspi reads its replies itself while a call waits.
        context_ = g_main_context_new();
        atspi_set_main_context(context_);
        applyTimeout();
        initialised_ = true;
        return true;
    }

    void setTimeout(std::chrono::milliseconds timeout)
    {
        timeoutMs_ = static_cast<int>(std::max<qint64>(1, timeout.count()));
        if (initialised_)
            applyTimeout();
    }

private:
    AtspiSession() = default;

    void applyTimeout() { atspi_set_timeout(timeoutMs_, timeoutMs_); }

    static bool busAnswers()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            return false;
        const QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
            QStringLiteral("GetAddress"));
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().value(0).toString().isEmpty();
    }

    bool attempted_ = false;
    bool initialised_ = false;
    GMainContext* context_ = nullptr;
    int timeoutMs_ = 1000;
};

// Calls that report failure through a GError give an empty value; the error is dropped.
class ErrorSink {
public:
    ~ErrorSink() { clear(); }
    GError** out()
    {
        clear();
        return &error_;
    }
    bool failed() const { return error_ != nullptr; }

private:
    void clear()
    {
        if (error_)
            g_error_free(error_);
        error_ = nullptr;
    }
    GError* error_ = nullptr;
};

QString takeString(gchar* text)
{
    if (!text)
        return {};
    QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

template <class T>
struct Unref {
    void operator()(T* object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template <class T>
using GPtr = std::unique_ptr<T, Unref<T>>;

template <class T>
GPtr<T> addRef(T* object)
{
    return GPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

// Answers shared within one read batch (LinuxAccessibility::beginReadBatch): a snapshot asks for
// the same elements' roles, states and children in several passes, and each answer is a round trip
// to the application. Only the thread that opened the batch sees it, always under the session
// lock; it is dropped when the batch ends, so every read outside a batch asks the application.
struct ReadMemo {
    struct Entry {
        GPtr<AtspiAccessible> keepAlive;  // the key stays the same object while the batch lives
        std::optional<std::optional<AtspiRole>> role;
        std::optional<QString> axRole;
        std::optional<std::optional<gint64>> states;
        std::optional<QString> name;
        std::optional<std::vector<GPtr<AtspiAccessible>>> children;
        std::optional<std::optional<QRect>> extents;
    };
    std::unordered_map<AtspiAccessible*, Entry> entries;
    std::unordered_map<qint64, GPtr<AtspiAccessible>> applications;
};

thread_local ReadMemo* currentMemo = nullptr;

ReadMemo::Entry* memoFor(AtspiAccessible* accessible)
{
    if (!currentMemo || !accessible)
        return nullptr;
    auto [entry, inserted] = currentMemo->entries.try_emplace(accessible);
    if (inserted)
        entry->second.keepAlive = addRef(accessible);
    return &entry->second;
}

std::optional<AtspiRole> roleOf(AtspiAccessible* accessible)
{
    ReadMemo::Entry* memo = memoFor(accessible);
    if (memo && memo->role)
        return *memo->role;
    ErrorSink error;
    const AtspiRole role = atspi_accessible_get_role(accessible, error.out());
    const std::optional<AtspiRole> result = error.failed() ? std::nullopt : std::optional<AtspiRole>(role);
    if (memo)
        memo->role = result;
    return result;
}

// The state bits as of one GetState. (atspi_state_set_contains would ask the application again:
// with caching off it refreshes the set on every test.)
std::optional<gint64> stateBitsOf(AtspiAccessible* accessible)
{
    ReadMemo::Entry* memo = memoFor(accessible);
    if (memo && memo->states)
        return *memo->states;
    GPtr<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
    const std::optional<gint64> result = states ? std::optional<gint64>(states->states) : std::nullopt;
    if (memo)
        memo->states = result;
    return result;
}

bool hasState(AtspiAccessible* accessible, AtspiStateType state)
{
    const auto bits = stateBitsOf(accessible);
    return bits && (*bits & (gint64(1) << state)) != 0;
}

// The object at the root path of an application's connection: the application itself (the
// registry's root, the desktop, has no application parent and never reaches the role check).
bool isApplicationRoot(AtspiAccessible* accessible)
{
    const auto* object = reinterpret_cast<const AtspiObject*>(accessible);
    return object->path && qstrcmp(object->path, ATSPI_DBUS_PATH_ROOT) == 0;
}

QString readAxRole(AtspiAccessible* accessible)
{
    const std::optional<AtspiRole> read = roleOf(accessible);
    if (!read)
        return {};
    const AtspiRole role = *read;
    if ((role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_ENTRY) && hasState(accessible, ATSPI_STATE_MULTI_LINE))
        return QStringLiteral("AXTextArea");
    if (role == ATSPI_ROLE_COMBO_BOX && !hasState(accessible, ATSPI_STATE_EDITABLE))
        return QStringLiteral("AXPopUpButton");
    for (const auto& [atspiRole, name] : kRoleTable) {
        if (atspiRole == role)
            return QString::fromLatin1(name);
    }
    // A toolkit may expose a plain top-level widget as a container; the application's direct
    // children are its windows all the same. An application is the object at the root path of its
    // connection, so the parent's path tells without asking the parent for its role.
    ErrorSink error;
    GPtr<AtspiAccessible> parent(atspi_accessible_get_parent(accessible, error.out()));
    if (parent && !error.failed() && isApplicationRoot(parent.get()))
        return QStringLiteral("AXWindow");
    return QStringLiteral("AXGroup");
}

QString axRole(AtspiAccessible* accessible)
{
    ReadMemo::Entry* memo = memoFor(accessible);
    if (memo && memo->axRole)
        return *memo->axRole;
    QString role = readAxRole(accessible);
    if (memo)
        memo->axRole = role;
    return role;
}

QString nameOf(AtspiAccessible* accessible)
{
    ReadMemo::Entry* memo = memoFor(accessible);
    if (memo && memo->name)
        return *memo->name;
    ErrorSink error;
    QString name = takeString(atspi_accessible_get_name(accessible, error.out()));
    if (error.failed())
        name.clear();
    if (memo)
        memo->name = name;
    return name;
}

std::vector<GPtr<AtspiAccessible>> readChildren(AtspiAccessible* accessible)
{
    std::vector<GPtr<AtspiAccessible>> children;
    ErrorSink error;
    const gint count = atspi_accessible_get_child_count(accessible, error.out());
    if (error.failed())
        return children;
    for (gint i = 0; i < count && i < kMaxChildren; ++i) {
        GPtr<AtspiAccessible> child(atspi_accessible_get_child_at_index(accessible, i, error.out()));
        if (child && !error.failed())
            children.push_back(std::move(child));
    }
    return children;
}

std::vector<GPtr<AtspiAccessible>> childrenOf(AtspiAccessible* accessible)
{
    ReadMemo::Entry* memo = memoFor(accessible);
    if (!memo)
        return readChildren(accessible);
    if (!memo->children)
        memo->children = readChildren(accessible);
    std::vector<GPtr<AtspiAccessible>> children;
    children.reserve(memo->children->size());
    for (const auto& child : *memo->children)
        children.push_back(addRef(child.get()));
    return children;
}

std::optional<QRect> readExtents(AtspiAccessible* accessible)
{
    GPtr<AtspiComponent> component(atspi_accessible_get_component_iface(accessible));
    if (!component)
        return std::nullopt;
    ErrorSink error;
    AtspiRect* rect = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, error.out());
    if (!rect)
        return std::nullopt;
    const QRect result(rect->x, rect->y, rect->width, rect->height);
    g_free(rect);
    if (error.failed() || result.width() < 0 || result.height() < 0)
        return std::nullopt;
    return result;
}

std::optional<QRect> extentsOf(AtspiAccessible* accessible)
{
    ReadMemo::Entry* memo = memoFor(accessible);
    if (memo && memo->extents)
        return *memo->extents;
    const std::optional<QRect> result = readExtents(accessible);
    if (memo)
        memo->extents = result;
    return result;
}

// A document URL from the Document interface's attributes.
std::optional<QString> documentUrl(AtspiAccessible* accessible)
{
    GPtr<AtspiDocument> document(atspi_accessible_get_document_iface(accessible));
    if (!document)
        return std::nullopt;
    for (const char* key : {"DocURL", "URI", "URL"}) {
        ErrorSink error;
        QString value = takeString(
            atspi_document_get_document_attribute_value(document.get(), const_cast<gchar*>(key), error.out()));
        if (!error.failed() && !value.isEmpty())
            return value;
    }
    return std::nullopt;
}

// Breadth-first search below `root` (itself included) for the first node that `match` accepts.
template <class Match>
GPtr<AtspiAccessible> findBelow(AtspiAccessible* root, int maxDepth, int maxNodes, Match match)
{
    std::deque<std::pair<GPtr<AtspiAccessible>, int>> queue;
    queue.emplace_back(GPtr<AtspiAccessible>(static_cast<AtspiAccessible*>(g_object_ref(root))), 0);
    int visited = 0;
    while (!queue.empty() && visited < maxNodes) {
        auto [node, depth] = std::move(queue.front());
        queue.pop_front();
        ++visited;
        if (match(node.get()))
            return std::move(node);
        if (depth >= maxDepth)
            continue;
        for (auto& child : childrenOf(node.get()))
            queue.emplace_back(std::move(child), depth + 1);
    }
    return nullptr;
}

class AtspiElement final : public AccessibleElement {
public:
    explicit AtspiElement(GPtr<AtspiAccessible> accessible)
        : accessible_(std::move(accessible))
    {
    }
    ~AtspiElement() override
    {
        std::lock_guard lock(AtspiSession::instance().mutex);
        accessible_.reset();
    }

    QString role() override
    {
        std::lock_guard lock(AtspiSession::instance().mutex);
        return axRole(accessible_.get());
    }

    QString title() override
    {
        std::lock_guard lock(AtspiSession::instance().mutex);
        return nameOf(accessible_.get());
    }

    QString description() override
    {
        std::lock_guard lock(AtspiSession::instance().mutex);
        ErrorSink error;
        QString text = takeString(atspi_accessible_get_description(accessible_.get(), error.out()));
        return error.failed() ? QString() : text;
    }

    // The text of elements with the Text interface; never the text of a password field. Numbers
    // (the Value interface) are not text and give nothing.
    std::optional<QString> value() override
    {
        std::lock_guard lock(AtspiSession::instance().mutex);
        const std::optional<AtspiRole> role = roleOf(accessible_.get());
        if (!role || *role == ATSPI_ROLE_PASSWORD_TEXT)
            return std::nullopt;
        ErrorSink error;
        GPtr<AtspiText> text(atspi_accessible_get_text_iface(accessible_.get()));
        if (!text)
            return std::nullopt;
        const gint count = atspi_text_get_character_count(text.get(), error.out());
        if (error.failed())
            return std::nullopt;
        QString content =
            takeString(atspi_text_get_text(text.get(), 0, std::min(count, kMaxValueCharacters), error.out()));
        if (error.failed())
            return std::nullopt;
        return content;
    }

    std::optional<QPoint> position() override
    {
        auto rect = extents();
        if (!rect)
            return std::nullopt;
        return rect->topLeft();
    }

    std::optional<QSize> size() override
    {
        auto rect = extents();
        if (!rect)
            return std::nullopt;
        return rect->size();
    }

    Frame frame() override
    {
        const auto rect = extents();
        if (!rect)
            return {};
        return {rect->topLeft(), rect->size()};
    }

    bool isFocused() override
    {
        std::lock_guard lock(AtspiSession::instance().mutex);
        return hasState(accessible_.get(), ATSPI_STATE_FOCUSED);
    }

    QList<AccessibleElementPtr> children() override
    {
        std::lock_guard lock(AtspiSession::instance().mutex);
        QList<AccessibleElementPtr> result;
        for (auto& child : childrenOf(accessible_.get()))
            result.append(std::make_shared<AtspiElement>(std::move(child)));
        return result;
    }

    // The element's own document, else the first document a few levels below it (a window holds
    // its document view some levels down).
    std::optional<QString> document() override
    {
        std::lock_guard lock(AtspiSession::instance().mutex);
        std::optional<QString> url;
        findBelow(accessible_.get(), 4, 60, [&](AtspiAccessible* node) {
            url = documentUrl(node);
            return url.has_value();
        });
        return url;
    }

    bool press() override
    {
        std::lock_guard lock(AtspiSession::instance().mutex);
        GPtr<AtspiAction> action(atspi_accessible_get_action_iface(accessible_.get()));
        if (!action)
            return false;
        ErrorSink error;
        const gint count = atspi_action_get_n_actions(action.get(), error.out());
        if (error.failed() || count <= 0)
            return false;
        gint chosen = 0;
        for (gint i = 0; i < count; ++i) {
            const QString name = takeString(atspi_action_get_action_name(action.get(), i, error.out())).toLower();
            if (name == QLatin1String("press") || name == QLatin1String("click") || name == QLatin1String("activate")) {
                chosen = i;
                break;
            }
        }
        const bool done = atspi_action_do_action(action.get(), chosen, error.out());
        return done && !error.failed();
    }

    bool setValue(const QString& value) override
    {
        std::lock_guard lock(AtspiSession::instance().mutex);
        GPtr<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(accessible_.get()));
        if (!editable)
            return false;
        ErrorSink error;
        const bool done = atspi_editable_text_set_text_contents(editable.get(), value.toUtf8().constData(), error.out());
        return done && !error.failed();
    }

    bool focus() override
    {
        std::lock_guard lock(AtspiSession::instance().mutex);
        GPtr<AtspiComponent> component(atspi_accessible_get_component_iface(accessible_.get()));
        if (!component)
            return false;
        ErrorSink error;
        const bool done = atspi_component_grab_focus(component.get(), error.out());
        return done && !error.failed();
    }

private:
    std::optional<QRect> extents()
    {
        std::lock_guard lock(AtspiSession::instance().mutex);
        return extentsOf(accessible_.get());
    }

    GPtr<AtspiAccessible> accessible_;
};

// Under the session lock. The process behind an application's bus connection; a unique
// connection name is never given to another connection while the bus runs, so its process is asked
// for once (each ask is a round trip to the bus daemon).
qint64 processOf(AtspiAccessible* app)
{
    auto& known = AtspiSession::instance().processByBusName;
    const auto* object = reinterpret_cast<const AtspiObject*>(app);
    const QByteArray busName = object->app && object->app->bus_name ? QByteArray(object->app->bus_name) : QByteArray();
    if (!busName.isEmpty()) {
        const auto it = known.constFind(busName);
        if (it != known.constEnd())
            return *it;
    }
    ErrorSink error;
    const guint pid = atspi_accessible_get_process_id(app, error.out());
    if (error.failed())
        return -1;
    if (!busName.isEmpty()) {
        // Applications come and go; keep the table from growing with names no longer in use.
        if (known.size() > 256)
            known.clear();
        known.insert(busName, static_cast<qint64>(pid));
    }
    return static_cast<qint64>(pid);
}

// Under the session lock.
GPtr<AtspiAccessible> findApplication(qint64 pid)
{
    GPtr<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop)
        return nullptr;
    for (auto& app : childrenOf(desktop.get())) {
        if (processOf(app.get()) == pid) {
            // Read live values: a cached name, role, state or child list goes stale unless this
            // process follows the application's change events, which it does not. Only the list
            // of interfaces is kept: an object's interfaces are fixed for its lifetime, and
            // without it every value, extent and document read costs one more round trip.
            atspi_accessible_set_cache_mask(app.get(), ATSPI_CACHE_INTERFACES);
            return std::move(app);
        }
    }
    return nullptr;
}

// Under the session lock.
GPtr<AtspiAccessible> applicationOf(qint64 pid)
{
    if (pid <= 0)
        return nullptr;
    if (!currentMemo)
        return findApplication(pid);
    auto known = currentMemo->applications.find(pid);
    if (known == currentMemo->applications.end())
        known = currentMemo->applications.emplace(pid, findApplication(pid)).first;
    return addRef(known->second.get());
}

// One batch per thread at a time; a nested one shares the outer one's answers.
class AtspiReadBatch final : public Accessibility::ReadBatch {
public:
    AtspiReadBatch()
    {
        if (!currentMemo) {
            currentMemo = &memo_;
            owner_ = true;
        }
    }
    ~AtspiReadBatch() override
    {
        if (!owner_)
            return;
        std::lock_guard lock(AtspiSession::instance().mutex);
        currentMemo = nullptr;
        memo_.entries.clear();
        memo_.applications.clear();
    }

private:
    ReadMemo memo_;
    bool owner_ = false;
};

// Under the session lock: the window with the active state.
GPtr<AtspiAccessible> activeWindowOf(AtspiAccessible* app)
{
    for (auto& window : childrenOf(app)) {
        if (hasState(window.get(), ATSPI_STATE_ACTIVE))
            return std::move(window);
    }
    return nullptr;
}

AccessibleElementPtr wrap(GPtr<AtspiAccessible> accessible)
{
    if (!accessible)
        return nullptr;
    return std::make_shared<AtspiElement>(std::move(accessible));
}

} // namespace

LinuxAccessibility::LinuxAccessibility() = default;
LinuxAccessibility::~LinuxAccessibility() = default;

bool LinuxAccessibility::isTrusted()
{
    auto& session = AtspiSession::instance();
    std::lock_guard lock(session.mutex);
    if (!session.ready())
        return false;
    GPtr<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop)
        return false;
    ErrorSink error;
    atspi_accessible_get_child_count(desktop.get(), error.out());
    return !error.failed();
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
    auto& session = AtspiSession::instance();
    std::lock_guard lock(session.mutex);
    if (!session.ready())
        return nullptr;
    return wrap(applicationOf(pid));
}

AccessibleElementPtr LinuxAccessibility::focusedWindow(qint64 pid)
{
    auto& session = AtspiSession::instance();
    std::lock_guard lock(session.mutex);
    if (!session.ready())
        return nullptr;
    auto app = applicationOf(pid);
    return app ? wrap(activeWindowOf(app.get())) : nullptr;
}

AccessibleElementPtr LinuxAccessibility::focusedElement(qint64 pid)
{
    auto& session = AtspiSession::instance();
    std::lock_guard lock(session.mutex);
    if (!session.ready())
        return nullptr;
    auto app = applicationOf(pid);
    if (!app)
        return nullptr;
    auto window = activeWindowOf(app.get());
    if (!window)
        return nullptr;
    // AT-SPI has no "focused element" query without listening to events: look for the focused
    // state in a bounded walk of the active window.
    return wrap(findBelow(window.get(), 12, 400, [](AtspiAccessible* node) {
        return hasState(node, ATSPI_STATE_FOCUSED);
    }));
}

std::unique_ptr<Accessibility::ReadBatch> LinuxAccessibility::beginReadBatch()
{
    return std::make_unique<AtspiReadBatch>();
}

void LinuxAccessibility::setCallTimeout(std::chrono::milliseconds timeout)
{
    auto& session = AtspiSession::instance();
    std::lock_guard lock(session.mutex);
    session.setTimeout(timeout);
}

} // namespace vesk
