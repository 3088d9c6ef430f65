// libvesk_call_audio.so: the call-audio recorder on Qt Multimedia, opened by the platform library
// on first use (see call_audio_module.h). Links Qt Core and Qt Multimedia only. Main thread (Qt
// Multimedia objects).

#include "platform/linux/call_audio_module.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QUrl>

#include <memory>

namespace vesk {
namespace {

class QtCallAudioModule final : public CallAudioModule {
public:
    ~QtCallAudioModule() override { stop(); }

    bool hasInput() override { return !QMediaDevices::audioInputs().isEmpty(); }

    bool start(const QString& filePath, bool* noInput, QString* error) override
    {
        stop();
        *noInput = false;
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull()) {
            *noInput = true;
            return false;
        }
        session_ = std::make_unique<QMediaCaptureSession>();
        input_ = std::make_unique<QAudioInput>(device);
        recorder_ = std::make_unique<QMediaRecorder>();
        session_->setAudioInput(input_.get());
        session_->setRecorder(recorder_.get());

        QMediaFormat format(QMediaFormat::MPEG4);
        format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
        recorder_->setMediaFormat(format);
        recorder_->setAudioSampleRate(16000);
        recorder_->setAudioChannelCount(1);
        recorder_->setQuality(QMediaRecorder::NormalQuality);
        recorder_->setEncodingMode(QMediaRecorder::ConstantQualityEncoding);
        recorder_->setOutputLocation(QUrl::fromLocalFile(filePath));
        recorder_->record();
        if (recorder_->error() != QMediaRecorder::NoError) {
            *error = recorder_->errorString();
            stop();
            return false;
        }
        return true;
    }

    void stop() override
    {
        if (recorder_)
            recorder_->stop();
        recorder_.reset();
        input_.reset();
        session_.reset();
    }

private:
    std::unique_ptr<QMediaCaptureSession> session_;
    std::unique_ptr<QAudioInput> input_;
    std::unique_ptr<QMediaRecorder> recorder_;
};

} // namespace
} // namespace vesk

extern "C" Q_DECL_EXPORT vesk::CallAudioModule* vesk_create_call_audio_module()
{
    return new vesk::QtCallAudioModule();
}
