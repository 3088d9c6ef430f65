#include "platform/linux/linux_input.h"

#include "x11_test_support.h"

#include <QList>

#include <mutex>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::spinUntil;

// Collects what the tap delivers on its own thread.
class Recorder {
public:
    InputEventTap::Handler handler()
    {
        return [this](const RawInputEvent& event) {
            std::lock_guard lock(mutex_);
            events_.append(event);
        };
    }
    QList<RawInputEvent> events()
    {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::optional<RawInputEvent> find(RawInputEvent::Kind kind, int keyCode = -1)
    {
        for (const RawInputEvent& event : events()) {
            if (event.kind == kind && (keyCode < 0 || event.keyCode == keyCode))
                return event;
        }
        return std::nullopt;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    std::mutex mutex_;
    QList<RawInputEvent> events_;
};

// Keycodes of the server's default US layout.
constexpr int kKeyA = 38;
constexpr int kKeyReturn = 36;
constexpr int kKeyF5 = 71;

TEST(LinuxInputTest, SyntheticInputReachesTheTapWithModifiers)
{
    VESK_REQUIRE_DISPLAY();
    LinuxInputEventTap tap;
    LinuxSyntheticInput input;
    ASSERT_TRUE(tap.probe().available);
    ASSERT_TRUE(input.probe().available);
    Recorder recorder;
    ASSERT_TRUE(tap.start(recorder.handler()));
    EXPECT_FALSE(tap.start(recorder.handler()));  // already running

    ASSERT_TRUE(input.click(QPointF(640, 480), RawInputEvent::Button::right));
    ASSERT_TRUE(spinUntil([&] { return recorder.find(RawInputEvent::Kind::mouseUp).has_value(); }));
    const auto down = recorder.find(RawInputEvent::Kind::mouseDown);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->button, RawInputEvent::Button::right);
    EXPECT_EQ(down->position, QPointF(640, 480));
    EXPECT_EQ(down->modifiers, 0u);
    EXPECT_EQ(down->keyCode, -1);
    EXPECT_TRUE(recorder.find(RawInputEvent::Kind::mouseMoved).has_value());

    struct KeyCase {
        int keyCode;
        ModifierKeys modifiers;
        bool textKey;
    };
    const KeyCase cases[] = {
        {kKeyA, unsigned(ModifierKey::control) | unsigned(ModifierKey::shift), true},
        {kKeyA, unsigned(ModifierKey::command) | unsigned(ModifierKey::option), true},
        {kKeyReturn, 0, false},
        {kKeyF5, unsigned(ModifierKey::shift), false},
    };
    for (const KeyCase& key : cases) {
        recorder.clear();
        ASSERT_TRUE(input.pressKey(key.keyCode, key.modifiers));
        ASSERT_TRUE(spinUntil([&] { return recorder.find(RawInputEvent::Kind::keyUp, key.keyCode).has_value(); }));
        const auto pressed = recorder.find(RawInputEvent::Kind::keyDown, key.keyCode);
        ASSERT_TRUE(pressed);
        EXPECT_EQ(pressed->modifiers, key.modifiers) << key.keyCode;
        EXPECT_EQ(pressed->textKey, key.textKey) << key.keyCode;
        EXPECT_GT(pressed->timestampMs, 0);
    }

    recorder.clear();
    ASSERT_TRUE(input.scroll(QPointF(100, 200), 0, -2));
    ASSERT_TRUE(spinUntil([&] { return recorder.events().size() >= 3; }));  // a move and two steps
    QList<RawInputEvent> scrolls;
    spinUntil([&] {
        scrolls.clear();
        for (const RawInputEvent& event : recorder.events()) {
            if (event.kind == RawInputEvent::Kind::scroll)
                scrolls.append(event);
        }
        return scrolls.size() >= 2;
    });
    ASSERT_EQ(scrolls.size(), 2);  // each wheel step once, not once per press and release
    EXPECT_EQ(scrolls.front().scrollDeltaY, -1);
    EXPECT_EQ(scrolls.front().position, QPointF(100, 200));

    tap.stop();
    tap.stop();
    recorder.clear();
    ASSERT_TRUE(input.click(QPointF(10, 10), RawInputEvent::Button::left));
    EXPECT_TRUE(recorder.events().isEmpty());  // stop() joined the thread: nothing can arrive now

    // Restartable after a stop; the destructor stops a running tap.
    EXPECT_TRUE(tap.start(recorder.handler()));
}

TEST(LinuxInputWithoutDisplay, NothingStarts)
{
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    LinuxInputEventTap tap;
    LinuxSyntheticInput input;
    EXPECT_FALSE(tap.probe().available);
    EXPECT_FALSE(tap.start([](const RawInputEvent&) {}));
    tap.stop();
    EXPECT_FALSE(input.probe().available);
    EXPECT_FALSE(input.click(QPointF(1, 1), RawInputEvent::Button::left));
    if (!display.isEmpty())
        qputenv("DISPLAY", display);
}

} // namespace
} // namespace vesk
