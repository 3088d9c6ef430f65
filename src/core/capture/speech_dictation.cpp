#include "core/capture/speech_dictation.h"

#include "platform/speech.h"

#include <QMetaObject>

namespace vesk {

DictationEngine::DictationEngine(SpeechRecognizer* recognizer)
    : recognizer_(recognizer)
{
}

DictationEngine::~DictationEngine() { stop(); }

void DictationEngine::start(TextHandler onText, ErrorHandler onError)
{
    if (!recognizer_)
        throw DictationError(-1, QStringLiteral("中文语音识别不可用"));
    stop();
    isStopping_ = false;
    connections_ = std::make_unique<QObject>();
    const auto deliver = [onText](bool isFinal) {
        return [onText, isFinal](const QString& text) {
            if (onText)
                onText(text, isFinal);
        };
    };
    QObject::connect(recognizer_, &SpeechRecognizer::partialResult, connections_.get(), deliver(false),
                     Qt::DirectConnection);
    QObject::connect(recognizer_, &SpeechRecognizer::finalResult, connections_.get(), deliver(true),
                     Qt::DirectConnection);
    QObject::connect(recognizer_, &SpeechRecognizer::failed, connections_.get(),
                     [this, onError](const QString& message) {
                         // Ends caused by our own stop, or by a cancel, are not errors.
                         if (isStopping_ || message.toLower().contains(QStringLiteral("cancel")))
                             return;
                         if (onError)
                             onError(QStringLiteral("语音识别中断：") + message);
                     },
                     Qt::DirectConnection);
    if (!recognizer_->start(localeName)) {
        connections_.reset();
        throw DictationError(-2, QStringLiteral("没有可用的音频输入设备"));
    }
}

void DictationEngine::stop()
{
    isStopping_ = true;
    if (recognizer_ && connections_)
        recognizer_->stop();
    connections_.reset();
}

SpeechDictation::SpeechDictation(SpeechRecognizer* recognizer, QObject* parent)
    : QObject(parent)
    , engine_(recognizer)
{
}

void SpeechDictation::setListening(bool value)
{
    if (value != isListening_) {
        isListening_ = value;
        emit isListeningChanged();
    }
}

void SpeechDictation::setLiveText(const QString& value)
{
    if (value != liveText_) {
        liveText_ = value;
        emit liveTextChanged();
    }
}

void SpeechDictation::setAvailability(const Availability& value)
{
    if (!(value == availability_)) {
        availability_ = value;
        emit availabilityChanged();
    }
}

void SpeechDictation::setErrorMessage(const std::optional<QString>& value)
{
    if (value != errorMessage_) {
        errorMessage_ = value;
        emit errorMessageChanged();
    }
}

void SpeechDictation::setActiveTarget(const std::optional<QString>& value)
{
    if (value != activeTarget_) {
        activeTarget_ = value;
        emit activeTargetChanged();
    }
}

QCoro::Task<void> SpeechDictation::prepare()
{
    // The desktop has no authorisation step for speech or the microphone; what remains is whether
    // a Chinese recogniser exists here at all.
    SpeechRecognizer* recognizer = engine_.recognizer();
    if (!recognizer || !recognizer->availability(DictationEngine::localeName).available) {
        setAvailability({Availability::Kind::unsupported, false, QStringLiteral("系统不支持中文语音识别")});
        co_return;
    }
    setAvailability({Availability::Kind::ready, true, {}});
}

QCoro::Task<void> SpeechDictation::start(QString target, QString seedText)
{
    if (isListening_)
        stop();
    if (availability_.kind != Availability::Kind::ready) {
        QPointer<SpeechDictation> self(this);
        co_await prepare();
        if (!self || availability_.kind != Availability::Kind::ready)
            co_return;
    }
    setErrorMessage(std::nullopt);
    setLiveText(QString());
    setActiveTarget(target);

    QString prefix;
    if (!seedText.isEmpty())
        prefix = seedText.endsWith(u'\n') ? seedText : seedText + u' ';

    // Results travel to the main thread queued, so some of a stopped run may still be on their way
    // when the next run starts: each carries its run, and only the current run's are delivered
    // (into the field chosen for it, never into the one chosen after).
    const quint64 run = ++run_;
    QPointer<SpeechDictation> weak(this);
    auto onText = [weak, prefix, run](const QString& text, bool isFinal) {
        QMetaObject::invokeMethod(
            weak.data(),
            [weak, prefix, text, isFinal, run] {
                if (!weak || !weak->isListening_ || weak->run_ != run)
                    return;
                weak->setLiveText(text);
                if (weak->onUpdate)
                    weak->onUpdate(prefix + text, isFinal);
            },
            Qt::QueuedConnection);
    };
    auto onError = [weak, run](const QString& message) {
        QMetaObject::invokeMethod(
            weak.data(),
            [weak, message, run] {
                if (!weak || weak->run_ != run)
                    return;
                weak->setErrorMessage(message);
                weak->setListening(false);
                weak->setActiveTarget(std::nullopt);
                weak->setLiveText(QString());
            },
            Qt::QueuedConnection);
    };
    try {
        engine_.start(onText, onError);
        setListening(true);
    } catch (const DictationError& error) {
        setErrorMessage(QStringLiteral("无法启动麦克风：") + error.description);
        setActiveTarget(std::nullopt);
    }
}

void SpeechDictation::stop()
{
    if (!isListening_)
        return;
    ++run_;
    engine_.stop();
    setListening(false);
    setActiveTarget(std::nullopt);
    setLiveText(QString());
}

} // namespace vesk
