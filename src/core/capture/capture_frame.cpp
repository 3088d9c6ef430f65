#include "core/capture/capture_frame.h"

#include "core/base/enum_names.h"
#include "core/base/json.h"
#include "core/base/json_strict.h"

namespace vesk {

namespace {

// Stored raw values, in the order of the enumerations' cases.
constexpr const char* kTriggerNames[] = {"heartbeat", "app_switch", "mouse_click", "keyboard",
                                         "scroll", "initial", "timer", "title_change"};
constexpr const char* kInputEventTypeNames[] = {"mouse_click", "mouse_move", "mouse_scroll", "key_down", "key_up"};

} // namespace

QString toRaw(CaptureTrigger trigger) { return enums::rawName(kTriggerNames, trigger); }
std::optional<CaptureTrigger> captureTriggerFromRaw(const QString& raw)
{
    return enums::fromRawName<CaptureTrigger>(kTriggerNames, raw);
}
QString toRaw(InputEventType type) { return enums::rawName(kInputEventTypeNames, type); }
std::optional<InputEventType> inputEventTypeFromRaw(const QString& raw)
{
    return enums::fromRawName<InputEventType>(kInputEventTypeNames, raw);
}

QJsonObject toJson(const CGPointCodable& point)
{
    return QJsonObject{{QStringLiteral("x"), point.x}, {QStringLiteral("y"), point.y}};
}

QJsonObject toJson(const CGSizeCodable& size)
{
    return QJsonObject{{QStringLiteral("width"), size.width}, {QStringLiteral("height"), size.height}};
}

QJsonObject toJson(const UIElement& element)
{
    QJsonObject object{{QStringLiteral("role"), element.role}};
    json::insertIfPresent(object, QStringLiteral("title"), element.title);
    json::insertIfPresent(object, QStringLiteral("value"), element.value);
    if (element.position)
        object.insert(QStringLiteral("position"), toJson(*element.position));
    if (element.size)
        object.insert(QStringLiteral("size"), toJson(*element.size));
    return object;
}

QJsonObject toJson(const AccessibilitySnapshot& snapshot)
{
    QJsonObject object{{QStringLiteral("appName"), snapshot.appName},
                       {QStringLiteral("windowTitle"), snapshot.windowTitle}};
    json::insertIfPresent(object, QStringLiteral("documentPath"), snapshot.documentPath);
    json::insertIfPresent(object, QStringLiteral("bundleIdentifier"), snapshot.bundleIdentifier);
    json::insertIfPresent(object, QStringLiteral("focusedElement"), snapshot.focusedElement);
    QJsonArray elements;
    for (const auto& element : snapshot.visibleElements)
        elements.append(toJson(element));
    object.insert(QStringLiteral("visibleElements"), elements);
    return object;
}

QJsonObject toJson(const InputEvent& event, DateEncoding dates)
{
    QJsonObject object{{QStringLiteral("type"), toRaw(event.type)},
                       {QStringLiteral("timestamp"), dates::toJson(event.timestamp, dates)}};
    json::insertIfPresent(object, QStringLiteral("x"), event.x);
    json::insertIfPresent(object, QStringLiteral("y"), event.y);
    if (event.keyCode)
        object.insert(QStringLiteral("keyCode"), static_cast<double>(*event.keyCode));
    json::insertIfPresent(object, QStringLiteral("characters"), event.characters);
    if (event.modifiers)
        object.insert(QStringLiteral("modifiers"), QJsonArray::fromStringList(*event.modifiers));
    return object;
}

QJsonObject toJson(const CaptureFrame& frame, DateEncoding dates)
{
    QJsonArray events;
    for (const auto& event : frame.inputEvents)
        events.append(toJson(event, dates));
    QJsonObject object{{QStringLiteral("timestamp"), dates::toJson(frame.timestamp, dates)},
                       {QStringLiteral("screenshotPath"), frame.screenshotPath},
                       {QStringLiteral("accessibility"), toJson(frame.accessibility)},
                       {QStringLiteral("inputEvents"), events},
                       {QStringLiteral("frameIndex"), static_cast<double>(frame.frameIndex)}};
    if (frame.trigger)
        object.insert(QStringLiteral("trigger"), toRaw(*frame.trigger));
    return object;
}

CGPointCodable pointFromJson(const QJsonObject& object)
{
    return {json::number(object, QStringLiteral("x")).required(), json::number(object, QStringLiteral("y")).required()};
}

CGSizeCodable sizeFromJson(const QJsonObject& object)
{
    return {json::number(object, QStringLiteral("width")).required(),
            json::number(object, QStringLiteral("height")).required()};
}

UIElement uiElementFromJson(const QJsonObject& object)
{
    UIElement element;
    element.role = json::string(object, QStringLiteral("role")).required();
    element.title = json::strict::optionalString(object, "title");
    element.value = json::strict::optionalString(object, "value");
    if (const auto position = json::strict::optionalObject(object, "position"))
        element.position = pointFromJson(*position);
    if (const auto size = json::strict::optionalObject(object, "size"))
        element.size = sizeFromJson(*size);
    return element;
}

AccessibilitySnapshot accessibilitySnapshotFromJson(const QJsonObject& object)
{
    AccessibilitySnapshot snapshot;
    snapshot.appName = json::string(object, QStringLiteral("appName")).required();
    snapshot.windowTitle = json::string(object, QStringLiteral("windowTitle")).required();
    snapshot.documentPath = json::strict::optionalString(object, "documentPath");
    snapshot.bundleIdentifier = json::strict::optionalString(object, "bundleIdentifier");
    snapshot.focusedElement = json::strict::optionalString(object, "focusedElement");
    for (const auto& value : json::strict::requiredArray(object, "visibleElements")) {
        if (!value.isObject())
            throw DecodeError("visibleElements holds a non-object");
        snapshot.visibleElements.append(uiElementFromJson(value.toObject()));
    }
    return snapshot;
}

InputEvent inputEventFromJson(const QJsonObject& object, DateEncoding dates)
{
    InputEvent event;
    const QString rawType = json::string(object, QStringLiteral("type")).required();
    const auto type = inputEventTypeFromRaw(rawType);
    if (!type)
        throw DecodeError("unknown input event type \"" + rawType.toStdString() + "\"");
    event.type = *type;
    event.timestamp = json::strict::requiredDate(object, "timestamp", dates);
    event.x = json::strict::optionalDouble(object, "x");
    event.y = json::strict::optionalDouble(object, "y");
    event.keyCode = json::strict::optionalInt(object, "keyCode");
    event.characters = json::strict::optionalString(object, "characters");
    event.modifiers = json::strict::optionalStringList(object, "modifiers");
    return event;
}

CaptureFrame captureFrameFromJson(const QJsonObject& object, DateEncoding dates)
{
    CaptureFrame frame;
    frame.timestamp = json::strict::requiredDate(object, "timestamp", dates);
    frame.screenshotPath = json::string(object, QStringLiteral("screenshotPath")).required();
    frame.accessibility = accessibilitySnapshotFromJson(json::strict::requiredObject(object, "accessibility"));
    for (const auto& value : json::strict::requiredArray(object, "inputEvents")) {
        if (!value.isObject())
            throw DecodeError("inputEvents holds a non-object");
        frame.inputEvents.append(inputEventFromJson(value.toObject(), dates));
    }
    frame.frameIndex = json::integer(object, QStringLiteral("frameIndex")).required();
    if (const auto raw = json::strict::optionalString(object, "trigger")) {
        frame.trigger = captureTriggerFromRaw(*raw);
        if (!frame.trigger)
            throw DecodeError("unknown trigger \"" + raw->toStdString() + "\"");
    }
    return frame;
}

QJsonArray framesToJson(const QList<CaptureFrame>& frames, DateEncoding dates)
{
    QJsonArray array;
    for (const auto& frame : frames)
        array.append(toJson(frame, dates));
    return array;
}

QList<CaptureFrame> framesFromJson(const QJsonArray& array, DateEncoding dates)
{
    QList<CaptureFrame> frames;
    frames.reserve(array.size());
    for (const auto& value : array) {
        if (!value.isObject())
            throw DecodeError("frame list holds a non-object");
        frames.append(captureFrameFromJson(value.toObject(), dates));
    }
    return frames;
}

} // namespace vesk
