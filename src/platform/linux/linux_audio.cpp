#include "platform/linux/linux_audio.h"

#include "core/base/log.h"
#include "core/config/l10n.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace vesk {

namespace {

const QString audioLogTag = QStringLiteral("CallAudio");

} // namespace

LinuxAudioRecorder::LinuxAudioRecorder() = default;

LinuxAudioRecorder::~LinuxAudioRecorder()
{
    stop();
}

QStringList LinuxAudioRecorder::moduleCandidates()
{
    const QString name = QStringLiteral("libvesk_call_audio.so");
    QStringList candidates;
    if (QCoreApplication::instance())
        candidates.append(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../lib/vesk/") + name));
    candidates.append(QStringLiteral(VESK_CALL_AUDIO_MODULE));
    return candidates;
}

CallAudioModule* LinuxAudioRecorder::module(QString* why)
{
    if (module_ || !moduleError_.isEmpty()) {
        *why = moduleError_;
        return module_.get();
    }
    QStringList tried;
    for (const QString& candidate : moduleCandidates()) {
        if (!QFileInfo::exists(candidate)) {
            tried.append(candidate + QStringLiteral(": not found"));
            continue;
        }
        library_.setFileName(candidate);
        const auto create = reinterpret_cast<CreateCallAudioModule>(library_.resolve(createCallAudioModuleSymbol));
        if (!create) {
            tried.append(library_.errorString());
            continue;
        }
        module_.reset(create());
        logLine(audioLogTag, QStringLiteral("opened %1").arg(candidate));
        return module_.get();
    }
    moduleError_ = tried.join(QStringLiteral("; "));
    logLine(audioLogTag, QStringLiteral("the call-audio module cannot be opened: %1").arg(moduleError_));
    *why = moduleError_;
    return nullptr;
}

Availability LinuxAudioRecorder::probe()
{
    QString why;
    CallAudioModule* audio = module(&why);
    if (!audio)
        return Availability::no(L10n::format(QStringLiteral("通话录音组件无法加载：%@"), why));
    if (!audio->hasInput())
        return Availability::no(L10n::string(QStringLiteral("没有可用的麦克风。")));
    return Availability::yes();
}

bool LinuxAudioRecorder::start(const QString& filePath, QString* error)
{
    stop();
    QString why;
    CallAudioModule* audio = module(&why);
    bool noInput = false;
    if (audio && audio->start(filePath, &noInput, &why)) {
        recording_ = true;
        return true;
    }
    if (error) {
        if (!audio)
            *error = L10n::format(QStringLiteral("通话录音组件无法加载：%@"), why);
        else if (noInput)
            *error = L10n::string(QStringLiteral("没有可用的麦克风。"));
        else
            *error = why;
    }
    return false;
}

void LinuxAudioRecorder::stop()
{
    if (module_)
        module_->stop();
    recording_ = false;
}

bool LinuxAudioRecorder::isRecording() const
{
    // Between start() and stop(), whether or not the backend has begun writing yet.
    return recording_;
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
