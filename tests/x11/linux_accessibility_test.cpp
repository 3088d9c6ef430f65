#include "platform/linux/linux_accessibility.h"
#include "platform/linux/atspi_element.h"
#include "platform/linux/linux_input.h"

#include "atspi_reference.h"
#include "core/base/background.h"
#include "core/capture/accessibility_capture.h"
#include "core/capture/ax_snapshot_service.h"
#include "core/delivery/ax_action_bridge.h"
#include "support/fake_platform.h"
#include "x11_test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QThreadPool>
#include <QJsonDocument>
#include <QRect>

#include <deque>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include <signal.h>
#include <unistd.h>

// An object reference as AT-SPI writes one on the bus: (so).
struct FakeAtspiReference {
    QString service;
    QDBusObjectPath path;
};
Q_DECLARE_METATYPE(FakeAtspiReference)

inline QDBusArgument& operator<<(QDBusArgument& argument, const FakeAtspiReference& reference)
{
    argument.beginStructure();
    argument << reference.service << reference.path;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument& operator>>(const QDBusArgument& argument, FakeAtspiReference& reference)
{
    argument.beginStructure();
    argument >> reference.service >> reference.path;
    argument.endStructure();
    return argument;
}

namespace vesk {
namespace {

using test::TestWindow;
using test::spinUntil;

struct Found {
    AccessibleElementPtr element;
    QString role;
    QString title;
};

// Breadth-first over the tree, as the snapshot walker reads it.
QList<Found> walk(const AccessibleElementPtr& root, int maxDepth = 8)
{
    QList<Found> found;
    std::deque<std::pair<AccessibleElementPtr, int>> queue{{root, 0}};
    while (!queue.empty()) {
        auto [node, depth] = queue.front();
        queue.pop_front();
        found.append({node, node->role(), node->title()});
        if (depth < maxDepth) {
            for (const auto& child : node->children())
                queue.emplace_back(child, depth + 1);
        }
    }
    return found;
}

std::optional<Found> findRole(const QList<Found>& nodes, const QString& role, const QString& title)
{
    for (const Found& node : nodes) {
        if (node.role == role && node.title == title)
            return node;
    }
    return std::nullopt;
}

TEST(LinuxAccessibilityTest, ReadsAndDrivesAnotherApplicationsTree)
{
    VESK_REQUIRE_DISPLAY();
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs a D-Bus session with the accessibility bus";
    LinuxAccessibility accessibility;
    ASSERT_TRUE(accessibility.isTrusted());
    EXPECT_TRUE(accessibility.requestTrust());

    TestWindow window({"--title", "Form"});
    ASSERT_TRUE(window.waitForLine(QStringLiteral("ready")));
    AccessibleElementPtr app;
    ASSERT_TRUE(spinUntil([&] { return (app = accessibility.application(window.pid())) != nullptr; },
                          std::chrono::seconds(15)));
    EXPECT_EQ(app->role(), QStringLiteral("AXApplication"));
    EXPECT_EQ(accessibility.application(999999), nullptr);

    AccessibleElementPtr frame;
    ASSERT_TRUE(spinUntil([&] { return (frame = accessibility.focusedWindow(window.pid())) != nullptr; }));
    EXPECT_EQ(frame->role(), QStringLiteral("AXWindow"));
    // (Qt widget windows expose no accessible name; the window title comes from the window system.)
    ASSERT_TRUE(frame->size());
    EXPECT_GT(frame->size()->width(), 0);
    const AccessibleElement::Frame extents = frame->frame();
    EXPECT_EQ(extents.position, frame->position());
    EXPECT_EQ(extents.size, frame->size());
    EXPECT_FALSE(frame->document());  // a widget form shows no document

    const QList<Found> nodes = walk(app);
    const auto button = findRole(nodes, QStringLiteral("AXButton"), QStringLiteral("Save"));
    const auto field = findRole(nodes, QStringLiteral("AXTextField"), QStringLiteral("Name"));
    const auto password = findRole(nodes, QStringLiteral("AXSecureTextField"), QStringLiteral("Password"));
    ASSERT_TRUE(button);
    ASSERT_TRUE(field);
    ASSERT_TRUE(password);
    const auto buttonAt = button->element->position();
    ASSERT_TRUE(buttonAt);
    EXPECT_TRUE(QRect(0, 0, 1920, 1080).contains(*buttonAt));

    EXPECT_TRUE(button->element->press());
    EXPECT_TRUE(window.waitForLine(QStringLiteral("pressed")));

    EXPECT_TRUE(field->element->setValue(QStringLiteral("hello")));
    EXPECT_TRUE(window.waitForLine(QStringLiteral("text hello")));
    EXPECT_EQ(field->element->value(), QStringLiteral("hello"));

    // Typing goes to the focused field, characters outside the keyboard layout included.
    EXPECT_TRUE(field->element->setValue(QString()));
    EXPECT_TRUE(field->element->focus());
    ASSERT_TRUE(spinUntil([&] { return field->element->isFocused(); }));
    const AccessibleElementPtr focused = accessibility.focusedElement(window.pid());
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->title(), QStringLiteral("Name"));
    LinuxSyntheticInput input;
    ASSERT_TRUE(input.typeText(QStringLiteral("Ab 1!ü")));
    EXPECT_TRUE(window.waitForLine(QStringLiteral("text Ab 1!ü")));

    // Answers shared within a read batch end with it: the next batch sees the focus move.
    {
        const auto batch = accessibility.beginReadBatch();
        EXPECT_FALSE(password->element->isFocused());
        const AccessibleElementPtr focusedNow = accessibility.focusedElement(window.pid());
        ASSERT_NE(focusedNow, nullptr);
        EXPECT_EQ(focusedNow->title(), QStringLiteral("Name"));
    }
    EXPECT_TRUE(password->element->focus());
    ASSERT_TRUE(spinUntil([&] { return password->element->isFocused(); }));
    {
        const auto batch = accessibility.beginReadBatch();
        EXPECT_TRUE(password->element->isFocused());
        const AccessibleElementPtr focusedNow = accessibility.focusedElement(window.pid());
        ASSERT_NE(focusedNow, nullptr);
        EXPECT_EQ(focusedNow->title(), QStringLiteral("Password"));
    }

    // A password field's text is never read.
    EXPECT_TRUE(password->element->setValue(QStringLiteral("secret")));
    EXPECT_EQ(password->element->value(), std::nullopt);
}

// The snapshot the capture side takes of a window, through the backend (one GetChildren per element,
// shared answers, calls asked ahead) and through a plain libatspi reader that asks for everything
// anew: the two must be the same, on a window of known elements and on one of 200 elements (the
// walker's budget).
class LinuxAccessibilitySnapshotTest : public ::testing::TestWithParam<QStringList> {
protected:
    static AXSnapshotOutcome take(Accessibility& accessibility, qint64 pid)
    {
        AXFrontmostContext context;
        context.pid = pid;
        context.appName = QStringLiteral("x11_test_window");
        // The frame budget, without its deadline or its short wait for each answer: a loaded
        // machine must cut neither walk short, and what the two read is what the window holds.
        AXSnapshotBudget budget = AXSnapshotBudget::frame;
        budget.total = 60;
        budget.perCall = 30;
        return AXSnapshotBuilder::build(context, budget, accessibility, QCoreApplication::applicationPid());
    }
    static QByteArray json(const AXSnapshotOutcome& outcome)
    {
        return QJsonDocument(toJson(outcome.snapshot)).toJson(QJsonDocument::Indented);
    }
};

TEST_P(LinuxAccessibilitySnapshotTest, SameSnapshotAsAPlainReader)
{
    VESK_REQUIRE_DISPLAY();
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs a D-Bus session with the accessibility bus";
    TestWindow window(GetParam());
    ASSERT_TRUE(window.waitForLine(QStringLiteral("ready")));
    LinuxAccessibility accessibility;
    ASSERT_TRUE(spinUntil([&] { return accessibility.focusedWindow(window.pid()) != nullptr; },
                          std::chrono::seconds(15)));
    test::AtspiReference reference;

    const AXSnapshotOutcome ours = take(accessibility, window.pid());
    const AXSnapshotOutcome plain = take(reference, window.pid());
    EXPECT_EQ(json(ours).toStdString(), json(plain).toStdString());
    EXPECT_EQ(ours.snapshot, plain.snapshot);
    EXPECT_EQ(ours.visited, plain.visited);
    EXPECT_EQ(ours.degraded, plain.degraded);
    ASSERT_FALSE(ours.snapshot.visibleElements.isEmpty());
    if (GetParam().contains(QStringLiteral("--many"))) {
        // The walk ends at the budget, not at the end of the window.
        EXPECT_TRUE(ours.degraded == AXSnapshotDegraded::visited || ours.snapshot.visibleElements.size() == 80)
            << ours.visited;
    } else {
        const auto& elements = ours.snapshot.visibleElements;
        EXPECT_TRUE(std::any_of(elements.begin(), elements.end(), [](const UIElement& element) {
            return element.role == QLatin1String("AXButton") && element.title == QStringLiteral("Save") && element.position;
        }));
        EXPECT_EQ(ours.snapshot.focusedElement, plain.snapshot.focusedElement);
    }
    // The same again: the second snapshot asks anew and sees the same.
    EXPECT_EQ(json(take(accessibility, window.pid())).toStdString(), json(ours).toStdString());
}

INSTANTIATE_TEST_SUITE_P(Windows, LinuxAccessibilitySnapshotTest,
                         ::testing::Values(QStringList{"--title", "Form"}, QStringList{"--title", "Many", "--many"}));

// The test window's form, its accessibility tree reachable.
class LinuxAccessibilitySnapshotFreshness : public ::testing::Test {
protected:
    void SetUp() override
    {
        VESK_REQUIRE_DISPLAY();
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "needs a D-Bus session with the accessibility bus";
        window.emplace(QStringList{"--title", "Form"});
        ASSERT_TRUE(window->waitForLine(QStringLiteral("ready")));
        accessibility.emplace();
        ASSERT_TRUE(spinUntil([&] { return accessibility->focusedWindow(window->pid()) != nullptr; },
                              std::chrono::seconds(15)));
    }
    std::optional<TestWindow> window;
    std::optional<LinuxAccessibility> accessibility;
};

// Nothing read in one snapshot stands in for the next: a changed name shows at once.
TEST_F(LinuxAccessibilitySnapshotFreshness, EverySnapshotReadsAnew)
{
    const auto titles = [&] {
        AXFrontmostContext context;
        context.pid = window->pid();
        AXSnapshotBudget budget = AXSnapshotBudget::frame;
        budget.total = 60;
        QStringList result;
        const auto outcome = AXSnapshotBuilder::build(context, budget, *accessibility, QCoreApplication::applicationPid());
        for (const UIElement& element : outcome.snapshot.visibleElements)
            result << element.title.value_or(QString());
        return result;
    };
    EXPECT_TRUE(titles().contains(QStringLiteral("Save")));
    window->send("button Saved");
    ASSERT_TRUE(window->waitForLine(QStringLiteral("button Saved")));
    // The toolkit has handled the command when it says so: the very next snapshot has the text.
    const QStringList after = titles();
    EXPECT_TRUE(after.contains(QStringLiteral("Saved"))) << after.join(", ").toStdString();
    EXPECT_FALSE(after.contains(QStringLiteral("Save")));
}

// Between snapshots the backend keeps the roles, names and children it read while the window
// sends no change event: a window at rest costs far fewer calls, and a name changed, a child added
// or one removed shows in the very next snapshot, which reads the same as a plain reader's.
TEST_F(LinuxAccessibilitySnapshotFreshness, KeptAnswersFollowTheTreesChanges)
{
    test::AtspiReference reference;
    const auto take = [&](Accessibility& reader) {
        AXFrontmostContext context;
        context.pid = window->pid();
        context.appName = QStringLiteral("x11_test_window");
        AXSnapshotBudget budget = AXSnapshotBudget::frame;
        budget.total = 60;
        budget.perCall = 30;
        return AXSnapshotBuilder::build(context, budget, reader, QCoreApplication::applicationPid());
    };
    const auto json = [](const AXSnapshotOutcome& outcome) {
        return QJsonDocument(toJson(outcome.snapshot)).toJson(QJsonDocument::Indented).toStdString();
    };
    const auto titles = [](const AXSnapshotOutcome& outcome) {
        QStringList result;
        for (const UIElement& element : outcome.snapshot.visibleElements)
            result << element.title.value_or(QString());
        return result;
    };

    qint64 calls = LinuxAccessibility::traffic().calls;
    const AXSnapshotOutcome first = take(*accessibility);
    const qint64 firstCalls = LinuxAccessibility::traffic().calls - calls;
    calls = LinuxAccessibility::traffic().calls;
    const AXSnapshotOutcome atRest = take(*accessibility);
    const qint64 atRestCalls = LinuxAccessibility::traffic().calls - calls;
    EXPECT_EQ(json(atRest), json(first));
    EXPECT_EQ(json(atRest), json(take(reference)));
    EXPECT_LT(atRestCalls, firstCalls);

    const struct {
        const char* command;
        const char* said;
        QString present;
        QString absent;
    } changes[] = {
        {"button Saved", "button Saved", QStringLiteral("Saved"), QStringLiteral("Save")},
        {"add Extra", "added Extra", QStringLiteral("Extra"), QString()},
        {"remove", "removed", QString(), QStringLiteral("Extra")},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.command);
        window->send(change.command);
        ASSERT_TRUE(window->waitForLine(QString::fromLatin1(change.said)));
        const AXSnapshotOutcome after = take(*accessibility);
        if (!change.present.isEmpty()) {
            EXPECT_TRUE(titles(after).contains(change.present)) << titles(after).join(", ").toStdString();
        }
        if (!change.absent.isEmpty()) {
            EXPECT_FALSE(titles(after).contains(change.absent)) << titles(after).join(", ").toStdString();
        }
        EXPECT_EQ(json(after), json(take(reference)));
    }
}


// Text objects served on the accessibility bus from this process, as a browser serves a page's
// editable region: each by its path with its text and, where it has the Hypertext interface, the
// paths its links name (a link of path "" names nothing). A link object is "<path>/link/<n>".
class FakeHypertextObjects final : public QDBusVirtualObject {
public:
    struct Object {
        QString text;
        QStringList children;
        std::optional<QStringList> links;
    };
    QHash<QString, Object> objects;
    QString service;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString path = message.path();
        const QString member = message.member();
        const QVariantList arguments = message.arguments();
        const auto reply = [&](const QVariant& value) { return connection.send(message.createReply(value)); };
        const auto reference = [&](const QString& to) {
            return QVariant::fromValue(FakeAtspiReference{to.isEmpty() ? QString() : service,
                                                          QDBusObjectPath(to.isEmpty() ? QStringLiteral("/org/a11y/atspi/null") : to)});
        };
        if (const qsizetype at = path.indexOf(QStringLiteral("/link/")); at >= 0) {
            const Object& owner = objects[path.left(at)];
            if (member == QLatin1String("GetObject"))
                return reply(reference(owner.links->value(path.mid(at + 6).toInt())));
            return false;
        }
        const auto it = objects.constFind(path);
        if (it == objects.cend())
            return false;
        if (member == QLatin1String("GetRole"))
            return reply(uint(ATSPI_ROLE_PARAGRAPH));
        if (member == QLatin1String("GetInterfaces")) {
            QStringList interfaces{QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("org.a11y.atspi.Text")};
            if (it->links)
                interfaces << QStringLiteral("org.a11y.atspi.Hypertext");
            return reply(interfaces);
        }
        if (member == QLatin1String("Get") && arguments.value(1).toString() == QLatin1String("CharacterCount"))
            return reply(QVariant::fromValue(QDBusVariant(int(it->text.size()))));
        if (member == QLatin1String("GetText")) {
            const int start = arguments.value(0).toInt();
            return reply(it->text.mid(start, arguments.value(1).toInt() - start));
        }
        if (member == QLatin1String("GetChildren")) {
            QList<FakeAtspiReference> children;
            for (const QString& child : it->children)
                children.append({service, QDBusObjectPath(child)});
            return reply(QVariant::fromValue(children));
        }
        if (member == QLatin1String("GetNLinks") && it->links)
            return reply(int(it->links->size()));
        if (member == QLatin1String("GetLink") && it->links)
            return reply(QVariant::fromValue(FakeAtspiReference{service, QDBusObjectPath(path + QStringLiteral("/link/")
                                                                                          + QString::number(arguments.value(0).toInt()))}));
        return false;
    }
};

// A web page's editable text on the bus holds a placeholder for each element its Hypertext links
// name, while it lists the runs of plain text beside them as children too: each placeholder is
// filled in by its link's element, the runs of text standing in the text already. Without the
// interface, the children stand for the placeholders. A link that names nothing leaves the text
// unread.
TEST(LinuxAccessibilityTest, APlaceholderIsFilledInByTheElementItsLinkNames)
{
    VESK_REQUIRE_DISPLAY();
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs a D-Bus session with the accessibility bus";
    qDBusRegisterMetaType<FakeAtspiReference>();
    qDBusRegisterMetaType<QList<FakeAtspiReference>>();
    const QDBusMessage address = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    ASSERT_EQ(address.type(), QDBusMessage::ReplyMessage);
    QDBusConnection connection = QDBusConnection::connectToBus(address.arguments().value(0).toString(), QStringLiteral("vesk-fake-hypertext"));
    ASSERT_TRUE(connection.isConnected());
    FakeHypertextObjects served;
    served.service = connection.baseService();
    const QString slot(QChar::ObjectReplacementCharacter);
    // A paragraph with a link inside a line, listed as three children; a composer of two
    // paragraphs; the same without the interface; a link that names nothing.
    served.objects = {
        {QStringLiteral("/fake/line"), {QStringLiteral("call %1 now").arg(slot),
                                        {QStringLiteral("/fake/line/a"), QStringLiteral("/fake/me"), QStringLiteral("/fake/line/b")},
                                        QStringList{QStringLiteral("/fake/me")}}},
        {QStringLiteral("/fake/line/a"), {QStringLiteral("call "), {}, std::nullopt}},
        {QStringLiteral("/fake/line/b"), {QStringLiteral(" now"), {}, std::nullopt}},
        {QStringLiteral("/fake/me"), {QStringLiteral("me"), {}, QStringList{}}},
        {QStringLiteral("/fake/composer"), {slot + slot, {QStringLiteral("/fake/one"), QStringLiteral("/fake/two")},
                                            QStringList{QStringLiteral("/fake/one"), QStringLiteral("/fake/two")}}},
        {QStringLiteral("/fake/one"), {QStringLiteral("web draft:"), {}, QStringList{}}},
        {QStringLiteral("/fake/two"), {QStringLiteral("call me"), {}, QStringList{}}},
        {QStringLiteral("/fake/plain"), {slot, {QStringLiteral("/fake/two")}, std::nullopt}},
        {QStringLiteral("/fake/broken"), {slot, {QStringLiteral("/fake/two")}, QStringList{QString()}}},
    };
    ASSERT_TRUE(connection.registerVirtualObject(QStringLiteral("/fake"), &served, QDBusConnection::SubPath));
    const struct {
        const char* path;
        std::optional<QString> text;  // absent: unread
    } cases[] = {
        {"/fake/line", QStringLiteral("call me now")},
        {"/fake/composer", QStringLiteral("web draft:\ncall me")},
        {"/fake/plain", QStringLiteral("call me")},
        {"/fake/broken", std::nullopt},
    };
    LinuxAccessibility accessibility;  // the bus client
    ASSERT_TRUE(accessibility.isTrusted());
    QThreadPool pool;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const AccessibleElementPtr element = atspi::wrap(atspi::Ref{served.service, QString::fromLatin1(c.path)});
        // Read on a worker while this thread serves the objects.
        QFuture<std::optional<QString>> reading = runInPool(pool, [element]() -> std::optional<QString> {
            const std::optional<AccessibleElement::Text> text = AXActionBridge::fieldText(*element, element->role());
            return text && text->whole ? std::optional<QString>(text->read) : std::nullopt;
        });
        ASSERT_TRUE(spinUntil([&] { return reading.isFinished(); }, std::chrono::seconds(30)));
        EXPECT_EQ(reading.result(), c.text);
    }
    connection.unregisterObject(QStringLiteral("/fake"), QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus(QStringLiteral("vesk-fake-hypertext"));
}

// A limit holds for the reads made inside it, and a snapshot's short one for its own reads alone:
// a read made after it, on its thread or another, of an application busy a moment with work of
// its own waits for the answer as long as the default, and so does the check that the
// application answers.
TEST(LinuxAccessibilityTest, ASnapshotsShortLimitNeverShortensTheReadsAfterIt)
{
    VESK_REQUIRE_DISPLAY();
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs a D-Bus session with the accessibility bus";
    LinuxAccessibility accessibility;
    TestWindow window({"--title", "Busy"});
    ASSERT_TRUE(window.waitForLine(QStringLiteral("ready")));
    ASSERT_TRUE(spinUntil([&] { return accessibility.focusedWindow(window.pid()) != nullptr; }, std::chrono::seconds(15)));
    AXFrontmostContext context;
    context.pid = window.pid();
    context.appName = QStringLiteral("x11_test_window");
    QThreadPool pool;
    {
        // Inside a limit, a read of the busy window gives up at the limit (it would have its
        // answer within the default).
        const AccessibilityCallLimit limit(std::chrono::milliseconds(100));
        const qsizetype idle = window.lines().count(QStringLiteral("idle"));
        window.send("busy 1800");
        ASSERT_TRUE(spinUntil([&] { return window.lines().contains(QStringLiteral("busy")); }));
        EXPECT_EQ(accessibility.focusedWindow(window.pid()), nullptr);
        ASSERT_TRUE(spinUntil([&] { return window.lines().count(QStringLiteral("idle")) > idle; }));
    }
    for (const bool elsewhere : {false, true}) {
        SCOPED_TRACE(elsewhere ? "read on another thread" : "read on the snapshot's thread");
        AXSnapshotBuilder::build(context, AXSnapshotBudget::frame, accessibility, QCoreApplication::applicationPid());
        const qsizetype busy = window.lines().count(QStringLiteral("busy"));
        const qsizetype idle = window.lines().count(QStringLiteral("idle"));
        window.send("busy 1500");
        ASSERT_TRUE(spinUntil([&] { return window.lines().count(QStringLiteral("busy")) > busy; }));
        const auto read = [&accessibility, pid = window.pid()] {
            const AccessibleElementPtr found = accessibility.focusedWindow(pid);
            return found && found->role() == QLatin1String("AXWindow") && !found->children().isEmpty() && found->answers();
        };
        bool answered = false;
        if (elsewhere) {
            QFuture<bool> reading = runInPool(pool, read);
            ASSERT_TRUE(spinUntil([&] { return reading.isFinished(); }, std::chrono::seconds(30)));
            answered = reading.result();
        } else {
            answered = read();
        }
        EXPECT_TRUE(answered);
        ASSERT_TRUE(spinUntil([&] { return window.lines().count(QStringLiteral("idle")) > idle; }));
    }
}

// The accessibility registry stopped for a moment (a slow moment of the bus, a registry the bus is
// still starting): the permission is judged by its answer once it comes, within the time the check
// states, or once more asked, never by the time-out of a snapshot read just before. Stopped until
// the check gives up, it is no answer either way: said as such, never as a refusal.
TEST(LinuxAccessibilityTest, ASlowRegistryIsNoMissingPermission)
{
    VESK_REQUIRE_DISPLAY();
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs a D-Bus session with the accessibility bus";
    LinuxAccessibility accessibility;
    ASSERT_TRUE(accessibility.isTrusted());
    const QDBusMessage address = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    ASSERT_EQ(address.type(), QDBusMessage::ReplyMessage);
    QDBusConnection bus = QDBusConnection::connectToBus(address.arguments().value(0).toString(), QStringLiteral("registry-owner"));
    QDBusMessage asked = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                        QStringLiteral("org.freedesktop.DBus"),
                                                        QStringLiteral("GetConnectionUnixProcessID"));
    asked << QStringLiteral("org.a11y.atspi.Registry");
    const QDBusMessage owner = bus.call(asked);
    QDBusConnection::disconnectFromBus(QStringLiteral("registry-owner"));
    ASSERT_EQ(owner.type(), QDBusMessage::ReplyMessage);
    const pid_t registry = static_cast<pid_t>(owner.arguments().value(0).toUInt());
    ASSERT_GT(registry, 0);

    TestWindow window({"--title", "Form"});
    ASSERT_TRUE(window.waitForLine(QStringLiteral("ready")));
    AXFrontmostContext context;
    context.pid = window.pid();
    context.appName = QStringLiteral("x11_test_window");
    test::FakeWindowSystem windows;  // nothing in front: the registry's answer alone decides
    AccessibilityCapture capture(windows, accessibility);
    // Stopped less than the check's time-out, and longer than it, so that the check asks again.
    for (const int stoppedMs : {600, 2600}) {
        SCOPED_TRACE(stoppedMs);
        AXSnapshotBuilder::build(context, AXSnapshotBudget::frame, accessibility, QCoreApplication::applicationPid());
        ASSERT_EQ(::kill(registry, SIGSTOP), 0);
        // The registry's slow moment, as the desktop has one: it goes on by itself.
        std::thread resume([registry, stoppedMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(stoppedMs));
            ::kill(registry, SIGCONT);
        });
        const bool granted = capture.checkPermission(false);
        resume.join();
        EXPECT_TRUE(granted);
    }
    ASSERT_EQ(::kill(registry, SIGSTOP), 0);
    const AccessibilityAccess held = capture.checkAccess();
    ::kill(registry, SIGCONT);
    EXPECT_EQ(held, AccessibilityAccess::unanswered);
    EXPECT_EQ(capture.checkAccess(), AccessibilityAccess::granted);
}

// Whether the thread `tid` of this process sleeps (in a wait of its own, here the wait for a
// reply on the bus).
bool threadSleeps(pid_t tid)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype name = line.lastIndexOf(')');
    return name >= 0 && line.mid(name + 2, 1) == "S";
}

// One application held (a debugger, a frozen cgroup) while a thread waits on a read of it, under a
// long limit: reads of another application made meanwhile on another thread are sent and answered
// as that application answers, never held back until the first wait gives up.
TEST(LinuxAccessibilityTest, AReadIsAnsweredWhileAnotherWaitsOnAStoppedApplication)
{
    VESK_REQUIRE_DISPLAY();
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs a D-Bus session with the accessibility bus";
    LinuxAccessibility accessibility;
    // One after the other: each is read while its window is the active one (the desktop makes the
    // newest window active; two started together were mapped in either order on a loaded machine,
    // and the first one read was then never active again).
    TestWindow held({"--title", "Held"});
    ASSERT_TRUE(held.waitForLine(QStringLiteral("ready")));
    AccessibleElementPtr heldWindow;
    ASSERT_TRUE(spinUntil([&] { return (heldWindow = accessibility.focusedWindow(held.pid())) != nullptr; }, std::chrono::seconds(15)));
    TestWindow live({"--title", "Live"});
    ASSERT_TRUE(live.waitForLine(QStringLiteral("ready")));
    ASSERT_TRUE(spinUntil([&] { return accessibility.focusedWindow(live.pid()) != nullptr; }, std::chrono::seconds(15)));
    ASSERT_EQ(::kill(held.pid(), SIGSTOP), 0);
    std::atomic<pid_t> waiter = 0;
    QString heldRole;
    std::thread waiting([&] {
        const AccessibilityCallLimit limit(std::chrono::seconds(120));
        waiter = ::gettid();
        heldRole = heldWindow->role();
    });
    // Its wait has begun once the thread sleeps with the call out.
    EXPECT_TRUE(spinUntil([&] { return waiter != 0 && threadSleeps(waiter); }, std::chrono::seconds(30)));
    {
        const AccessibilityCallLimit limit(std::chrono::seconds(10));
        for (int read = 0; read < 3; ++read) {
            SCOPED_TRACE(read);
            const quint64 unanswered = AccessibilityCallLimit::unansweredCalls();
            const AccessibleElementPtr window = accessibility.focusedWindow(live.pid());
            EXPECT_EQ(window ? window->role() : QString(), QStringLiteral("AXWindow"));
            EXPECT_EQ(AccessibilityCallLimit::unansweredCalls(), unanswered);
        }
    }
    ::kill(held.pid(), SIGCONT);
    waiting.join();
    EXPECT_EQ(heldRole, QStringLiteral("AXWindow"));
}

} // namespace
} // namespace vesk
