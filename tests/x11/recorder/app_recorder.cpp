// A recording application process for the termination test: the application state with the Linux
// backends and the application's signal handling starts a recording at once, prints
// "recording <session id>" once two frames are stored, and runs until it is told to end. Its data
// and preferences follow the XDG folders the test gives it.
#include "app/app_state.h"
#include "app/vesk_application.h"
#include "core/base/preferences.h"
#include "core/capture/recording_manager.h"
#include "core/config/settings_store.h"
#include "core/config/vesk_config.h"
#include "platform/linux/linux_platform.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    vesk::AppState::Options options;
    options.platform = vesk::createLinuxPlatformServices();
    options.platform->secretStore = std::make_unique<vesk::InMemorySecretStore>();
    vesk::AppState state(std::move(options));
    state.settings().setSmartCapture(false);
    state.settings().setCaptureInterval(1);

    vesk::VeskApplication shell({&vesk::VeskConfig::preferences(), &vesk::systemClock(), nullptr, {}, nullptr, {}});
    shell.start({});
    shell.delegate().setAppState(&state, &state);

    bool announced = false;
    QObject::connect(&state.recording(), &vesk::RecordingManager::frameCountChanged, &app, [&] {
        if (announced || state.recording().frameCount() < 2 || !state.recording().currentSession())
            return;
        announced = true;
        std::printf("recording %s\n", qPrintable(state.recording().currentSession()->sessionId));
        std::fflush(stdout);
    });
    state.startRecording(false);

    const int status = QApplication::exec();
    state.waitForPendingStops();
    return status;
}
