#include "platform/linux/linux_audio.h"

#include "support/test_helpers.h"

#include <QFile>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// Whether a library whose file name contains `name` is mapped into this process.
bool mapped(const QByteArray& name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

// Qt Multimedia (and through it the audio codecs and sound servers) is in the process only once
// call audio is asked for. No other test of this executable may open call audio: the module stays
// loaded for the rest of the process.
TEST(LinuxAudioTest, QtMultimediaIsOpenedOnlyWhenCallAudioIsAskedFor)
{
    ASSERT_FALSE(mapped("libQt6Multimedia")) << "the platform library links Qt Multimedia again";
    LinuxAudioRecorder recorder;
    EXPECT_FALSE(recorder.isRecording());
    recorder.stop();
    EXPECT_FALSE(mapped("libQt6Multimedia"));

    const Availability availability = recorder.probe(); // no microphone on a test machine, or one
    EXPECT_TRUE(availability.available || !availability.reason.isEmpty());
    EXPECT_TRUE(mapped("libvesk_call_audio")) << availability.reason.toStdString();
    EXPECT_TRUE(mapped("libQt6Multimedia"));
    if (!availability.available) {
        test::TempDir dir;
        QString error;
        EXPECT_FALSE(recorder.start(dir.filePath("audio.m4a"), &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(recorder.isRecording());
    }
}

} // namespace
} // namespace vesk
