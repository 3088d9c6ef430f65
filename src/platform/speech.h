#pragma once

#include "platform/availability.h"

#include <QObject>
#include <QString>

namespace vesk {

// Speech-to-text from the microphone.
class SpeechRecognizer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SpeechRecognizer() override = default;

    // Whether recognition of `localeName` ("zh_CN", "en_US") can run here.
    virtual Availability availability(const QString& localeName) = 0;
    // Starts listening; false when it could not start (failed() is not emitted then).
    virtual bool start(const QString& localeName) = 0;
    // Stops listening; a last finalResult may follow. Safe twice.
    virtual void stop() = 0;

signals:
    void partialResult(const QString& text);
    void finalResult(const QString& text);
    void failed(const QString& message);
};

// Records microphone audio to a file (AAC, 16 kHz, mono) while a call is going on.
class AudioRecorder {
public:
    virtual ~AudioRecorder() = default;

    virtual Availability probe() = 0;
    // Starts writing to `filePath`; false with `error` set when recording cannot start.
    virtual bool start(const QString& filePath, QString* error = nullptr) = 0;
    // Finishes the file. Safe twice.
    virtual void stop() = 0;
    virtual bool isRecording() const = 0;
};

} // namespace vesk
