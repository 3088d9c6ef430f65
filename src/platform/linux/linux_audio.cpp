#include "platform/linux/linux_audio.h"

#include "core/config/l10n.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QUrl>

namespace vesk {

LinuxAudioRecorder::LinuxAudioRecorder() = default;

LinuxAudioRecorder::~LinuxAudioRecorder()
{
    stop();
}

Availability LinuxAudioRecorder::probe()
{
    if (QMediaDevices::audioInputs().isEmpty())
        return Availability::no(L10n::string(QStringLiteral("没有可用的麦克风。")));
    return Availability::yes();
}

bool LinuxAudioRecorder::start(const QString& filePath, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        stop();
        return false;
    };
    stop();
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return fail(L10n::string(QStringLiteral("没有可用的麦克风。")));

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
    if (recorder_->error() != QMediaRecorder::NoError)
        return fail(recorder_->errorString());
    return true;
}

void LinuxAudioRecorder::stop()
{
    if (recorder_)
        recorder_->stop();
    recorder_.reset();
    input_.reset();
    session_.reset();
}

bool LinuxAudioRecorder::isRecording() const
{
    // Between start() and stop(), whether or not the backend has begun writing yet.
    return recorder_ != nullptr;
}

Availability UnsupportedSpeechRecognizer::availability(const QString& localeName)
{
    return Availability::no(
        L10n::format(QStringLiteral("没有 %@ 的语音识别：本机没有安装离线识别器。"), localeName));
}

bool UnsupportedSpeechRecognizer::start(const QString&)
{
    return false;
}

} // namespace vesk
