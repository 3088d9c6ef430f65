#include "core/capture/smart_capture_controller.h"

#include "core/base/log.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

const MonotonicTime T = std::chrono::seconds(1000);
MonotonicTime at(double seconds) { return T + std::chrono::milliseconds(static_cast<qint64>(seconds * 1000)); }

SmartCaptureController controller(ActivityLevel level = ActivityLevel::normal, double base = 5.0)
{
    SmartCaptureController c(1.0, 5.0, 2.0, 8.0);
    c.applyActivityLevel(level, base);
    return c;
}

TEST(SmartCaptureControllerTest, GateRulesAtTheNormalLevel)
{
    struct Case {
        const char* name;
        QString app;
        QString title;
        std::optional<QString> document;
        CaptureTrigger trigger;
        double seconds;
        bool allowed;
    };
    const QList<Case> cases{
        {"initial right away", "Safari", "Docs", std::nullopt, CaptureTrigger::initial, 0.1, true},
        {"min interval", "Other", "X", std::nullopt, CaptureTrigger::heartbeat, 0.5, false},
        {"same screen early", "Safari", "Docs", std::nullopt, CaptureTrigger::heartbeat, 3, false},
        {"same screen later", "Safari", "Docs", std::nullopt, CaptureTrigger::heartbeat, 8, true},
        {"padded same screen", " Safari\n", "Docs ", QString(""), CaptureTrigger::heartbeat, 3, false},
        {"title case differs", "Safari", "docs", std::nullopt, CaptureTrigger::mouseClick, 1, true},
        {"changed title, heartbeat", "Safari", "Other", std::nullopt, CaptureTrigger::heartbeat, 3, false},
        {"changed title, timer at fallback", "Safari", "Other", std::nullopt, CaptureTrigger::timer, 5, true},
        {"changed title, click", "Safari", "Other", std::nullopt, CaptureTrigger::mouseClick, 1, true},
        {"switch", "Mail", "Inbox", std::nullopt, CaptureTrigger::appSwitch, 1, true},
        {"switch, same screen", "Safari", "Docs", std::nullopt, CaptureTrigger::appSwitch, 1, false},
    };
    for (const auto& c : cases) {
        auto gate = controller();
        gate.markCaptured("Safari", "Docs", std::nullopt, T);
        EXPECT_EQ(gate.shouldCapture(c.app, c.title, c.document, c.trigger, at(c.seconds)), c.allowed) << c.name;
    }
}

TEST(SmartCaptureControllerTest, LevelsScaleWithTheBase)
{
    struct Case {
        ActivityLevel level;
        double base;
        SmartCaptureController::CaptureParameters expected;
    };
    const QList<Case> cases{
        {ActivityLevel::idle, 5, {2.0, 30.0, 2.0, 30.0}},
        {ActivityLevel::normal, 10, {1.0, 10.0, 1.0, 16.0}},
        {ActivityLevel::idle, 10, {2.0, 60.0, 2.0, 60.0}},
        {ActivityLevel::high, 20, {0.5, 12.0, 0.5, 20.0}},
        {ActivityLevel::high, 1, {0.5, 1.0, 0.5, 5.0}},
    };
    for (const auto& c : cases) {
        const auto gate = controller(c.level, c.base);
        EXPECT_EQ((SmartCaptureController::CaptureParameters{gate.minimumInterval, gate.fallbackInterval,
                                                              gate.interactionMergeWindow, gate.maxSameSignatureInterval}),
                  c.expected);
        EXPECT_EQ(gate.currentActivityLevel(), c.level);
    }

    LogCapture log;
    auto gate = controller(ActivityLevel::low);
    EXPECT_TRUE(log.contains("[SmartCapture] 切换活跃度档位: low, min=1.5s, fallback=15.0s, merge=1.5s, sameSig=20.0s"));
    gate.markCaptured("A", "B", std::nullopt, T);
    gate.shouldCapture("A ", "B", std::nullopt, CaptureTrigger::keyboard, at(1));
    EXPECT_TRUE(log.contains("[SmartCapture] shouldCapture: A  | B | trigger=keyboard → false"));

    gate.reset();
    EXPECT_TRUE(gate.shouldCapture("A", "B", std::nullopt, CaptureTrigger::heartbeat, at(0.1)));
    EXPECT_EQ(activityLevelFromRaw("normal"), ActivityLevel::normal);
    EXPECT_FALSE(activityLevelFromRaw("Normal"));
}

TEST(SmartCaptureControllerTest, IdleLevelNeedsLongerGaps)
{
    auto gate = controller(ActivityLevel::idle);
    gate.markCaptured("A", "B", std::nullopt, T);
    EXPECT_FALSE(gate.shouldCapture("A", "C", std::nullopt, CaptureTrigger::heartbeat, at(29)));
    EXPECT_TRUE(gate.shouldCapture("A", "C", std::nullopt, CaptureTrigger::heartbeat, at(30)));
    EXPECT_FALSE(gate.shouldCapture("A", "B", std::nullopt, CaptureTrigger::keyboard, at(29)));
    EXPECT_TRUE(gate.shouldCapture("A", "C", std::nullopt, CaptureTrigger::keyboard, at(2)));
}

} // namespace
} // namespace vesk
