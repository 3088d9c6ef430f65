#include "core/capture/recording_session.h"
#include "core/capture/recording_session_reader.h"

#include "core/base/date_coding.h"
#include "core/base/json.h"

#include <QJsonArray>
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

// The index as a whole, read in one pass, against the tree decoder on the same text: every entry,
// damaged or not, reads the same way or fails the same way.
std::optional<QList<RecordingSession>> treeRead(const QByteArray& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<RecordingSession> sessions;
    try {
        for (const QJsonValue& value : document.array()) {
            if (!value.isObject())
                return std::nullopt;
            sessions.append(recordingSessionFromJson(value.toObject(), DateEncoding::iso8601));
        }
    } catch (const DecodeError&) {
        return std::nullopt;
    }
    return sessions;
}

std::optional<QList<RecordingSession>> onePassRead(const QByteArray& text)
{
    try {
        return recordingSessionsFromJson(text, DateEncoding::iso8601);
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

TEST(RecordingSessionTest, TheIndexReadsInOnePassAsEachEntryDecodesAlone)
{
    const QByteArray base = R"("startTime":"2025-03-14T09:30:05Z","frameCount":3,"directory":"/d")";
    const QByteArray id = R"("sessionId":"2025-03-14_09-30-05",)";
    const auto entry = [&](const QByteArray& more) { return "[{" + id + base + more + "}]"; };
    const struct {
        QByteArray text;
        bool reads;
        bool treeReads = reads;
    } cases[] = {
        {entry(""), true},
        {entry(R"(,"extra":{"a":[1,{"b":null}]},"more":[true,"x"])"), true},
        {entry(R"(,"endTime":"2025-03-14T10:00:00Z","hasAnalysis":true,"audioFiles":["a.m4a","b.m4a"],"projectID":"p")"), true},
        {"[{" + base + "}]", false},
        {"[{" + id + R"("frameCount":3,"directory":"/d"})" + "]", false},
        {"[{" + id + R"("startTime":"2025-03-14T09:30:05Z","directory":"/d"})" + "]", false},
        {"[{" + id + R"("startTime":"2025-03-14T09:30:05Z","frameCount":3})" + "]", false},
        {"[{" + id + R"("startTime":"2025-03-14T09:30:05Z","frameCount":3,"directory":null})" + "]", false},
        {"[{" + id + R"("startTime":"2025-03-14T09:30:05Z","frameCount":3,"directory":["/d"]})" + "]", false},
        {R"([{"sessionId":5,)" + base + "}]", false},
        {"[{" + id + R"("startTime":"yesterday","frameCount":3,"directory":"/d"})" + "]", false},
        {"[{" + id + R"("startTime":true,"frameCount":3,"directory":"/d"})" + "]", false},
        {"[{" + id + R"("startTime":"2025-03-14T09:30:05.250Z","frameCount":3,"directory":"/d"})" + "]", true},
        {"[{" + id + R"("startTime":"2025-03-14T17:30:05+08:00","frameCount":3,"directory":"/d"})" + "]", true},
        {"[{" + id + R"("startTime":"2025-03-14T09:30:05Z","frameCount":3.5,"directory":"/d"})" + "]", false},
        {"[{" + id + R"("startTime":"2025-03-14T09:30:05Z","frameCount":"3","directory":"/d"})" + "]", false},
        {"[{" + id + R"("startTime":"2025-03-14T09:30:05Z","frameCount":1e19,"directory":"/d"})" + "]", false},
        {"[{" + id + R"("startTime":"2025-03-14T09:30:05Z","frameCount":-2e3,"directory":"/d"})" + "]", true},
        // Optional keys of the wrong type read as absent, as they always did.
        {entry(R"(,"endTime":"never","hasAnalysis":"yes","audioFiles":"a.m4a","projectID":3)"), true},
        {entry(R"(,"endTime":null,"hasAnalysis":null,"audioFiles":null,"projectID":null)"), true},
        {entry(R"(,"audioFiles":[1,"a.m4a",null,{},"b.m4a"])"), true},
        // A repeated key: the last one holds, a null or a wrong type included.
        {entry(R"(,"hasAnalysis":true,"hasAnalysis":"x","projectID":"p","projectID":null)"), true},
        {entry(R"(,"audioFiles":["a"],"audioFiles":["b"],"directory":"/e")"), true},
        {"[{" + id + base + R"(,"sessionId":null})" + "]", false},
        // Text as stored: escapes, and bytes that are not UTF-8 (each bad sequence one U+FFFD, as
        // every other stored file reads; the tree refused the whole index for one).
        {entry(R"(,"projectID":"\u00e9\n\"q\"\ud83d\ude00")"), true},
        {entry(",\"projectID\":\"a\xff\xfe" "b\",\"audioFiles\":[\"\xc3\"]"), true, false},
        {entry(R"(,"directory":"/用户/录屏\u0001\/x","sessionId":"\u0041b")"), true},
        {entry(R"(,"\u0064irectory":"/e","project\u0049D":"p","frame\"Count":"x")"), true},
        // Keys of a known key's length that are not it are unknown, whatever their value.
        {entry(R"(,"startTimE":"x","directorY":1,"endTimes":2,"frameCounts":"x","hasAnalysiS":"x")"), true},
        // Texts ASCII but for one byte, in the first eight, after them, or last.
        {entry(R"(,"directory":"/abcdefgh/ijklmno/é","projectID":"abcdefghé","audioFiles":["é","abcdefgh","abcdefghijklmnoé"])"), true},
        // Documents that are not an index.
        {"", false},
        {"null", false},
        {"{}", false},
        {"[1]", false},
        {"[[]]", false},
        {entry("") + " x", false},
        {entry("") + "]", false},
        {"[{" + id + base + ",}]", false},
        {"[{" + id + base, false},
        {"[]", true},
        {"[" + entry("").mid(1, entry("").size() - 2) + "," + entry(R"(,"projectID":"q")").mid(1), true},
    };
    for (const auto& [text, reads, treeReads] : cases) {
        const auto tree = treeRead(text);
        const auto onePass = onePassRead(text);
        EXPECT_EQ(tree.has_value(), treeReads) << text.toStdString();
        EXPECT_EQ(onePass.has_value(), reads) << text.toStdString();
        if (tree && onePass) {
            EXPECT_EQ(*onePass, *tree) << text.toStdString();
        }
    }

    // What the damaged texts read as, spelled out once.
    const auto read = onePassRead(entry(",\"projectID\":\"a\xff\xfe" "b\",\"audioFiles\":[1,\"\xc3\",{}]"));
    ASSERT_TRUE(read && read->size() == 1);
    EXPECT_EQ(read->first().projectID, QString::fromUtf8("a\xef\xbf\xbd\xef\xbf\xbd" "b"));
    EXPECT_EQ(read->first().audioFiles, QStringList{QString(QChar(0xfffd))});
    const auto mixed = onePassRead(entry(R"(,"directory":"/abcdefgh/ijklmno/é","audioFiles":["é","abcdefgh"])"));
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->first().directory, QStringLiteral("/abcdefgh/ijklmno/é"));
    EXPECT_EQ(mixed->first().audioFiles, (QStringList{QStringLiteral("é"), QStringLiteral("abcdefgh")}));
    const auto repeated = onePassRead(entry(R"(,"hasAnalysis":true,"hasAnalysis":"x","projectID":"p","projectID":null)"));
    ASSERT_TRUE(repeated);
    EXPECT_FALSE(repeated->first().hasAnalysis || repeated->first().projectID);
}

// The whole-second UTC form is taken apart by hand: every date text, valid, odd or bad, reads as
// the general date reader reads it (the same instant in UTC, or a failure of the entry), and a
// valid one as Qt's own date and time give it.
TEST(RecordingSessionTest, IndexDatesReadAsTheGeneralReaderReadsThem)
{
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"2025-03-14T09:30:05Z", true},
        {"1970-01-01T00:00:00Z", true},
        {"1969-12-31T23:59:59Z", true},
        {"0001-01-01T00:00:00Z", true},
        {"0400-02-29T12:00:00Z", true},
        {"1600-03-01T00:00:00Z", true},
        {"2000-02-29T23:59:59Z", true},
        {"2024-02-29T00:00:00Z", true},
        {"2024-12-31T23:59:59Z", true},
        {"2038-01-19T03:14:08Z", true},
        {"9999-12-31T23:59:59Z", true},
        {"1900-02-29T00:00:00Z", false},
        {"2100-02-29T00:00:00Z", false},
        {"2025-02-29T00:00:00Z", false},
        {"2025-04-31T00:00:00Z", false},
        {"2025-06-31T00:00:00Z", false},
        {"2025-00-10T00:00:00Z", false},
        {"2025-13-01T00:00:00Z", false},
        {"2025-01-00T00:00:00Z", false},
        {"2025-01-32T00:00:00Z", false},
        {"2025-03-14T24:00:00Z", false},
        {"2025-03-14T23:60:00Z", false},
        {"2025-03-14T23:59:60Z", false},
        {"0000-01-01T00:00:00Z", false},
        {"-025-03-14T09:30:05Z", false},
        {"2025-03-14T09:30:05z", false},
        {"2025-03-14 09:30:05Z", false},
        {"2025-03-1xT09:30:05Z", false},
        {"2025-3-14T09:30:05Z", false},
        {"2025-03-14T09:30:05", false},
    };
    for (const auto& [text, valid] : cases) {
        SCOPED_TRACE(text);
        const QByteArray index = QByteArray(R"([{"sessionId":"s","startTime":")") + text
                                 + R"(","endTime":")" + text + R"(","frameCount":1,"directory":"/d"}])";
        const std::optional<QDateTime> general = dates::fromJson(QJsonValue(QString::fromLatin1(text)), DateEncoding::iso8601);
        const auto read = onePassRead(index);
        ASSERT_EQ(read.has_value(), general.has_value());
        EXPECT_EQ(treeRead(index), read);
        if (valid) {
            const QByteArray t(text);
            const QDateTime qt(QDate(t.left(4).toInt(), t.mid(5, 2).toInt(), t.mid(8, 2).toInt()),
                               QTime(t.mid(11, 2).toInt(), t.mid(14, 2).toInt(), t.mid(17, 2).toInt()), Qt::UTC);
            ASSERT_TRUE(qt.isValid() && read);
            EXPECT_EQ(read->first().startTime.toMSecsSinceEpoch(), qt.toMSecsSinceEpoch());
            EXPECT_EQ(read->first().startTime.timeSpec(), Qt::UTC);
        }
        if (!read)
            continue;
        for (const QDateTime& date : {read->first().startTime, read->first().endTime.value()}) {
            EXPECT_EQ(date.toMSecsSinceEpoch(), general->toMSecsSinceEpoch());
            EXPECT_EQ(date, *general);
        }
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
