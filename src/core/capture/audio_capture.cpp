#include "core/capture/audio_capture.h"

#include "platform/speech.h"

namespace vesk {

AudioCapture::AudioCapture(AudioRecorder* recorder)
    : recorder_(recorder)
{
}

bool AudioCapture::startRecording(const QString& path, QString* error)
{
    if (!recorder_) {
        if (error)
            *error = QStringLiteral("no audio recorder");
        return false;
    }
    if (!recorder_->start(path, error))
        return false;
    isRecording_ = true;
    currentFilePath_ = path;
    return true;
}

std::optional<QString> AudioCapture::stopRecording()
{
    if (recorder_ && isRecording_)
        recorder_->stop();
    isRecording_ = false;
    return std::exchange(currentFilePath_, std::nullopt);
}

} // namespace vesk
