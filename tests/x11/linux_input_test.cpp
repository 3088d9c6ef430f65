#include "platform/linux/linux_input.h"
#include "platform/linux/linux_window_system.h"
#include "platform/linux/xcb_support.h"

#include "x11_test_support.h"

#include <QList>

#include <xcb/xinput.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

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

// Two chat windows of two applications: keys meant for one go out only while it is the focused
// window. For the other, Return and typing report it as elsewhere and reach neither window (the
// focused one's draft stays unsent); for the focused one they type and send, and so they do for a
// window whose id is right but whose process is not (a window id given again) never.
TEST(LinuxInputTest, KeysForAWindowGoOutOnlyWhileItHasTheFocus)
{
    VESK_REQUIRE_DISPLAY();
    LinuxWindowSystem windows;
    if (!windows.probe().available)
        GTEST_SKIP() << "needs a window manager";
    test::TestWindow mine({QStringLiteral("--chat"), QStringLiteral("--title"), QStringLiteral("Mine"), QStringLiteral("--class"),
                           QStringLiteral("Mine"), QStringLiteral("--conversations"), QStringLiteral("Ann")});
    test::TestWindow other({QStringLiteral("--chat"), QStringLiteral("--title"), QStringLiteral("Other"), QStringLiteral("--class"),
                            QStringLiteral("Other"), QStringLiteral("--conversations"), QStringLiteral("Zoe")});
    ASSERT_TRUE(mine.waitForLine(QStringLiteral("ready")));
    ASSERT_TRUE(other.waitForLine(QStringLiteral("ready")));
    mine.send("draft ");
    other.send("draft Other draft");
    ASSERT_TRUE(mine.waitForLine(QStringLiteral("draft set")));
    ASSERT_TRUE(other.waitForLine(QStringLiteral("draft set")));
    const KeyWindow mineWindow{windows.windowOfProcess(mine.pid()), mine.pid()};
    const KeyWindow otherWindow{windows.windowOfProcess(other.pid()), other.pid()};
    ASSERT_NE(mineWindow.windowId, 0u);
    ASSERT_NE(otherWindow.windowId, 0u);
    const auto focus = [&](const KeyWindow& window) {
        return windows.activateWindow(window.windowId)
               && spinUntil([&] { return windows.focusedWindow().value_or(WindowInfo{}).windowId == window.windowId; });
    };
    LinuxSyntheticInput input;
    ASSERT_TRUE(focus(otherWindow));
    EXPECT_EQ(input.typeTextInto(mineWindow, QStringLiteral("hi")), KeyDelivery::elsewhere);
    EXPECT_EQ(input.pressKeysymInto(mineWindow, 0xff0d, 0), KeyDelivery::elsewhere);
    // The focused window's id with another process's.
    EXPECT_EQ(input.pressKeysymInto(KeyWindow{otherWindow.windowId, mine.pid()}, 0xff0d, 0), KeyDelivery::elsewhere);

    ASSERT_TRUE(focus(mineWindow));
    EXPECT_EQ(input.typeTextInto(mineWindow, QStringLiteral("hi")), KeyDelivery::sent);
    EXPECT_EQ(input.pressKeysymInto(mineWindow, 0xff0d, 0), KeyDelivery::sent);
    ASSERT_TRUE(mine.waitForLine(QStringLiteral("sent Ann hi"))) << mine.lines().join(" | ").toStdString();

    // Whatever the other window got would show with its own Return.
    ASSERT_TRUE(focus(otherWindow));
    EXPECT_EQ(input.pressKeysymInto(otherWindow, 0xff0d, 0), KeyDelivery::sent);
    ASSERT_TRUE(other.waitForLine(QStringLiteral("sent Zoe Other draft"))) << other.lines().join(" | ").toStdString();
    EXPECT_EQ(other.lines().filter(QStringLiteral("sent ")).size(), 1);
}

// A long text typed for a window holds the display server one key at a time: another client's
// request is answered between two of its keys, not only once the typing is over. Each event the
// server sends a client carries the number of the last request of that client it had handled, so
// a request of the other client handled mid-typing is one answered after the text's first key
// press and before its last.
TEST(LinuxInputTest, AnotherClientIsAnsweredBetweenTheKeysOfALongTyping)
{
    VESK_REQUIRE_DISPLAY();
    LinuxWindowSystem windows;
    if (!windows.probe().available)
        GTEST_SKIP() << "needs a window manager";
    test::TestWindow mine({QStringLiteral("--chat"), QStringLiteral("--title"), QStringLiteral("Mine"), QStringLiteral("--class"),
                           QStringLiteral("Mine"), QStringLiteral("--conversations"), QStringLiteral("Ann")});
    ASSERT_TRUE(mine.waitForLine(QStringLiteral("ready")));
    mine.send("draft ");
    ASSERT_TRUE(mine.waitForLine(QStringLiteral("draft set")));
    const KeyWindow window{windows.windowOfProcess(mine.pid()), mine.pid()};
    ASSERT_NE(window.windowId, 0u);
    ASSERT_TRUE(windows.activateWindow(window.windowId));
    ASSERT_TRUE(spinUntil([&] { return windows.focusedWindow().value_or(WindowInfo{}).windowId == window.windowId; }));

    // The other client hears every key press of the server (XInput 2 raw events) and asks one
    // question after another on the same connection.
    x11::Connection other;
    ASSERT_TRUE(other.connected());
    xcb_connection_t* c = other.get();
    const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(c, &xcb_input_id);
    ASSERT_TRUE(xinput && xinput->present);
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS};
    ASSERT_TRUE(x11::succeeded(c, xcb_input_xi_select_events_checked(c, other.root(), 1, &mask.head)));
    std::atomic<bool> typing{true};
    std::vector<uint32_t> answered;  // the numbers of the questions answered
    std::thread asking([&] {
        while (typing) {
            const xcb_get_input_focus_cookie_t cookie = xcb_get_input_focus(c);
            if (!x11::reply(c, cookie, xcb_get_input_focus_reply))
                return;
            answered.push_back(cookie.sequence);
        }
    });
    LinuxSyntheticInput input;
    const KeyDelivery typed = input.typeTextInto(window, QString(2000, QLatin1Char('a')));
    typing = false;
    asking.join();
    ASSERT_EQ(typed, KeyDelivery::sent);
    ASSERT_TRUE(other.sync());
    std::vector<uint32_t> presses;  // for each key press, the number of the last question handled before it
    while (x11::XcbPtr<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event.get());
        if ((event->response_type & 0x7f) == XCB_GE_GENERIC && generic->extension == xinput->major_opcode
            && generic->event_type == XCB_INPUT_RAW_KEY_PRESS)
            presses.push_back(generic->full_sequence);
    }
    ASSERT_EQ(presses.size(), 2000u);
    EXPECT_TRUE(std::any_of(answered.cbegin(), answered.cend(), [&](uint32_t question) {
        return presses.front() < question && question <= presses.back();
    })) << answered.size() << " questions, none answered between the first key press and the last";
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
