#pragma once

#include "platform/accessibility.h"
#include "platform/clipboard.h"
#include "platform/input.h"
#include "platform/login_item.h"
#include "platform/motion_preference.h"
#include "platform/notifications.h"
#include "platform/screen_capture.h"
#include "platform/single_instance.h"
#include "platform/speech.h"
#include "platform/window_system.h"
#include "platform/workspace.h"

#include "core/base/secret_store.h"

#include <memory>

namespace vesk {

// Every desktop service the application uses, created once at start-up and handed down to the
// objects that need them (which keep plain references; this bundle outlives them).
struct PlatformServices {
    std::unique_ptr<ScreenGrabber> screenGrabber;
    std::unique_ptr<WindowSystem> windowSystem;
    std::unique_ptr<WindowEvents> windowEvents;
    std::unique_ptr<Accessibility> accessibility;
    std::unique_ptr<InputEventTap> inputTap;
    std::unique_ptr<SyntheticInput> syntheticInput;
    std::unique_ptr<Clipboard> clipboard;
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<LocalNotifications> notifications;
    std::unique_ptr<LoginItem> loginItem;
    std::unique_ptr<SingleInstanceChannel> singleInstance;
    std::unique_ptr<SpeechRecognizer> speechRecognizer;
    std::unique_ptr<AudioRecorder> audioRecorder;
    std::unique_ptr<SecretStore> secretStore;
    std::unique_ptr<MotionPreference> motionPreference;
};

} // namespace vesk
