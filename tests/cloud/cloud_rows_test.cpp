#include "core/cloud/cloud_service_error.h"
#include "core/cloud/cloud_session.h"
#include "core/cloud/cloud_sync_rows.h"
#include "core/base/json.h"
#include "core/episodes/software_knowledge.h"
#include "core/gateway/account_service_error.h"
#include "core/relationships/relationship_records.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

namespace vesk::test {
namespace {

const QDateTime kWhen = QDateTime::fromString(QStringLiteral("2025-03-01T08:30:00.750Z"), Qt::ISODateWithMs);

QJsonObject parsed(const QByteArray& row)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(row, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << row.toStdString();
    return document.object();
}

TEST(CloudRowsTest, TheAppKeyDropsWhiteSpaceAndPunctuationOnly)
{
    const std::pair<QString, QString> rows[] = {
        {QStringLiteral("Visual Studio Code"), QStringLiteral("visualstudiocode")},
        {QStringLiteral("Foo (Beta)-2"), QStringLiteral("foobeta2")},
        {QStringLiteral(" ,.- !"), QString()},
        {QStringLiteral("C++ Builder"), QStringLiteral("c++builder")},  // symbols stay
        {QStringLiteral("微信 · 工作版"), QStringLiteral("微信工作版")},
        {QStringLiteral("A!\u0301B"), QStringLiteral("ab")},  // a punctuation character with its mark goes whole
    };
    for (const auto& [name, key] : rows)
        EXPECT_EQ(CloudSyncRows::appKey(name), key) << name.toStdString();
}

TEST(CloudRowsTest, PeopleAndProjectsLeaveAbsentValuesOut)
{
    PersonRecord person;
    person.id = QStringLiteral("p1");
    person.name = QStringLiteral("王芳");
    person.updatedAt = kWhen;
    QByteArray row;
    CloudSyncRows::person(row, QStringLiteral("u1"), person);
    EXPECT_EQ(row, QByteArray(R"({"user_id":"u1","local_id":"p1","name":")") + QStringLiteral("王芳").toUtf8()
                       + QByteArray(R"(","aliases":[],"evidence":[],"updated_at":"2025-03-01T08:30:00Z"})"));

    ProjectRecord project;
    project.id = QStringLiteral("j1");
    project.name = QStringLiteral("Atlas");
    project.kind = QStringLiteral("client");
    project.visibility = InformationVisibility::privateOnly;
    project.updatedAt = kWhen;
    row.clear();
    CloudSyncRows::project(row, QStringLiteral("u1"), project);
    const QJsonObject object = parsed(row);
    EXPECT_FALSE(object.contains(QStringLiteral("owner_name")));
    EXPECT_EQ(object.value(QStringLiteral("visibility")).toString(), QStringLiteral("privateOnly"));
}

TEST(CloudRowsTest, RelationsSortTheirActionsAndKeepAZeroConfidence)
{
    PersonProjectRelationship relation;
    relation.id = QStringLiteral("r1");
    relation.personID = QStringLiteral("p1");
    relation.projectID = QStringLiteral("j1");
    relation.relation = QStringLiteral("owner");
    relation.allowedActions = {RelationshipAction::send, RelationshipAction::align};
    relation.status = RelationshipStatus::rejected;
    relation.updatedAt = kWhen;
    QByteArray row;
    CloudSyncRows::relationship(row, QStringLiteral("u1"), relation);
    const QJsonObject object = parsed(row);
    EXPECT_EQ(object.value(QStringLiteral("allowed_actions")).toArray(), QJsonArray({QStringLiteral("align"), QStringLiteral("send")}));
    EXPECT_TRUE(object.contains(QStringLiteral("confidence")));
    EXPECT_EQ(object.value(QStringLiteral("confidence")).toDouble(), 0.0);
    EXPECT_FALSE(object.contains(QStringLiteral("evidence")));
    EXPECT_EQ(object.value(QStringLiteral("status")).toString(), QStringLiteral("rejected"));

    relation.confidence = std::nan("");
    QByteArray rejected("kept");
    EXPECT_THROW(CloudSyncRows::relationship(rejected, QStringLiteral("u1"), relation), CloudRowEncodingError);
    EXPECT_EQ(rejected, QByteArray("kept"));
}

TEST(CloudRowsTest, ObservationsOmitAbsentTextsButAlwaysCarryTheirLists)
{
    SoftwareCapabilityObservation observation;
    observation.id = QStringLiteral("o1");
    observation.appName = QStringLiteral("Google Chrome");
    observation.frameIndex = 7;
    observation.confidence = 80;
    observation.observedAt = kWhen;
    QByteArray row;
    CloudSyncRows::observation(row, QStringLiteral("u1"), QStringLiteral("d1"), observation);
    const QJsonObject object = parsed(row);
    for (const char* key : {"topic", "goal", "intent", "predicted_next_step"})
        EXPECT_FALSE(object.contains(QLatin1String(key))) << key;
    EXPECT_TRUE(object.value(QStringLiteral("evidence")).isArray());
    EXPECT_TRUE(object.value(QStringLiteral("contacts")).isArray());
    EXPECT_EQ(object.value(QStringLiteral("app_key")).toString(), QStringLiteral("googlechrome"));
    EXPECT_EQ(object.value(QStringLiteral("device_id")).toString(), QStringLiteral("d1"));
    EXPECT_EQ(object.value(QStringLiteral("observed_at")).toString(), QStringLiteral("2025-03-01T08:30:00Z"));
    EXPECT_EQ(CloudSyncRows::body({row, row}).left(9), QByteArray(R"({"rows":[)"));
}

TEST(CloudAnswerCheckTest, EveryNonSuccessBecomesOneErrorForm)
{
    EXPECT_NO_THROW(CloudServiceError::requireSuccess(204, QByteArray()));
    struct Row {
        std::optional<int> status;
        QByteArray body;
        QString code;
    };
    const Row rows[] = {
        {401, R"({"error":"unauthorized"})", QStringLiteral("unauthorized")},
        {500, "<html>bad gateway</html>", QString()},
        {400, R"({"error":42})", QString()},
        {std::nullopt, R"({"error":"unauthorized"})", QStringLiteral("unauthorized")},
    };
    for (const Row& row : rows) {
        try {
            CloudServiceError::requireSuccess(row.status, row.body);
            ADD_FAILURE() << row.body.toStdString();
        } catch (const CloudServiceError& error) {
            EXPECT_EQ(error.code(), row.status.value_or(-1));
            EXPECT_EQ(error.localizedDescription(), AccountServiceError::messageFor(row.code));
        }
    }
}

TEST(CloudSessionTest, TheItemRoundTripsAndNeedsEveryRequiredKey)
{
    CloudSession session;
    session.accessToken = QStringLiteral("a");
    session.refreshToken = QStringLiteral("r");
    session.expiresAt = QDateTime::fromString(QStringLiteral("2025-03-01T08:30:00Z"), Qt::ISODate);
    session.userID = QStringLiteral("u");
    const QByteArray json = session.toJson();
    EXPECT_FALSE(json.contains("displayName"));
    EXPECT_TRUE(json.contains(R"("expiresAt":"2025-03-01T08:30:00Z")"));
    EXPECT_EQ(CloudSession::fromJson(json), session);
    EXPECT_EQ(CloudSession::fromJson(QByteArray(R"({"extra":1,"userID":"u","expiresAt":"2025-03-01T08:30:00Z",)"
                                                R"("refreshToken":"r","accessToken":"a"})")),
              session);
    EXPECT_THROW(CloudSession::fromJson(QByteArray(R"({"accessToken":"a","refreshToken":"r","expiresAt":"2025-03-01T08:30:00Z"})")),
                 DecodeError);
}

TEST(CloudSessionTest, StatusLabelAndDisplayNameFollowTheirOwnRules)
{
    struct Row {
        std::optional<QString> name;
        std::optional<QString> email;
        QString label;
        QString display;
    };
    const Row rows[] = {
        {QString(), QStringLiteral("li@example.com"), QString(), QStringLiteral("li")},
        {std::nullopt, QStringLiteral("@example.com"), QStringLiteral("@example.com"), QStringLiteral("example.com")},
        {std::nullopt, std::nullopt, QStringLiteral("Vesk 用户"), QStringLiteral("Vesk 用户")},
        {std::nullopt, QString(), QString(), QStringLiteral("Vesk 用户")},
        {QStringLiteral("李雷"), QStringLiteral("li@example.com"), QStringLiteral("李雷"), QStringLiteral("李雷")},
    };
    for (const Row& row : rows) {
        CloudSession session;
        session.displayName = row.name;
        session.email = row.email;
        EXPECT_EQ(session.signedInLabel(), row.label);
        EXPECT_EQ(session.displayLabel(), row.display);
    }
}

} // namespace
} // namespace vesk::test
