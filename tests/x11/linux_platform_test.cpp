#include "platform/linux/linux_audio.h"
#include "platform/linux/linux_platform.h"

#include "x11_test_support.h"

#include <QAudioDevice>
#include <QMediaDevices>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::TempDir;

TEST(LinuxPlatformTest, FillsEveryService)
{
    PlatformServices services = createLinuxPlatformServices();
    EXPECT_TRUE(services.screenGrabber);
    EXPECT_TRUE(services.windowSystem);
    EXPECT_TRUE(services.windowEvents);
    EXPECT_TRUE(services.accessibility);
    EXPECT_TRUE(services.inputTap);
    EXPECT_TRUE(services.syntheticInput);
    EXPECT_TRUE(services.clipboard);
    EXPECT_TRUE(services.workspace);
    EXPECT_TRUE(services.notifications);
    EXPECT_TRUE(services.loginItem);
    EXPECT_TRUE(services.singleInstance);
    EXPECT_TRUE(services.speechRecognizer);
    EXPECT_TRUE(services.audioRecorder);
    EXPECT_TRUE(services.secretStore);

    services.clipboard->setText(QStringLiteral("剪贴板"));
    EXPECT_EQ(services.clipboard->text(), QStringLiteral("剪贴板"));
}

TEST(LinuxPlatformTest, SpeechIsUnsupported)
{
    UnsupportedSpeechRecognizer speech;
    const Availability availability = speech.availability(QStringLiteral("zh_CN"));
    EXPECT_FALSE(availability.available);
    EXPECT_FALSE(availability.reason.isEmpty());
    EXPECT_FALSE(speech.start(QStringLiteral("zh_CN")));
    speech.stop();
}

TEST(LinuxPlatformTest, AudioWithoutAMicrophoneIsUnavailable)
{
    if (!QMediaDevices::audioInputs().isEmpty())
        GTEST_SKIP() << "this machine has a microphone";
    TempDir dir;
    LinuxAudioRecorder recorder;
    EXPECT_FALSE(recorder.probe().available);
    QString error;
    EXPECT_FALSE(recorder.start(dir.filePath("audio.m4a"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(recorder.isRecording());
    recorder.stop();
    recorder.stop();
}

} // namespace
} // namespace vesk
