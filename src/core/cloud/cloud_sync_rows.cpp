#include "core/cloud/cloud_sync_rows.h"

#include "core/base/date_coding.h"
#include "core/base/json_text.h"
#include "core/base/text_units.h"
#include "core/cloud/cloud_service_error.h"
#include "core/episodes/software_knowledge.h"
#include "core/episodes/task_episode.h"
#include "core/execution/agent_execution_run.h"
#include "core/execution/agent_execution_status.h"
#include "core/execution/agent_tool_registry.h"
#include "core/gateway/http_exchange.h"
#include "core/relationships/relationship_records.h"

#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {

// Compact members in the order written: `"key":value` with commas between.
class RowWriter {
public:
    explicit RowWriter(QByteArray& out)
        : out_(out)
        , text_(out)
    {
        out_.append('{');
    }
    ~RowWriter() { out_.append('}'); }
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;

    void string(const char* key, const QString& value)
    {
        name(key);
        text_.string(value);
    }
    void optional(const char* key, const std::optional<QString>& value)
    {
        if (value)
            string(key, *value);
    }
    void list(const char* key, const QStringList& values)
    {
        name(key);
        out_.append('[');
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (i > 0)
                out_.append(',');
            text_.string(values[i]);
        }
        out_.append(']');
    }
    void integer(const char* key, qint64 value)
    {
        name(key);
        text_.number(value);
    }
    void number(const char* key, double value)
    {
        if (!std::isfinite(value))
            throw CloudRowEncodingError("a row holds a number that is not finite");
        name(key);
        text_.number(value);
    }
    void time(const char* key, const QDateTime& value) { string(key, CloudSyncRows::timestamp(value)); }
    void object(const char* key, const QJsonObject& value)
    {
        name(key);
        out_.append(QJsonDocument(value).toJson(QJsonDocument::Compact));
    }

private:
    void name(const char* key)
    {
        if (!first_)
            out_.append(',');
        first_ = false;
        out_.append('"');
        out_.append(key);
        out_.append("\":");
    }

    QByteArray& out_;
    JsonTextWriter text_;
    bool first_ = true;
};

} // namespace

QString CloudSyncRows::appKey(const QString& appName)
{
    const QString lower = appName.toLower();
    QString key;
    key.reserve(lower.size());
    for (const QString& character : text::graphemes(lower)) {
        const char32_t first = QStringView(character).toUcs4().value(0);
        if (QChar::isSpace(first) || QChar::isPunct(first))
            continue;
        key.append(character);
    }
    return key;
}

QString CloudSyncRows::timestamp(const QDateTime& time)
{
    return dates::toIso8601(time);
}

void CloudSyncRows::device(QByteArray& out, const QString& deviceID, const QString& userID, const QString& name,
                           const QString& platform, const QString& appVersion)
{
    RowWriter row(out);
    row.string("id", deviceID);
    row.string("user_id", userID);
    row.string("name", name);
    row.string("platform", platform);
    row.string("app_version", appVersion);
}

void CloudSyncRows::profile(QByteArray& out, const QString& userID, const SoftwareCapabilityProfile& profile)
{
    RowWriter row(out);
    row.string("user_id", userID);
    row.string("app_key", profile.id);
    row.string("display_name", profile.displayName);
    row.list("aliases", profile.aliases);
    row.time("first_seen_at", profile.firstSeenAt);
    row.time("updated_at", profile.updatedAt);
}

void CloudSyncRows::person(QByteArray& out, const QString& userID, const PersonRecord& person)
{
    RowWriter row(out);
    row.string("user_id", userID);
    row.string("local_id", person.id);
    row.string("name", person.name);
    row.list("aliases", person.aliases);
    row.optional("organization_role", person.organizationRole);
    // A person record holds no evidence and no confidence: the list goes empty, the number not at all.
    row.list("evidence", {});
    row.time("updated_at", person.updatedAt);
}

void CloudSyncRows::project(QByteArray& out, const QString& userID, const ProjectRecord& project)
{
    RowWriter row(out);
    row.string("user_id", userID);
    row.string("local_id", project.id);
    row.string("name", project.name);
    row.list("aliases", project.aliases);
    row.string("kind", project.kind);
    row.string("visibility", toRaw(project.visibility));
    row.optional("owner_name", project.ownerName);
    row.time("updated_at", project.updatedAt);
}

void CloudSyncRows::relationship(QByteArray& out, const QString& userID, const PersonProjectRelationship& relation)
{
    QStringList actions;
    for (RelationshipAction action : relation.allowedActions)
        actions.append(toRaw(action));
    std::stable_sort(actions.begin(), actions.end());

    QByteArray encoded;
    {
        RowWriter row(encoded);
        row.string("user_id", userID);
        row.string("local_id", relation.id);
        row.string("person_local_id", relation.personID);
        row.string("project_local_id", relation.projectID);
        row.string("relation", relation.relation);
        row.list("allowed_actions", actions);
        row.string("source", toRaw(relation.source));
        row.number("confidence", relation.confidence);
        row.optional("evidence", relation.evidence);
        row.string("status", toRaw(relation.status));
        row.time("updated_at", relation.updatedAt);
    }
    out.append(encoded);
}

void CloudSyncRows::taskEpisode(QByteArray& out, const QString& userID, const TaskEpisode& episode)
{
    RowWriter row(out);
    row.string("user_id", userID);
    row.string("local_id", episode.id);
    row.object("payload", episode.toJson());
    row.integer("schema_version", episode.schemaVersion);
    row.time("updated_at", episode.updatedAt);
}

void CloudSyncRows::agentExecution(QByteArray& out, const QString& userID, const AgentExecutionRun& run)
{
    RowWriter row(out);
    row.string("user_id", userID);
    row.string("local_id", run.id());
    row.string("task_local_id", run.taskID());
    row.string("target", toRaw(run.target()));
    row.string("status", toRaw(run.status()));
    row.object("payload", run.toJson());
    row.time("updated_at", run.updatedAt);
}

void CloudSyncRows::observation(QByteArray& out, const QString& userID, const QString& deviceID,
                                const SoftwareCapabilityObservation& observation)
{
    RowWriter row(out);
    row.string("user_id", userID);
    row.string("observation_id", observation.id);
    row.string("device_id", deviceID);
    row.string("app_key", appKey(observation.appName));
    row.string("app_name", observation.appName);
    row.string("session_id", observation.sessionID);
    row.integer("frame_index", observation.frameIndex);
    row.string("window_title", observation.windowTitle);
    row.string("task_name", observation.taskName);
    row.string("current_step", observation.currentStep);
    row.optional("topic", observation.topic);
    row.optional("goal", observation.goal);
    row.optional("intent", observation.intent);
    row.optional("predicted_next_step", observation.predictedNextStep);
    row.list("evidence", observation.evidence);
    row.list("contacts", observation.contacts);
    row.integer("confidence", observation.confidence);
    row.time("observed_at", observation.observedAt);
}

QByteArray CloudSyncRows::body(const QList<QByteArray>& rows)
{
    qsizetype size = 12;
    for (const QByteArray& row : rows)
        size += row.size() + 1;
    QByteArray out;
    out.reserve(size);
    out.append("{\"rows\":[");
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i > 0)
            out.append(',');
        out.append(rows[i]);
    }
    out.append("]}");
    return out;
}

QCoro::Task<void> CloudSyncRows::post(QNetworkAccessManager& network, QUrl endpoint, QString path, QString accessToken,
                                      QByteArray body, std::stop_token stop)
{
    HttpRequest request;
    request.url = http::appendingPath(endpoint, path);
    request.method = "POST";
    request.timeout = timeout;
    request.setHeader("Content-Type", "application/json");
    request.setHeader("Authorization", "Bearer " + accessToken.toUtf8());
    request.body = std::move(body);
    const HttpResponse response = co_await http::send(network, std::move(request), std::move(stop));
    CloudServiceError::requireSuccess(response);
}

} // namespace vesk
