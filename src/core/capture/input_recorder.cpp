#include "core/capture/input_recorder.h"

#include "core/base/log.h"
#include "platform/input.h"

#include <pthread.h>

#include <chrono>

namespace vesk {

InputRecorder::InputRecorder(InputEventTap& tap, const Clock& clock)
    : tap_(tap)
    , clock_(clock)
{
}

InputRecorder::~InputRecorder()
{
    stopRecording();
    joinSetUpThread();
}

void InputRecorder::joinSetUpThread()
{
    if (setUpThread_.joinable())
        setUpThread_.join();
}

void InputRecorder::startRecording()
{
    if (isRecording_.exchange(true))
        return;
    {
        std::lock_guard lock(lock_);
        events_.clear();
    }
    joinSetUpThread();
    mouseMoveCounter_ = 0;
    quint64 generation;
    {
        std::lock_guard lock(readyLock_);
        generation = ++recordingGeneration_;
        isInputTapReady_ = false;
    }
    setUpThread_ = std::thread([this, generation] {
        pthread_setname_np(pthread_self(), "Vesk.InputRecord");  // 15 characters at most
        setUp(generation);
    });
}

void InputRecorder::setUp(quint64 generation)
{
    std::lock_guard tapLock(tapLock_);
    {
        std::lock_guard lock(readyLock_);
        if (recordingGeneration_ != generation)
            return;  // a stop or a newer start came first: install nothing
    }
    if (!tap_.start([this](const RawInputEvent& event) { handleEvent(event); }))
        logLine(QStringLiteral("InputRecorder"),
                QStringLiteral("the input tap did not start: frames of this recording carry no input events"));
    // Ready also when the tap could not be installed: frames then simply carry no input.
    std::lock_guard lock(readyLock_);
    if (recordingGeneration_ == generation) {
        isInputTapReady_ = true;
        readyCondition_.notify_all();
    }
}

void InputRecorder::stopRecording()
{
    if (!isRecording_.exchange(false))
        return;
    {
        std::lock_guard lock(readyLock_);
        ++recordingGeneration_;
        isInputTapReady_ = false;
        readyCondition_.notify_all();
    }
    {
        std::lock_guard tapLock(tapLock_);
        tap_.stop();
    }
    joinSetUpThread();
}

QList<InputEvent> InputRecorder::drainEvents()
{
    std::lock_guard lock(lock_);
    return std::exchange(events_, {});
}

QList<InputEvent> InputRecorder::getEvents() const
{
    std::lock_guard lock(lock_);
    return events_;
}

qsizetype InputRecorder::eventCount() const
{
    std::lock_guard lock(lock_);
    return events_.size();
}

bool InputRecorder::isInputTapReady() const
{
    std::lock_guard lock(readyLock_);
    return isInputTapReady_;
}

bool InputRecorder::waitUntilReady(double timeoutSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(std::max(0.0, timeoutSeconds)));
    std::unique_lock lock(readyLock_);
    const quint64 generation = recordingGeneration_;
    const bool settled = readyCondition_.wait_until(
        lock, deadline, [&] { return isInputTapReady_ || recordingGeneration_ != generation; });
    return settled && isInputTapReady_ && recordingGeneration_ == generation;
}

void InputRecorder::setOnSignificantEvent(SignificantEventHandler handler)
{
    std::lock_guard lock(handlerLock_);
    onSignificantEvent_ = std::move(handler);
}

void InputRecorder::setExclusion(Exclusion exclusion)
{
    std::lock_guard lock(handlerLock_);
    exclusion_ = std::move(exclusion);
}

void InputRecorder::handleEvent(const RawInputEvent& raw)
{
    if (!isRecording_.load())
        return;
    InputEvent event;
    bool pointer = true;
    switch (raw.kind) {
    case RawInputEvent::Kind::mouseDown:
        if (raw.button != RawInputEvent::Button::left && raw.button != RawInputEvent::Button::right)
            return;
        event.type = InputEventType::mouseClick;
        break;
    case RawInputEvent::Kind::mouseMoved:
        if (++mouseMoveCounter_ % 20 != 0)
            return;
        event.type = InputEventType::mouseMove;
        break;
    case RawInputEvent::Kind::scroll:
        event.type = InputEventType::mouseScroll;
        break;
    case RawInputEvent::Kind::keyDown:
    case RawInputEvent::Kind::keyUp:
        event.type = raw.kind == RawInputEvent::Kind::keyDown ? InputEventType::keyDown : InputEventType::keyUp;
        pointer = false;
        break;
    case RawInputEvent::Kind::mouseUp:
        return;
    }
    Exclusion exclusion;
    {
        std::lock_guard lock(handlerLock_);
        exclusion = exclusion_;
    }
    if (exclusion && exclusion(raw))
        return;

    QStringList modifiers;
    if (raw.modifiers & unsigned(ModifierKey::command))
        modifiers << QStringLiteral("cmd");
    if (raw.modifiers & unsigned(ModifierKey::option))
        modifiers << QStringLiteral("opt");
    if (raw.modifiers & unsigned(ModifierKey::control))
        modifiers << QStringLiteral("ctrl");
    if (raw.modifiers & unsigned(ModifierKey::shift))
        modifiers << QStringLiteral("shift");
    if (!modifiers.isEmpty())
        event.modifiers = modifiers;

    event.timestamp = clock_.now();
    if (pointer) {
        event.x = raw.position.x();
        event.y = raw.position.y();
    } else {
        // Key codes with the Shift state spell out what was typed, passwords included: keep the
        // code only where it names a command (a chord) or a key that types nothing.
        const bool chord = raw.modifiers &
                           (unsigned(ModifierKey::command) | unsigned(ModifierKey::option) | unsigned(ModifierKey::control));
        if (chord || !raw.textKey)
            event.keyCode = raw.keyCode;
    }
    {
        std::lock_guard lock(lock_);
        events_.append(event);
    }
    if (event.type == InputEventType::mouseClick || event.type == InputEventType::mouseScroll ||
        event.type == InputEventType::keyDown) {
        SignificantEventHandler handler;
        {
            std::lock_guard lock(handlerLock_);
            handler = onSignificantEvent_;
        }
        if (handler)
            handler(event.type);
    }
}

} // namespace vesk
