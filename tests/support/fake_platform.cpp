#include "support/fake_platform.h"

namespace vesk::test {

namespace {

template <class Fake, class Base>
Fake* install(std::unique_ptr<Base>& slot)
{
    auto fake = std::make_unique<Fake>();
    Fake* raw = fake.get();
    slot = std::move(fake);
    return raw;
}

} // namespace

FakePlatform::FakePlatform()
    : screenGrabber(install<FakeScreenGrabber>(services.screenGrabber))
    , windowSystem(install<FakeWindowSystem>(services.windowSystem))
    , windowEvents(install<FakeWindowEvents>(services.windowEvents))
    , accessibility(install<FakeAccessibility>(services.accessibility))
    , inputTap(install<FakeInputEventTap>(services.inputTap))
    , syntheticInput(install<FakeSyntheticInput>(services.syntheticInput))
    , clipboard(install<FakeClipboard>(services.clipboard))
    , workspace(install<FakeWorkspace>(services.workspace))
    , notifications(install<FakeLocalNotifications>(services.notifications))
    , loginItem(install<FakeLoginItem>(services.loginItem))
    , singleInstance(install<FakeSingleInstanceChannel>(services.singleInstance))
    , speechRecognizer(install<FakeSpeechRecognizer>(services.speechRecognizer))
    , audioRecorder(install<FakeAudioRecorder>(services.audioRecorder))
    , secretStore(install<InMemorySecretStore>(services.secretStore))
    , motionPreference(install<FakeMotionPreference>(services.motionPreference))
{
}

} // namespace vesk::test
