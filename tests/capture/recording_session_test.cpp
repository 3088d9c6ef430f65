#include "core/capture/recording_session.h"

#include "core/base/json.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(RecordingSessionTest, FormattedDuration)
{
    const QDateTime start = QDateTime::fromString("2025-03-14T09:00:00Z", Qt::ISODate);
    RecordingSession session;
    session.startTime = start;
    EXPECT_EQ(session.formattedDuration(start.addSecs(45)), "45 秒");
    EXPECT_EQ(session.formattedDuration(start.addSecs(125)), "2 分钟");
    const QList<std::pair<int, QString>> ended{
        {3600, "1 小时"}, {3659, "1 小时"}, {3660, "1 小时 1 分"}, {7325, "2 小时 2 分"}};
    for (const auto& [seconds, text] : ended) {
        session.endTime = start.addSecs(seconds);
        EXPECT_EQ(session.formattedDuration(start), text) << seconds;
    }
}

TEST(RecordingSessionTest, JsonWithDefaultsAndOptionalKeys)
{
    const auto minimal = QJsonDocument::fromJson(R"({"sessionId":"2025-03-14_09-30-05",
        "startTime":"2025-03-14T09:30:05Z","frameCount":3,"directory":"/d","extra":true})").object();
    const RecordingSession session = recordingSessionFromJson(minimal, DateEncoding::iso8601);
    EXPECT_FALSE(session.endTime || session.projectID || session.hasAnalysis);
    EXPECT_TRUE(session.audioFiles.isEmpty());

    const QJsonObject encoded = toJson(session, DateEncoding::iso8601);
    EXPECT_FALSE(encoded.contains("endTime") || encoded.contains("projectID"));
    EXPECT_TRUE(encoded.contains("hasAnalysis") && encoded["audioFiles"].isArray());
    EXPECT_EQ(recordingSessionFromJson(encoded, DateEncoding::iso8601), session);

    for (const char* key : {"sessionId", "startTime", "frameCount", "directory"}) {
        QJsonObject broken = minimal;
        broken.remove(key);
        EXPECT_THROW(recordingSessionFromJson(broken, DateEncoding::iso8601), DecodeError) << key;
    }
}

// Ids name files and folders: only the recorder's own form, with nothing before or after it.
TEST(RecordingSessionTest, OnlyTheRecordersFormIsARecordingName)
{
    EXPECT_TRUE(RecordingSession::isRecordingName(QStringLiteral("2025-03-04_09-00-00")));
    for (const char* bad : {"../x", "2025-03-04_09-00-00/../../x", "2025-03-04", "", "2025-03-04_09-00-0a",
                            "2025-03-04_09-00-00\n", "\n2025-03-04_09-00-00", "2025-03-04_09-00-00\n\n",
                            "x2025-03-04_09-00-00", "2025-03-04_09-00-00 ", "２０２５-03-04_09-00-00"})
        EXPECT_FALSE(RecordingSession::isRecordingName(QString::fromUtf8(bad))) << bad;
}

} // namespace
} // namespace vesk
