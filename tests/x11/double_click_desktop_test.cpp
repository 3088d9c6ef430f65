// Double-clicks made with the X server's own input (XTest), on rows of remove buttons above an add
// button in a window of their own with the kit's press guard: the times the guard compares are the
// server's, and the pointer moves between the clicks as a hand on a trackpad does.

#include "x11_test_support.h"

#include "platform/linux/linux_input.h"

#include <QPoint>
#include <QPointF>
#include <QProcess>

namespace vesk {
namespace {

// A second press within the interval but past the double-click distance (8 pixels, a hand sliding
// on a trackpad) reaches a control that lay under it as the first click began: the add button takes
// both clicks. It reaches nothing that came under the pointer since: after the first row's remove,
// the next row's, moved up under it, stays.
TEST(DoubleClickDesktop, ASlidSecondPressReachesWhatLayThereAndNothingThatMovedThere)
{
    VESK_REQUIRE_DISPLAY();
    test::TestWindow probe({}, {}, QStringLiteral(VESK_DOUBLE_CLICK_PROBE));
    ASSERT_TRUE(test::spinUntil([&] { return probe.hasEnded() || !probe.lines().filter(QStringLiteral("ready ")).isEmpty(); }));
    const QStringList ready = probe.lines().filter(QStringLiteral("ready ")).value(0).split(u' ');
    ASSERT_EQ(ready.size(), 3) << probe.lines().join(u'\n').toStdString();
    const QPointF corner(ready.at(1).toInt(), ready.at(2).toInt());
    ASSERT_TRUE(probe.waitForLine(QStringLiteral("shown alpha,beta,gamma")));
    LinuxSyntheticInput input;
    ASSERT_TRUE(input.probe().available);
    const auto click = [&](QPointF at, int release) {
        ASSERT_TRUE(input.click(corner + at, RawInputEvent::Button::left));
        ASSERT_TRUE(probe.waitForLine(QStringLiteral("released %1").arg(release)))
            << probe.lines().join(u'\n').toStdString();
    };

    // The add button below the three rows, then 8 pixels lower.
    click({100, 101}, 1);
    click({100, 109}, 2);
    EXPECT_TRUE(probe.lines().contains(QStringLiteral("added 2"))) << probe.lines().join(u'\n').toStdString();

    // The first row's remove, then 8 pixels lower once the rows have moved up.
    click({100, 11}, 3);
    ASSERT_TRUE(probe.waitForLine(QStringLiteral("removed alpha")));
    ASSERT_TRUE(probe.waitForLine(QStringLiteral("shown beta,gamma")));
    click({100, 19}, 4);
    EXPECT_FALSE(probe.lines().contains(QStringLiteral("removed beta"))) << probe.lines().join(u'\n').toStdString();
}

// A notice that comes above the rows, or goes, moves them under the pointer: a click within the
// interval after the frame that drew them there (ten seconds here) reaches nothing, under a resting
// pointer and for a hand already on its way to what lay under it before.
TEST(DoubleClickDesktop, AClickReachesNothingThatANoticeMovedUnderThePointer)
{
    VESK_REQUIRE_DISPLAY();
    test::TestWindow probe({}, {}, QStringLiteral(VESK_DOUBLE_CLICK_PROBE));
    ASSERT_TRUE(test::spinUntil([&] { return probe.hasEnded() || !probe.lines().filter(QStringLiteral("ready ")).isEmpty(); }));
    const QStringList ready = probe.lines().filter(QStringLiteral("ready ")).value(0).split(u' ');
    ASSERT_EQ(ready.size(), 3) << probe.lines().join(u'\n').toStdString();
    const QPoint corner(ready.at(1).toInt(), ready.at(2).toInt());
    ASSERT_TRUE(probe.waitForLine(QStringLiteral("shown alpha,beta,gamma")));
    LinuxSyntheticInput input;
    ASSERT_TRUE(input.probe().available);
    const auto rest = [&](QPoint at) {
        const QPoint there = corner + at;
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(there.x()),
                                                                  QString::number(there.y())}),
                  0);
        ASSERT_TRUE(probe.waitForLine(QStringLiteral("pointer %1 %2").arg(at.x()).arg(at.y())))
            << probe.lines().join(u'\n').toStdString();
    };
    const auto notice = [&](int n) {
        probe.send("notice");
        ASSERT_TRUE(probe.waitForLine(QStringLiteral("notice %1 drawn").arg(n))) << probe.lines().join(u'\n').toStdString();
    };
    const auto click = [&](QPoint at, int release) {
        ASSERT_TRUE(input.click(QPointF(corner + at), RawInputEvent::Button::left));
        ASSERT_TRUE(probe.waitForLine(QStringLiteral("released %1").arg(release)))
            << probe.lines().join(u'\n').toStdString();
    };

    // Resting on gamma's remove as the notice comes: alpha's comes under the pointer.
    rest({100, 75});
    notice(1);
    click({100, 75}, 1);
    // On the way from below the rows to beta's remove (then 60 lower) as the notice goes: the add
    // button comes where beta's remove lay.
    rest({100, 230});
    notice(2);
    click({100, 105}, 2);
    EXPECT_FALSE(probe.lines().contains(QStringLiteral("removed alpha"))) << probe.lines().join(u'\n').toStdString();
    EXPECT_TRUE(probe.lines().filter(QStringLiteral("added ")).isEmpty()) << probe.lines().join(u'\n').toStdString();
}

} // namespace
} // namespace vesk
