#include "core/capture/audio_capture.h"

#include "core/base/private_storage.h"
#include "platform/speech.h"

#include <QFile>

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
    // The recorder writes into a file that already exists 0600, so the call is private to the user
    // from its first byte.
    QFile file(path);
    const bool created = !file.exists() && file.open(QIODevice::WriteOnly) && PrivateStorage::restrictFile(file);
    file.close();
    if (!recorder_->start(path, error)) {
        if (created)
            QFile::remove(path);
        return false;
    }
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
