#include "core/base/json.h"
#include "core/insights/insight.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace vesk {
namespace {

const char* const kRequired = R"("id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","type":"focus","title":"t","body":"b",
    "metric":"72","metricLabel":"分（满分 100）","createdAt":"2025-03-14T09:05:07Z")";

QJsonObject parse(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

Insight decode(const QByteArray& more = {})
{
    return Insight::fromJson(parse(QByteArray("{") + kRequired + (more.isEmpty() ? "" : "," + more) + "}"));
}

TEST(InsightTest, TolerantKeysTakeTheirDefaultsWhenMissingOrNull)
{
    for (const QByteArray& extra : {QByteArray(), QByteArray(R"("sessionIds":null,"isRead":null,"isDismissed":null,
                                                               "isLocked":null,"unlockHint":null,"unknown":1)")}) {
        const Insight card = decode(extra);
        EXPECT_EQ(card.type, InsightType::focus);
        EXPECT_EQ(card.createdAt, QDateTime(QDate(2025, 3, 14), QTime(9, 5, 7), QTimeZone::utc()));
        EXPECT_TRUE(card.sessionIds.isEmpty());
        EXPECT_FALSE(card.isRead || card.isDismissed || card.isLocked);
        EXPECT_FALSE(card.unlockHint);
        // Written back, the absent hint stays absent; the other four are always written.
        const QJsonObject written = card.toJson();
        EXPECT_FALSE(written.contains("unlockHint"));
        EXPECT_TRUE(written.contains("sessionIds") && written.contains("isLocked"));
    }
    EXPECT_EQ(decode(R"("isLocked":false)"), decode());
}

TEST(InsightTest, RequiredKeysAndTypeSpellingFailTheRecord)
{
    for (const char* key : {"id", "type", "title", "body", "metric", "metricLabel", "createdAt"}) {
        QJsonObject object = parse(QByteArray("{") + kRequired + "}");
        object.remove(QString::fromUtf8(key));
        EXPECT_THROW(Insight::fromJson(object), DecodeError) << key;
        object.insert(QString::fromUtf8(key), QJsonValue::Null);
        EXPECT_THROW(Insight::fromJson(object), DecodeError) << key << " null";
    }
    QJsonObject object = parse(QByteArray("{") + kRequired + "}");
    object["type"] = "Pattern";
    EXPECT_THROW(Insight::fromJson(object), DecodeError);
    object["type"] = "pattern";
    EXPECT_EQ(Insight::fromJson(object).type, InsightType::pattern);
    object["id"] = "not-a-uuid";
    EXPECT_THROW(Insight::fromJson(object), DecodeError);
}

TEST(InsightTest, EveryTypeAndALockedCardRoundTrip)
{
    for (InsightType type : allInsightTypes) {
        EXPECT_EQ(insightTypeFromRaw(toRaw(type)), type);
        Insight locked;
        locked.id = QUuid::createUuid();
        locked.type = type;
        locked.title = QStringLiteral("黄金时段识别");
        locked.metric = QStringLiteral("--");
        locked.metricLabel = QStringLiteral("时间模式");
        locked.createdAt = QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
        locked.sessionIds = {QStringLiteral("a"), QStringLiteral("b")};
        locked.isLocked = true;
        locked.isDismissed = true;
        locked.unlockHint = QStringLiteral("再录制约 2 分钟可解锁");
        EXPECT_EQ(Insight::fromJson(locked.toJson()), locked) << toRaw(type).toStdString();
    }
    EXPECT_EQ(toRaw(InsightType::deepWork), QStringLiteral("deepWork"));
}

} // namespace
} // namespace vesk
