#pragma once

// The records that leave the capture side: one frame (screenshot file, accessibility snapshot of
// the frontmost window, input events since the previous frame) and its parts, with their JSON form.
// Plain values; safe to copy between threads.

#include "core/base/date_coding.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

enum class CaptureTrigger { heartbeat, appSwitch, mouseClick, keyboard, scroll, initial, timer, titleChange };

QString toRaw(CaptureTrigger trigger);
std::optional<CaptureTrigger> captureTriggerFromRaw(const QString& raw);

enum class InputEventType { mouseClick, mouseMove, mouseScroll, keyDown, keyUp };

QString toRaw(InputEventType type);
std::optional<InputEventType> inputEventTypeFromRaw(const QString& raw);

// Screen position in points.
struct CGPointCodable {
    double x = 0;
    double y = 0;
    bool operator==(const CGPointCodable&) const = default;
};

struct CGSizeCodable {
    double width = 0;
    double height = 0;
    bool operator==(const CGSizeCodable&) const = default;
};

struct UIElement {
    QString role;
    std::optional<QString> title;
    std::optional<QString> value;
    std::optional<CGPointCodable> position;
    std::optional<CGSizeCodable> size;
    bool operator==(const UIElement&) const = default;
};

struct AccessibilitySnapshot {
    QString appName;
    QString windowTitle;
    std::optional<QString> documentPath;
    std::optional<QString> bundleIdentifier;
    std::optional<QString> focusedElement;
    QList<UIElement> visibleElements;
    bool operator==(const AccessibilitySnapshot&) const = default;
};

struct InputEvent {
    InputEventType type = InputEventType::mouseClick;
    QDateTime timestamp;
    std::optional<double> x;
    std::optional<double> y;
    std::optional<qint64> keyCode;
    std::optional<QString> characters;  // never set by the recorder: frames carry no typed text
    std::optional<QStringList> modifiers;  // from "cmd", "opt", "ctrl", "shift" in that order
    bool operator==(const InputEvent&) const = default;
};

struct CaptureFrame {
    QDateTime timestamp;
    QString screenshotPath;  // absolute path of the frame's JPEG, owned by the recording folder
    AccessibilitySnapshot accessibility;
    QList<InputEvent> inputEvents;
    qint64 frameIndex = 0;  // the capture index that also names the JPEG file
    std::optional<CaptureTrigger> trigger;
    bool operator==(const CaptureFrame&) const = default;
};

// JSON form. Decoders throw DecodeError when a required key is missing or mistyped, when an
// enumeration holds an unknown raw value, or when a date does not read in `dates`; unknown keys are
// ignored and absent optional fields are left out when encoding.
QJsonObject toJson(const CGPointCodable& point);
QJsonObject toJson(const CGSizeCodable& size);
QJsonObject toJson(const UIElement& element);
QJsonObject toJson(const AccessibilitySnapshot& snapshot);
QJsonObject toJson(const InputEvent& event, DateEncoding dates);
QJsonObject toJson(const CaptureFrame& frame, DateEncoding dates);

CGPointCodable pointFromJson(const QJsonObject& object);
CGSizeCodable sizeFromJson(const QJsonObject& object);
UIElement uiElementFromJson(const QJsonObject& object);
AccessibilitySnapshot accessibilitySnapshotFromJson(const QJsonObject& object);
InputEvent inputEventFromJson(const QJsonObject& object, DateEncoding dates);
CaptureFrame captureFrameFromJson(const QJsonObject& object, DateEncoding dates);

QJsonArray framesToJson(const QList<CaptureFrame>& frames, DateEncoding dates);
// Fails as a whole when any element fails (or is not an object).
QList<CaptureFrame> framesFromJson(const QJsonArray& array, DateEncoding dates);

} // namespace vesk
