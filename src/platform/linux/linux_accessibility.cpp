#include "platform/linux/linux_accessibility.h"

#include "platform/linux/atspi_element.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace vesk {

namespace atspi {
namespace {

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

} // namespace
} // namespace atspi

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

AccessibilityAccess LinuxAccessibility::access()
{
    // Judged by an answer, never by its absence: a slow moment of the bus, or the registry being
    // started by the bus for its first call, gives none within the limit, and the registry is
    // asked once more; the connection is tried afresh each time, not refused on an attempt made
    // before (the session bus may be slow to give the accessibility bus's address in a process's
    // first moments). An error the bus answers with (no registry on it) is an answer.
    bool unanswered = false;
    for (int asked = 0; asked < 2; ++asked) {
        bool slow = false;
        if (!atspi::Bus::instance().ready(true, &slow)) {
            unanswered = unanswered || slow;
            continue;
        }
        const atspi::Call call = atspi::issue(atspi::kDesktop, atspi::Attribute::children);
        if (!call.unanswered())
            return atspi::referencesAnswer(call) ? AccessibilityAccess::granted : AccessibilityAccess::denied;
        unanswered = true;
    }
    return unanswered ? AccessibilityAccess::unanswered : AccessibilityAccess::denied;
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
    if (!atspi::Bus::instance().ready())
        return nullptr;
    if (!atspi::currentMemo)
        return atspi::applicationElement(pid);
    return atspi::wrap(atspi::applicationRef(pid));
}

AccessibleElementPtr LinuxAccessibility::focusedWindow(qint64 pid)
{
    if (!atspi::Bus::instance().ready())
        return nullptr;
    const auto app = atspi::applicationRef(pid);
    if (!app)
        return nullptr;
    const auto window = atspi::activeWindowOf(*app);
    if (!window)
        return nullptr;
    return atspi::wrap(window->first->refs[window->second], window->first, window->second);
}

AccessibleElementPtr LinuxAccessibility::focusedElement(qint64 pid)
{
    if (!atspi::Bus::instance().ready())
        return nullptr;
    const auto app = atspi::applicationRef(pid);
    if (!app)
        return nullptr;
    const auto window = atspi::activeWindowOf(*app);
    if (!window)
        return nullptr;
    // AT-SPI has no "focused element" query without listening to events: look for the focused
    // state in a bounded walk of the active window.
    return atspi::wrap(atspi::findBelow(window->first->refs[window->second], 12, 400, atspi::Attribute::states,
                                        [](const atspi::Ref& node) { return atspi::hasState(node, ATSPI_STATE_FOCUSED); }));
}

std::unique_ptr<Accessibility::ReadBatch> LinuxAccessibility::beginReadBatch()
{
    return std::make_unique<atspi::ReadBatch>();
}

LinuxAccessibility::Traffic LinuxAccessibility::traffic()
{
    return {atspi::calls.load(), atspi::waits.load()};
}

namespace {

class BusTextWatch final : public Accessibility::TextWatch {
public:
    explicit BusTextWatch(QStringList keys)
        : keys_(std::move(keys))
        , open_(atspi::Bus::instance().openTextWatch())
    {
    }
    ~BusTextWatch() override
    {
        if (open_)
            atspi::Bus::instance().closeTextWatch();
    }
    quint64 changes() override { return atspi::Bus::instance().textChanges(keys_); }
    bool open() const { return open_; }

private:
    QStringList keys_;
    bool open_;
};

} // namespace

std::unique_ptr<Accessibility::TextWatch> LinuxAccessibility::watchTexts(const QList<AccessibleElementPtr>& elements)
{
    QStringList keys;
    for (const AccessibleElementPtr& element : elements) {
        if (element && !element->identity().isEmpty())
            keys.append(element->identity());
    }
    if (keys.isEmpty() || !atspi::Bus::instance().ready())
        return nullptr;
    auto watch = std::make_unique<BusTextWatch>(std::move(keys));
    if (!watch->open())
        return nullptr;
    return watch;
}

} // namespace vesk
