#pragma once

#include <QString>

#include <optional>

namespace vesk {

class AudioRecorder;

// Records the microphone into one file at a time (AAC, 16 kHz, mono) through the desktop's
// recorder. Main thread. Without a recorder every start fails.
class AudioCapture final {
public:
    explicit AudioCapture(AudioRecorder* recorder);

    // False with `error` set when recording cannot start; nothing changes then.
    bool startRecording(const QString& path, QString* error = nullptr);
    // The path of the file that was being written, or none.
    std::optional<QString> stopRecording();

    bool isRecording() const { return isRecording_; }
    std::optional<QString> currentFilePath() const { return currentFilePath_; }

private:
    AudioRecorder* recorder_;
    bool isRecording_ = false;
    std::optional<QString> currentFilePath_;
};

} // namespace vesk
