#include "core/capture/capture_frame.h"

#include "core/base/json.h"

#include <array>
#include <utility>

namespace vesk {

namespace {

constexpr std::array<std::pair<CaptureTrigger, const char*>, 8> kTriggers{{
    {CaptureTrigger::heartbeat, "heartbeat"},
    {CaptureTrigger::appSwitch, "app_switch"},
    {CaptureTrigger::mouseClick, "mouse_click"},
    {CaptureTrigger::keyboard, "keyboard"},
    {CaptureTrigger::scroll, "scroll"},
    {CaptureTrigger::initial, "initial"},
    {CaptureTrigger::timer, "timer"},
    {CaptureTrigger::titleChange, "title_change"},
}};

constexpr std::array<std::pair<InputEventType, const char*>, 5> kEventTypes{{
    {InputEventType::mouseClick, "mouse_click"},
    {InputEventType::mouseMove, "mouse_move"},
    {InputEventType::mouseScroll, "mouse_scroll"},
    {InputEventType::keyDown, "key_down"},
    {InputEventType::keyUp, "key_up"},
}};

template <class E, std::size_t N>
QString rawOf(const std::array<std::pair<E, const char*>, N>& table, E value)
{
    for (const auto& [e, raw] : table) {
        if (e == value)
            return QString::fromLatin1(raw);
    }
    return {};
}

template <class E, std::size_t N>
std::optional<E> fromRawIn(const std::array<std::pair<E, const char*>, N>& table, const QString& raw)
{
    for (const auto& [e, text] : table) {
        if (raw == QLatin1String(text))
            return e;
    }
    return std::nullopt;
}

QJsonObject requiredObject(const QJsonObject& object, const QString& key)
{
    return json::object(object, key).required();
}

std::optional<QJsonObject> optionalObject(const QJsonObject& object, const QString& key)
{
    const auto field = json::object(object, key);
    if (field.wrongType())
        field.required();  // throws
    return field.optional();
}

std::optional<QString> optionalString(const QJsonObject& object, const QString& key)
{
    const auto field = json::string(object, key);
    if (field.wrongType())
        field.required();
    return field.optional();
}

std::optional<double> optionalNumber(const QJsonObject& object, const QString& key)
{
    const auto field = json::number(object, key);
    if (field.wrongType())
        field.required();
    return field.optional();
}

QDateTime requiredDate(const QJsonObject& object, const QString& key, DateEncoding dates)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it->isNull())
        throw DecodeError("missing key \"" + key.toStdString() + "\"");
    const auto date = dates::fromJson(*it, dates);
    if (!date)
        throw DecodeError("unreadable date in \"" + key.toStdString() + "\"");
    return *date;
}

QJsonArray requiredArray(const QJsonObject& object, const QString& key)
{
    return json::array(object, key).required();
}

} // namespace

QString toRaw(CaptureTrigger trigger) { return rawOf(kTriggers, trigger); }
std::optional<CaptureTrigger> captureTriggerFromRaw(const QString& raw) { return fromRawIn(kTriggers, raw); }
QString toRaw(InputEventType type) { return rawOf(kEventTypes, type); }
std::optional<InputEventType> inputEventTypeFromRaw(const QString& raw) { return fromRawIn(kEventTypes, raw); }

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
    element.title = optionalString(object, QStringLiteral("title"));
    element.value = optionalString(object, QStringLiteral("value"));
    if (const auto position = optionalObject(object, QStringLiteral("position")))
        element.position = pointFromJson(*position);
    if (const auto size = optionalObject(object, QStringLiteral("size")))
        element.size = sizeFromJson(*size);
    return element;
}

AccessibilitySnapshot accessibilitySnapshotFromJson(const QJsonObject& object)
{
    AccessibilitySnapshot snapshot;
    snapshot.appName = json::string(object, QStringLiteral("appName")).required();
    snapshot.windowTitle = json::string(object, QStringLiteral("windowTitle")).required();
    snapshot.documentPath = optionalString(object, QStringLiteral("documentPath"));
    snapshot.bundleIdentifier = optionalString(object, QStringLiteral("bundleIdentifier"));
    snapshot.focusedElement = optionalString(object, QStringLiteral("focusedElement"));
    for (const auto& value : requiredArray(object, QStringLiteral("visibleElements"))) {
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
    event.timestamp = requiredDate(object, QStringLiteral("timestamp"), dates);
    event.x = optionalNumber(object, QStringLiteral("x"));
    event.y = optionalNumber(object, QStringLiteral("y"));
    const auto keyCode = json::integer(object, QStringLiteral("keyCode"));
    if (keyCode.wrongType())
        keyCode.required();
    event.keyCode = keyCode.optional();
    event.characters = optionalString(object, QStringLiteral("characters"));
    const auto modifiers = json::array(object, QStringLiteral("modifiers"));
    if (modifiers.wrongType())
        modifiers.required();
    if (modifiers.ok()) {
        QStringList names;
        for (const auto& value : modifiers.value) {
            if (!value.isString())
                throw DecodeError("modifiers holds a non-string");
            names.append(value.toString());
        }
        event.modifiers = names;
    }
    return event;
}

CaptureFrame captureFrameFromJson(const QJsonObject& object, DateEncoding dates)
{
    CaptureFrame frame;
    frame.timestamp = requiredDate(object, QStringLiteral("timestamp"), dates);
    frame.screenshotPath = json::string(object, QStringLiteral("screenshotPath")).required();
    frame.accessibility = accessibilitySnapshotFromJson(requiredObject(object, QStringLiteral("accessibility")));
    for (const auto& value : requiredArray(object, QStringLiteral("inputEvents"))) {
        if (!value.isObject())
            throw DecodeError("inputEvents holds a non-object");
        frame.inputEvents.append(inputEventFromJson(value.toObject(), dates));
    }
    frame.frameIndex = json::integer(object, QStringLiteral("frameIndex")).required();
    if (const auto raw = optionalString(object, QStringLiteral("trigger"))) {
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
