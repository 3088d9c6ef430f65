#include "platform/linux/linux_accessibility.h"
#include "platform/linux/linux_input.h"

#include "x11_test_support.h"

#include <QRect>

#include <deque>

#include <gtest/gtest.h>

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

} // namespace
} // namespace vesk
