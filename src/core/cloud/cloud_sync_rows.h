#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <stdexcept>
#include <stop_token>

class QNetworkAccessManager;

namespace vesk {

class AgentExecutionRun;
struct PersonProjectRelationship;
struct PersonRecord;
struct ProjectRecord;
struct SoftwareCapabilityObservation;
struct SoftwareCapabilityProfile;
struct TaskEpisode;

// A row that cannot be written as JSON (a number that is not finite): nothing of its request is sent.
class CloudRowEncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The rows the cloud sync uploads, one per local record, as compact JSON objects: snake_case keys
// in a fixed order, absent optional values left out (never null), lists always written, times as
// whole-second ISO-8601 UTC with "Z". Each function appends one encoded row to `out`. Any thread.
class CloudSyncRows {
public:
    CloudSyncRows() = delete;

    static constexpr qsizetype batchSize = 100;
    static constexpr std::chrono::seconds timeout{60};

    static inline const QString devicesPath = QStringLiteral("v1/sync/devices");
    static inline const QString profilesPath = QStringLiteral("v1/sync/software_profiles");
    static inline const QString observationsPath = QStringLiteral("v1/sync/software_capability_observations");
    static inline const QString peoplePath = QStringLiteral("v1/sync/people");
    static inline const QString projectsPath = QStringLiteral("v1/sync/projects");
    static inline const QString relationsPath = QStringLiteral("v1/sync/person_project_relationships");
    static inline const QString episodesPath = QStringLiteral("v1/sync/task_episodes");
    static inline const QString executionsPath = QStringLiteral("v1/sync/agent_executions");

    // The application key of an observation: the name lower-cased, without every user-perceived
    // character that is white space or punctuation; symbols and digits stay. May be empty.
    static QString appKey(const QString& appName);
    static QString timestamp(const QDateTime& time);

    static void device(QByteArray& out, const QString& deviceID, const QString& userID, const QString& name,
                       const QString& platform, const QString& appVersion);
    static void profile(QByteArray& out, const QString& userID, const SoftwareCapabilityProfile& profile);
    static void person(QByteArray& out, const QString& userID, const PersonRecord& person);
    static void project(QByteArray& out, const QString& userID, const ProjectRecord& project);
    // Throws CloudRowEncodingError for a confidence that is not finite.
    static void relationship(QByteArray& out, const QString& userID, const PersonProjectRelationship& relation);
    static void taskEpisode(QByteArray& out, const QString& userID, const TaskEpisode& episode);
    static void agentExecution(QByteArray& out, const QString& userID, const AgentExecutionRun& run);
    static void observation(QByteArray& out, const QString& userID, const QString& deviceID,
                            const SoftwareCapabilityObservation& observation);

    // {"rows":[...]} of rows encoded by the functions above, in their order.
    static QByteArray body(const QList<QByteArray>& rows);

    // Posts one batch: POST endpoint + path, 60 s time-out, JSON body, "Authorization: Bearer"
    // with the access token. Transport failures throw URLError; an answer outside 200-299 throws
    // CloudServiceError; the body of a success is ignored. Main thread.
    static QCoro::Task<void> post(QNetworkAccessManager& network, QUrl endpoint, QString path, QString accessToken,
                                  QByteArray body, std::stop_token stop = {});
};

} // namespace vesk
