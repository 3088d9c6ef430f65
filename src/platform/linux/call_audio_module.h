#pragma once

#include <QString>

// What the platform library asks of the call-audio module, libvesk_call_audio.so: the one part of
// Vesk that links Qt Multimedia (and through it the audio codecs and sound servers). The module is
// opened the first time call audio is asked for, so that a Vesk that records no call maps none of
// it. Header-only: both sides build against it, nothing of either is linked into the other.
namespace vesk {

class CallAudioModule {
public:
    virtual ~CallAudioModule() = default;

    // Whether the system lists an audio input.
    virtual bool hasInput() = 0;
    // Starts recording the default input to `filePath` (MPEG-4, AAC, 16 kHz, mono). On failure
    // `noInput` tells that there was no input at all, else `error` holds the backend's words.
    virtual bool start(const QString& filePath, bool* noInput, QString* error) = 0;
    // Safe when not recording.
    virtual void stop() = 0;
};

// The module's one exported function (extern "C"): a new recorder, owned by the caller.
using CreateCallAudioModule = CallAudioModule* (*)();
inline constexpr const char* createCallAudioModuleSymbol = "vesk_create_call_audio_module";

} // namespace vesk
