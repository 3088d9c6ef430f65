#include "core/capture/speech_dictation.h"

#include "support/fake_platform.h"
#include "support/test_helpers.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace vesk {
namespace {

struct SpeechDictationTest : ::testing::Test {
    test::FakeSpeechRecognizer recognizer;
    SpeechDictation dictation{&recognizer};
    QList<std::pair<QString, bool>> updates;

    void SetUp() override
    {
        dictation.onUpdate = [this](const QString& text, bool isFinal) { updates.append({text, isFinal}); };
    }
    void start(const QString& target, const QString& seed) { test::runTask(dictation.start(target, seed)); }
};

TEST_F(SpeechDictationTest, SeedTextAndRecognisedText)
{
    struct Case {
        QString seed;
        QString expected;
    };
    const QList<Case> cases{{"写周报", "写周报 明天完成"}, {"第一行\n", "第一行\n明天完成"}, {"", "明天完成"}};
    for (const auto& c : cases) {
        updates.clear();
        start("goal", c.seed);
        ASSERT_TRUE(dictation.isListening());
        EXPECT_EQ(recognizer.lastLocale, "zh_CN");
        recognizer.speakPartial("明天完成");
        QCoreApplication::processEvents();
        ASSERT_EQ(updates.size(), 1);
        EXPECT_EQ(updates[0].first, c.expected);
        EXPECT_FALSE(updates[0].second);
        EXPECT_EQ(dictation.liveText(), "明天完成");
        dictation.stop();
    }
    recognizer.speakFinal("晚到的文字");  // after stop: dropped
    QCoreApplication::processEvents();
    EXPECT_EQ(updates.size(), 1);
}

TEST_F(SpeechDictationTest, SecondTargetReplacesTheFirst)
{
    start("first", "");
    start("second", "");
    EXPECT_EQ(dictation.activeTarget(), "second");
    EXPECT_TRUE(recognizer.listening);
    dictation.stop();
    EXPECT_FALSE(dictation.activeTarget());
    EXPECT_FALSE(recognizer.listening);
}

TEST_F(SpeechDictationTest, ResultsOfAStoppedRunNeverReachTheNextField)
{
    // The first field's result is queued when the user switches to the second field; it must not
    // land there.
    QStringList first, second;
    dictation.onUpdate = [&](const QString& text, bool) { first.append(text); };
    start("first", "一");
    recognizer.speakPartial("旧的话");
    dictation.onUpdate = [&](const QString& text, bool) { second.append(text); };
    start("second", "二");
    recognizer.speakPartial("新的话");
    QCoreApplication::processEvents();
    EXPECT_TRUE(first.isEmpty());
    EXPECT_EQ(second, QStringList{"二 新的话"});

    // A result still queued when its run stops and the next one starts is dropped as well.
    recognizer.speakPartial("x");
    dictation.stop();
    start("third", "");
    QCoreApplication::processEvents();
    EXPECT_EQ(second.size(), 1);
    EXPECT_EQ(dictation.activeTarget(), "third");
}

TEST_F(SpeechDictationTest, ErrorsAndCancellations)
{
    start("goal", "");
    recognizer.fail("Recognition request was CANCELED");
    QCoreApplication::processEvents();
    EXPECT_TRUE(dictation.isListening());
    recognizer.fail("audio session lost");
    QCoreApplication::processEvents();
    EXPECT_FALSE(dictation.isListening());
    EXPECT_EQ(dictation.errorMessage(), "语音识别中断：audio session lost");
    EXPECT_FALSE(dictation.activeTarget());
    dictation.stop();  // not listening: the message stays
    EXPECT_EQ(dictation.errorMessage(), "语音识别中断：audio session lost");
}

TEST(SpeechDictationAvailabilityTest, NoChineseRecogniserIsUnsupported)
{
    SpeechDictation none(nullptr);
    test::runTask(none.start("goal", "seed"));
    EXPECT_EQ(none.availability(),
              (SpeechDictation::Availability{SpeechDictation::Availability::Kind::unsupported, false, "系统不支持中文语音识别"}));
    EXPECT_FALSE(none.isListening());
    EXPECT_FALSE(none.activeTarget());

    test::FakeSpeechRecognizer recognizer;
    SpeechDictation dictation(&recognizer);
    test::runTask(dictation.prepare());
    EXPECT_EQ(dictation.availability().kind, SpeechDictation::Availability::Kind::ready);
    // Ready, but the microphone cannot start.
    recognizer.availabilityValue = Availability::no("no input");
    test::runTask(dictation.start("goal", ""));
    EXPECT_FALSE(dictation.isListening());
    EXPECT_EQ(dictation.errorMessage(), "无法启动麦克风：没有可用的音频输入设备");

    DictationEngine engine(nullptr);
    try {
        engine.start({}, {});
        FAIL();
    } catch (const DictationError& error) {
        EXPECT_EQ(error.code, -1);
        EXPECT_EQ(error.description, "中文语音识别不可用");
    }
}

} // namespace
} // namespace vesk
