#include "core/capture/capture_frame.h"

#include "core/base/json.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace vesk {
namespace {

QJsonObject parse(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

const char* kFrame = R"({
  "timestamp": "2025-03-14T09:30:05Z", "screenshotPath": "/c/frame_000000.jpg", "frameIndex": 0,
  "accessibility": {"appName": "Safari", "windowTitle": "Docs", "visibleElements": []},
  "inputEvents": [], "trigger": "app_switch", "unknownKey": 1})";

TEST(CaptureFrameTest, DecodesTriggerByRawValueOnly)
{
    const QJsonObject base = parse(kFrame);
    EXPECT_EQ(captureFrameFromJson(base, DateEncoding::iso8601).trigger, CaptureTrigger::appSwitch);

    QJsonObject noTrigger = base;
    noTrigger.remove("trigger");
    QJsonObject nullTrigger = base;
    nullTrigger["trigger"] = QJsonValue::Null;
    for (const auto& object : {noTrigger, nullTrigger}) {
        const CaptureFrame frame = captureFrameFromJson(object, DateEncoding::iso8601);
        EXPECT_FALSE(frame.trigger);
        EXPECT_FALSE(toJson(frame, DateEncoding::iso8601).contains("trigger"));
    }

    QJsonObject caseName = base;
    caseName["trigger"] = "appSwitch";
    EXPECT_THROW(captureFrameFromJson(caseName, DateEncoding::iso8601), DecodeError);
}

TEST(CaptureFrameTest, RequiredAndMalformedFieldsFailTheFrame)
{
    const QJsonObject base = parse(kFrame);
    const auto broken = [&](auto edit) {
        QJsonObject object = base;
        edit(object);
        return object;
    };
    const QList<QJsonObject> failing{
        broken([](QJsonObject& o) { o.remove("inputEvents"); }),
        broken([](QJsonObject& o) { o["frameIndex"] = 1.5; }),
        broken([](QJsonObject& o) { o["timestamp"] = "yesterday"; }),
        broken([](QJsonObject& o) {
            o["accessibility"] = parse(R"({"appName":"A","windowTitle":"","visibleElements":[{"role":"AXButton","position":{"x":10}}]})");
        }),
        broken([](QJsonObject& o) { o["inputEvents"] = QJsonArray{parse(R"({"type":"drag","timestamp":"2025-03-14T09:30:05Z"})")}; }),
    };
    for (const auto& object : failing)
        EXPECT_THROW(captureFrameFromJson(object, DateEncoding::iso8601), DecodeError);

    const AccessibilitySnapshot snapshot = captureFrameFromJson(base, DateEncoding::iso8601).accessibility;
    EXPECT_EQ(snapshot.appName, "Safari");
    EXPECT_FALSE(snapshot.documentPath || snapshot.bundleIdentifier || snapshot.focusedElement);
}

TEST(CaptureFrameTest, RoundTripKeepsEverythingButSubSeconds)
{
    CaptureFrame frame;
    frame.timestamp = QDateTime::fromString("2025-03-14T09:30:05.750Z", Qt::ISODateWithMs);
    frame.screenshotPath = "/c/frame_000007.jpg";
    frame.frameIndex = 7;
    frame.trigger = CaptureTrigger::titleChange;
    frame.accessibility = {"Code", "main.cpp", "/src/main.cpp", "code", "AXButton | Run",
                           {{"AXButton", "Run", std::nullopt, CGPointCodable{1, 2}, CGSizeCodable{3, 4}}}};
    InputEvent move{InputEventType::mouseMove, frame.timestamp, 10.5, 20, std::nullopt, std::nullopt, std::nullopt};
    InputEvent key{InputEventType::keyDown, frame.timestamp, std::nullopt, std::nullopt, 36, std::nullopt,
                   QStringList{"cmd", "shift"}};
    frame.inputEvents = {move, key};

    const QJsonObject json = toJson(frame, DateEncoding::iso8601);
    EXPECT_FALSE(json["inputEvents"].toArray()[0].toObject().contains("modifiers"));
    const CaptureFrame back = captureFrameFromJson(json, DateEncoding::iso8601);

    CaptureFrame expected = frame;
    const QDateTime whole = QDateTime::fromString("2025-03-14T09:30:05Z", Qt::ISODate);
    expected.timestamp = whole;
    for (auto& event : expected.inputEvents)
        event.timestamp = whole;
    EXPECT_EQ(back, expected);
    EXPECT_EQ(back.inputEvents[1].modifiers, (QStringList{"cmd", "shift"}));
}

} // namespace
} // namespace vesk
