#pragma once

#include "platform/linux/call_audio_module.h"
#include "platform/speech.h"

#include <QLibrary>

#include <memory>

namespace vesk {

// Records the default microphone into an MPEG-4 file (AAC, 16 kHz, mono) through the call-audio
// module (libvesk_call_audio.so, on Qt Multimedia), which is opened on the first probe() or
// start(): until then nothing of Qt Multimedia or the audio codecs is in the process. Unavailable
// when the system lists no audio input or the module cannot be opened. Main thread only (Qt
// Multimedia objects).
class LinuxAudioRecorder final : public AudioRecorder {
public:
    LinuxAudioRecorder();
    ~LinuxAudioRecorder() override;

    Availability probe() override;
    bool start(const QString& filePath, QString* error = nullptr) override;
    void stop() override;
    bool isRecording() const override;

    // Where the module is looked for, first to last: beside the installed executable
    // ("<prefix>/lib/vesk"), then where the build put it.
    static QStringList moduleCandidates();

private:
    // The module, opened on first use; null (with the reason) when it cannot be opened.
    CallAudioModule* module(QString* why);

    QLibrary library_;
    std::unique_ptr<CallAudioModule> module_;
    QString moduleError_;
    bool recording_ = false;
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
