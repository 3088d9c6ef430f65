#include "core/capture/input_recorder.h"

#include "core/base/log.h"
#include "platform/input.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

RawInputEvent key(RawInputEvent::Kind kind, int code, ModifierKeys modifiers = 0, bool textKey = true)
{
    RawInputEvent e;
    e.kind = kind;
    e.keyCode = code;
    e.modifiers = modifiers;
    e.textKey = textKey;
    return e;
}

RawInputEvent mouse(RawInputEvent::Kind kind, RawInputEvent::Button button = RawInputEvent::Button::left)
{
    RawInputEvent e;
    e.kind = kind;
    e.button = button;
    e.position = QPointF(12.5, 30);
    return e;
}

struct InputRecorderTest : ::testing::Test {
    test::FakeInputEventTap tap;
    ManualClock clock;
    InputRecorder recorder{tap, clock};
    QList<InputEventType> significant;

    void SetUp() override
    {
        recorder.setOnSignificantEvent([this](InputEventType type) { significant.append(type); });
        recorder.startRecording();
        ASSERT_TRUE(recorder.waitUntilReady(5));
    }
};

TEST_F(InputRecorderTest, KeyCodesOnlyForChordsAndNonTextKeys)
{
    constexpr auto cmd = unsigned(ModifierKey::command);
    constexpr auto shift = unsigned(ModifierKey::shift);
    constexpr auto ctrl = unsigned(ModifierKey::control);
    struct Case {
        const char* name;
        RawInputEvent event;
        std::optional<qint64> keyCode;
        std::optional<QStringList> modifiers;
    };
    const QList<Case> cases{
        {"letter", key(RawInputEvent::Kind::keyDown, 38), std::nullopt, std::nullopt},
        {"shifted letter", key(RawInputEvent::Kind::keyDown, 38, shift), std::nullopt, QStringList{"shift"}},
        {"cmd+shift chord", key(RawInputEvent::Kind::keyDown, 39, cmd | shift), 39, QStringList{"cmd", "shift"}},
        {"ctrl release", key(RawInputEvent::Kind::keyUp, 54, ctrl), 54, QStringList{"ctrl"}},
        {"return", key(RawInputEvent::Kind::keyDown, 36, 0, false), 36, std::nullopt},
        {"shift+tab", key(RawInputEvent::Kind::keyDown, 23, shift, false), 23, QStringList{"shift"}},
    };
    for (const auto& c : cases)
        tap.feed(c.event);
    const auto events = recorder.drainEvents();
    ASSERT_EQ(events.size(), cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(events[i].keyCode, cases[i].keyCode) << cases[i].name;
        EXPECT_EQ(events[i].modifiers, cases[i].modifiers) << cases[i].name;
        EXPECT_FALSE(events[i].x || events[i].characters) << cases[i].name;
        EXPECT_EQ(events[i].timestamp, clock.now());
    }
    // Every key press still counts as activity.
    EXPECT_EQ(significant.count(InputEventType::keyDown), 5);
    EXPECT_TRUE(recorder.drainEvents().isEmpty());
}

TEST_F(InputRecorderTest, MouseEventsAndThinning)
{
    for (int i = 0; i < 45; ++i)
        tap.feed(mouse(RawInputEvent::Kind::mouseMoved));
    tap.feed(mouse(RawInputEvent::Kind::mouseUp));
    tap.feed(mouse(RawInputEvent::Kind::mouseDown, RawInputEvent::Button::middle));
    tap.feed(mouse(RawInputEvent::Kind::mouseDown, RawInputEvent::Button::right));
    tap.feed(mouse(RawInputEvent::Kind::scroll));
    const auto events = recorder.drainEvents();
    QList<InputEventType> types;
    for (const auto& e : events)
        types << e.type;
    EXPECT_EQ(types, (QList<InputEventType>{InputEventType::mouseMove, InputEventType::mouseMove,
                                            InputEventType::mouseClick, InputEventType::mouseScroll}));
    EXPECT_EQ(events[2].x, 12.5);
    EXPECT_EQ(events[2].y, 30.0);
    EXPECT_FALSE(events[2].modifiers);
    EXPECT_EQ(significant, (QList<InputEventType>{InputEventType::mouseClick, InputEventType::mouseScroll}));
}

TEST_F(InputRecorderTest, StartStopAndTapLifetime)
{
    tap.feed(key(RawInputEvent::Kind::keyDown, 38));
    recorder.startRecording();  // already recording: buffer untouched
    EXPECT_EQ(recorder.eventCount(), 1);

    recorder.stopRecording();
    EXPECT_FALSE(tap.isRunning());
    EXPECT_FALSE(recorder.isInputTapReady());
    EXPECT_EQ(recorder.drainEvents().size(), 1);  // still there after the stop

    recorder.startRecording();
    ASSERT_TRUE(recorder.waitUntilReady(5));
    EXPECT_TRUE(tap.isRunning());
    tap.feed(key(RawInputEvent::Kind::keyDown, 38));
    {
        test::FakeInputEventTap otherTap;
        auto scoped = std::make_unique<InputRecorder>(otherTap, clock);
        scoped->startRecording();
        ASSERT_TRUE(scoped->waitUntilReady(5));
        scoped.reset();  // destruction stops the tap and joins the set-up thread
        EXPECT_FALSE(otherTap.isRunning());
    }
    recorder.startRecording();
    EXPECT_EQ(recorder.eventCount(), 1);

    // A tap that cannot be installed still releases waiters, and says so; frames then carry no input.
    recorder.stopRecording();
    tap.failStart = true;
    LogCapture log;
    recorder.startRecording();
    EXPECT_TRUE(recorder.waitUntilReady(5));
    EXPECT_EQ(recorder.eventCount(), 0);
    EXPECT_TRUE(log.contains("[InputRecorder] the input tap did not start"));
}

} // namespace
} // namespace vesk
