#include "platform/linux/linux_platform.h"

#include "platform/linux/desktop_entries.h"
#include "platform/linux/keychain_secret_store.h"
#include "platform/linux/linux_accessibility.h"
#include "platform/linux/linux_audio.h"
#include "platform/linux/linux_clipboard.h"
#include "platform/linux/linux_input.h"
#include "platform/linux/linux_login_item.h"
#include "platform/linux/linux_motion_preference.h"
#include "platform/linux/linux_notifications.h"
#include "platform/linux/linux_screen_capture.h"
#include "platform/linux/linux_single_instance.h"
#include "platform/linux/linux_window_system.h"
#include "platform/linux/linux_workspace.h"

namespace vesk {

PlatformServices createLinuxPlatformServices()
{
    // One index of the installed applications, shared by everything that names applications.
    auto entries = std::make_shared<DesktopEntries>();
    PlatformServices services;
    services.screenGrabber = std::make_unique<LinuxScreenCapture>();
    services.windowSystem = std::make_unique<LinuxWindowSystem>(entries);
    services.windowEvents = std::make_unique<LinuxWindowEvents>(entries);
    services.accessibility = std::make_unique<LinuxAccessibility>();
    services.inputTap = std::make_unique<LinuxInputEventTap>();
    services.syntheticInput = std::make_unique<LinuxSyntheticInput>();
    services.clipboard = std::make_unique<LinuxClipboard>();
    services.workspace = std::make_unique<LinuxWorkspace>(entries);
    services.notifications = std::make_unique<LinuxLocalNotifications>();
    services.loginItem = std::make_unique<LinuxLoginItem>();
    services.singleInstance = std::make_unique<LinuxSingleInstanceChannel>();
    services.speechRecognizer = std::make_unique<UnsupportedSpeechRecognizer>();
    services.audioRecorder = std::make_unique<LinuxAudioRecorder>();
    services.secretStore = std::make_unique<KeychainSecretStore>();
    services.motionPreference = std::make_unique<LinuxMotionPreference>();
    return services;
}

} // namespace vesk
