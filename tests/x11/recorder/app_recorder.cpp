// A recording application process for the termination test: the application as main() builds it
// (over the Linux backends, with a key store in memory) starts a recording at once, prints
// "recording <session id>" once two frames are stored, and runs until it is told to end. Its data
// and preferences follow the XDG folders the test gives it.
#include "core/base/secret_store.h"
#include "core/capture/recording_manager.h"
#include "core/config/settings_store.h"
#include "main/vesk_app.h"
#include "platform/linux/linux_platform.h"

#include <QApplication>

#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv)
{
    vesk::VeskApp::prepareProcess();
    QApplication app(argc, argv);
    const int status = [&] {
        vesk::VeskApp::Options options;
        options.state.platform = vesk::createLinuxPlatformServices();
        options.state.platform->secretStore = std::make_unique<vesk::InMemorySecretStore>();
        options.becomePrimary = false;
        vesk::VeskApp vesk(std::move(options));
        if (!vesk.isLoaded())
            return 1;
        vesk::AppState& state = vesk.state();
        state.settings().setSmartCapture(false);
        state.settings().setCaptureInterval(1);

        bool announced = false;
        QObject::connect(&state.recording(), &vesk::RecordingManager::frameCountChanged, &app, [&] {
            if (announced || state.recording().frameCount() < 2 || !state.recording().currentSession())
                return;
            announced = true;
            std::printf("recording %s\n", qPrintable(state.recording().currentSession()->sessionId));
            std::fflush(stdout);
        });
        state.startRecording(false);

        const int exitCode = QApplication::exec();
        vesk.finish();
        return exitCode;
    }();
#if defined(__SANITIZE_ADDRESS__)
    // As in the test runner: look for leaks once the application is gone but Qt's plugins are
    // still loaded, so that what they hold is named (and matched by the suppressions).
    __lsan_do_leak_check();
#endif
    return status;
}
