#include "core/oplog/history_recognition_document.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

const QDateTime recognitionStart = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

HistoryRecognitionFrame frameAt(int second, const QString& app, const QString& window, const QString& step = QStringLiteral("写代码"))
{
    HistoryRecognitionFrame frame;
    frame.timestamp = recognitionStart.addSecs(second);
    frame.appName = app;
    frame.windowTitle = window;
    frame.currentStep = step;
    frame.taskName = QStringLiteral("登录修复");
    return frame;
}

QStringList keysOf(const QList<HistoryRecognitionDocument>& documents)
{
    QStringList keys;
    for (const HistoryRecognitionDocument& d : documents)
        keys.append(d.recordKey);
    return keys;
}

} // namespace

TEST(HistoryRecognitionBuilder, OneDocumentPerRunOfLikeFramesInTimeOrder)
{
    const HistoryRecognitionFrame a = frameAt(0, QStringLiteral("Code"), QStringLiteral("main.cpp"));
    HistoryRecognitionFrame idle = frameAt(0, QStringLiteral("Code"), QStringLiteral("main.cpp"));
    idle.isIdle = true;
    const HistoryRecognitionFrame blank = frameAt(0, QStringLiteral("Code"), QStringLiteral(" \n"), QString());
    const auto at = [](HistoryRecognitionFrame frame, int second) {
        frame.timestamp = recognitionStart.addSecs(second);
        if (frame.isIdle || frame.windowTitle.trimmed().isEmpty())
            frame.taskName.clear();
        return frame;
    };
    const HistoryRecognitionFrame b = frameAt(0, QStringLiteral("Mail"), QStringLiteral("收件箱"));
    const HistoryRecognitionFrame spaced = frameAt(0, QStringLiteral(" Code "), QStringLiteral("main.cpp"));
    // Passed out of order: positions count in time order, skipped frames included.
    const QList<HistoryRecognitionFrame> frames = {
        at(a, 2), at(a, 0), at(a, 1), at(b, 3), at(a, 4), at(idle, 5), at(a, 6), at(blank, 7), at(a, 8), at(spaced, 9),
    };
    const QList<HistoryRecognitionDocument> documents = HistoryRecognitionBuilder::documents(QStringLiteral("S"), frames, std::nullopt);
    EXPECT_EQ(keysOf(documents), (QStringList{"S#f0", "S#f3", "S#f4", "S#f6", "S#f8", "S#f9"}));
    EXPECT_EQ(documents[0].occurredAt, recognitionStart);
    EXPECT_EQ(documents[0].title, QStringLiteral("Code · main.cpp"));
    EXPECT_EQ(documents[0].text, QStringLiteral("main.cpp\n写代码\n登录修复"));
    EXPECT_EQ(documents[5].title, QStringLiteral("Code · main.cpp"));

    HistoryRecognitionFrame untitled = frameAt(0, QStringLiteral(" "), QString(), QStringLiteral("看文档"));
    untitled.taskName.clear();
    HistoryRecognitionFrame people = frameAt(1, QString(), QString(), QString());
    people.taskName.clear();
    people.contacts = {QStringLiteral("张三"), QStringLiteral("李四")};
    const auto lone = HistoryRecognitionBuilder::documents(QStringLiteral("T"), {untitled, people}, std::nullopt);
    ASSERT_EQ(lone.size(), 2);
    EXPECT_EQ(lone[0].title, QStringLiteral("屏幕画面"));
    EXPECT_EQ(lone[0].text, QStringLiteral("看文档"));
    EXPECT_EQ(lone[1].text, QStringLiteral("张三、李四"));
}

TEST(HistoryRecognitionBuilder, SummaryComesLastWhenItHasText)
{
    HistoryRecognitionSummary summary{recognitionStart, QStringLiteral(" \n"), std::nullopt, {}};
    EXPECT_TRUE(HistoryRecognitionBuilder::documents(QStringLiteral("S"), {}, summary).isEmpty());
    summary.taskNames = {QStringLiteral("周报"), QStringLiteral("开会")};
    summary.coreGoal = QStringLiteral("交付登录");
    const auto documents = HistoryRecognitionBuilder::documents(QStringLiteral("S"), {frameAt(0, "Code", "a")}, summary);
    ASSERT_EQ(documents.size(), 2);
    EXPECT_EQ(documents[1], (HistoryRecognitionDocument{QStringLiteral("S#summary"), HistoryRecognitionDocument::Kind::summary,
                                                        QStringLiteral("识别会话小结"), QStringLiteral("交付登录\n周报、开会"),
                                                        recognitionStart}));
    EXPECT_EQ(HistoryRecognitionDocument::kindFromRaw(QStringLiteral("summary")), HistoryRecognitionDocument::Kind::summary);
    EXPECT_EQ(HistoryRecognitionDocument::kindFromRaw(QStringLiteral("Frame")), std::nullopt);
}
