#include "platform/linux/linux_accessibility.h"
#include "platform/linux/linux_input.h"

#include "atspi_reference.h"
#include "core/capture/ax_snapshot_service.h"
#include "x11_test_support.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QRect>

#include <deque>

#include <gtest/gtest.h>

#include <optional>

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
    accessibility.setCallTimeout(std::chrono::milliseconds(2000));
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
        // The frame budget, without its deadline: a slow machine must not cut one walk short.
        AXSnapshotBudget budget = AXSnapshotBudget::frame;
        budget.total = 60;
        budget.perCall = 2;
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
        accessibility->setCallTimeout(std::chrono::milliseconds(2000));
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
        budget.perCall = 2;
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

} // namespace
} // namespace vesk
