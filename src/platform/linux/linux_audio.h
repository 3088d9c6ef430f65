#pragma once

#include "platform/speech.h"

#include <memory>

class QAudioInput;
class QMediaCaptureSession;
class QMediaRecorder;

namespace vesk {

// Records the default microphone with Qt Multimedia into an MPEG-4 file (AAC, 16 kHz, mono).
// Unavailable when the system lists no audio input. Main thread only (Qt Multimedia objects).
class LinuxAudioRecorder final : public AudioRecorder {
public:
    LinuxAudioRecorder();
    ~LinuxAudioRecorder() override;

    Availability probe() override;
    bool start(const QString& filePath, QString* error = nullptr) override;
    void stop() override;
    bool isRecording() const override;

private:
    std::unique_ptr<QMediaCaptureSession> session_;
    std::unique_ptr<QAudioInput> input_;
    std::unique_ptr<QMediaRecorder> recorder_;
};

// No offline speech recogniser exists on these systems: every locale is reported unsupported and
// start() refuses.
class UnsupportedSpeechRecognizer final : public SpeechRecognizer {
    Q_OBJECT
public:
    using SpeechRecognizer::SpeechRecognizer;

    Availability availability(const QString& localeName) override;
    bool start(const QString& localeName) override;
    void stop() override {}
};

} // namespace vesk
