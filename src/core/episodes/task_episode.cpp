#include "core/episodes/task_episode.h"

#include "core/base/date_coding.h"
#include "core/base/enum_names.h"
#include "core/base/json_strict.h"

#include <QJsonArray>

namespace vesk {

namespace {

constexpr const char* episodeAuthorityNames[] = {"userConfirmed", "toolVerified", "modelInferred"};
constexpr const char* episodeOutcomeNames[] = {"accepted", "completed", "failed", "cancelled", "manualTakeover", "rejected", "unknown"};

constexpr DateEncoding episodeDates = DateEncoding::iso8601;

template <class E>
E requiredEnum(const QJsonObject& object, const char* key, std::optional<E> (*fromRaw)(const QString&))
{
    const QString raw = json::strict::requiredString(object, key);
    if (auto value = fromRaw(raw))
        return *value;
    throw DecodeError(std::string("unknown value for key \"") + key + "\"");
}

template <class E>
std::optional<E> optionalEnum(const QJsonObject& object, const char* key, std::optional<E> (*fromRaw)(const QString&))
{
    const std::optional<QString> raw = json::strict::optionalString(object, key);
    if (!raw)
        return std::nullopt;
    if (auto value = fromRaw(*raw))
        return value;
    throw DecodeError(std::string("unknown value for key \"") + key + "\"");
}

std::optional<QString> rendered(const std::optional<QString>& text)
{
    return text;
}

std::optional<QString> rendered(const std::optional<qint64>& number)
{
    return number ? std::optional<QString>(QString::number(*number)) : std::nullopt;
}

std::optional<QString> rendered(const std::optional<QDateTime>& date)
{
    return date ? std::optional<QString>(dates::toIso8601(*date)) : std::nullopt;
}

} // namespace

QString toRaw(TaskEpisodeAuthority authority)
{
    return enums::rawName(episodeAuthorityNames, authority);
}

std::optional<TaskEpisodeAuthority> taskEpisodeAuthorityFromRaw(const QString& raw)
{
    return enums::fromRawName<TaskEpisodeAuthority>(episodeAuthorityNames, raw);
}

QString toRaw(TaskEpisodeOutcome outcome)
{
    return enums::rawName(episodeOutcomeNames, outcome);
}

std::optional<TaskEpisodeOutcome> taskEpisodeOutcomeFromRaw(const QString& raw)
{
    return enums::fromRawName<TaskEpisodeOutcome>(episodeOutcomeNames, raw);
}

// --- Records ---

QJsonObject TaskEpisodeContext::toJson() const
{
    using json::strict::stringArray;
    QJsonObject object{{QStringLiteral("people"), stringArray(people)},
                       {QStringLiteral("documents"), stringArray(documents)},
                       {QStringLiteral("applications"), stringArray(applications)},
                       {QStringLiteral("goalClues"), stringArray(goalClues)},
                       {QStringLiteral("evidenceExcerpts"), stringArray(evidenceExcerpts)}};
    json::strict::insertIfPresent(object, "project", project);
    json::strict::insertIfPresent(object, "currentState", currentState);
    return object;
}

TaskEpisodeContext TaskEpisodeContext::fromJson(const QJsonObject& object)
{
    using namespace json::strict;
    TaskEpisodeContext c;
    c.project = optionalString(object, "project");
    c.people = requiredStringList(object, "people");
    c.documents = requiredStringList(object, "documents");
    c.applications = requiredStringList(object, "applications");
    c.currentState = optionalString(object, "currentState");
    c.goalClues = requiredStringList(object, "goalClues");
    c.evidenceExcerpts = requiredStringList(object, "evidenceExcerpts");
    return c;
}

QJsonObject TaskEpisodeTask::toJson() const
{
    using json::strict::insertIfPresent;
    QJsonObject object{{QStringLiteral("title"), title}};
    insertIfPresent(object, "detail", detail);
    insertIfPresent(object, "deliverable", deliverable);
    insertIfPresent(object, "scheduledAt", scheduledAt, episodeDates);
    insertIfPresent(object, "estimatedMinutes", estimatedMinutes);
    insertIfPresent(object, "category", category);
    insertIfPresent(object, "priority", priority);
    return object;
}

TaskEpisodeTask TaskEpisodeTask::fromJson(const QJsonObject& object)
{
    using namespace json::strict;
    TaskEpisodeTask t;
    t.title = requiredString(object, "title");
    t.detail = optionalString(object, "detail");
    t.deliverable = optionalString(object, "deliverable");
    t.scheduledAt = optionalDate(object, "scheduledAt", episodeDates);
    t.estimatedMinutes = optionalInt(object, "estimatedMinutes");
    t.category = optionalString(object, "category");
    t.priority = optionalInt(object, "priority");
    return t;
}

QJsonObject TaskEpisodeFieldChange::toJson() const
{
    QJsonObject object{{QStringLiteral("field"), field}};
    json::strict::insertIfPresent(object, "initialValue", initialValue);
    json::strict::insertIfPresent(object, "finalValue", finalValue);
    return object;
}

TaskEpisodeFieldChange TaskEpisodeFieldChange::fromJson(const QJsonObject& object)
{
    using namespace json::strict;
    return {requiredString(object, "field"), optionalString(object, "initialValue"), optionalString(object, "finalValue")};
}

QJsonObject TaskEpisodeProvenance::toJson() const
{
    using json::strict::insertIfPresent;
    QJsonObject object{{QStringLiteral("kind"), kind},
                       {QStringLiteral("reference"), reference},
                       {QStringLiteral("authority"), toRaw(authority)}};
    insertIfPresent(object, "observedAt", observedAt, episodeDates);
    if (outcome)
        object.insert(QStringLiteral("outcome"), toRaw(*outcome));
    insertIfPresent(object, "summary", summary);
    return object;
}

TaskEpisodeProvenance TaskEpisodeProvenance::fromJson(const QJsonObject& object)
{
    using namespace json::strict;
    TaskEpisodeProvenance p;
    p.kind = requiredString(object, "kind");
    p.reference = requiredString(object, "reference");
    p.authority = requiredEnum(object, "authority", taskEpisodeAuthorityFromRaw);
    p.observedAt = optionalDate(object, "observedAt", episodeDates);
    p.outcome = optionalEnum(object, "outcome", taskEpisodeOutcomeFromRaw);
    p.summary = optionalString(object, "summary");
    return p;
}

// --- The episode ---

TaskEpisode TaskEpisode::make(QString id, QDateTime createdAt, QStringList sourceReferences, TaskEpisodeContext context,
                              TaskEpisodeTask initialProposal, std::optional<TaskEpisodeTask> confirmedTask,
                              QList<TaskEpisodeProvenance> provenance, std::optional<TaskEpisodeOutcome> outcome)
{
    TaskEpisode e;
    e.id = std::move(id);
    e.createdAt = createdAt;
    e.updatedAt = createdAt;
    e.sourceReferences = std::move(sourceReferences);
    e.context = std::move(context);
    e.initialProposal = std::move(initialProposal);
    e.confirmedTask = std::move(confirmedTask);
    if (e.confirmedTask)
        e.changes = diff(e.initialProposal, *e.confirmedTask);
    e.provenance = std::move(provenance);
    e.outcome = outcome;
    return e;
}

QList<TaskEpisodeFieldChange> TaskEpisode::diff(const TaskEpisodeTask& a, const TaskEpisodeTask& b)
{
    const std::pair<const char*, std::pair<std::optional<QString>, std::optional<QString>>> fields[] = {
        {"title", {a.title, b.title}},
        {"detail", {rendered(a.detail), rendered(b.detail)}},
        {"deliverable", {rendered(a.deliverable), rendered(b.deliverable)}},
        {"scheduledAt", {rendered(a.scheduledAt), rendered(b.scheduledAt)}},
        {"estimatedMinutes", {rendered(a.estimatedMinutes), rendered(b.estimatedMinutes)}},
        {"category", {rendered(a.category), rendered(b.category)}},
        {"priority", {rendered(a.priority), rendered(b.priority)}},
    };
    QList<TaskEpisodeFieldChange> changes;
    for (const auto& [name, values] : fields) {
        if (values.first != values.second)
            changes.append({QString::fromLatin1(name), values.first, values.second});
    }
    return changes;
}

void TaskEpisode::confirm(const TaskEpisodeTask& task, const QDateTime& at)
{
    confirmedTask = task;
    changes = diff(initialProposal, task);
    updatedAt = at;
}

void TaskEpisode::mergeHistory(const TaskEpisodeProvenance& source, const TaskEpisodeTask& task, bool confirmed,
                               const std::optional<TaskEpisodeOutcome>& result, const QDateTime& at)
{
    auto same = std::find_if(provenance.begin(), provenance.end(), [&](const TaskEpisodeProvenance& p) {
        return p.kind == source.kind && p.reference == source.reference;
    });
    if (same == provenance.end())
        provenance.append(source);
    else if (!(*same == source))
        *same = source;
    if (!sourceReferences.contains(source.reference))
        sourceReferences.append(source.reference);

    if (confirmed && (!confirmedTask || !(*confirmedTask == task))) {
        confirmedTask = task;
        changes = diff(initialProposal, task);
        updatedAt = at;
    }

    if (!result || outcome == result)
        return;
    std::optional<QDateTime> latest;
    for (const TaskEpisodeProvenance& p : provenance) {
        if (p.outcome && p.observedAt && (!latest || *p.observedAt > *latest))
            latest = p.observedAt;
    }
    // An older observation never overwrites the outcome of a newer one.
    if (latest && at < *latest)
        return;
    outcome = result;
    updatedAt = std::max(updatedAt, at);
}

QJsonObject TaskEpisode::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("schemaVersion"), schemaVersion},
                       {QStringLiteral("createdAt"), dates::toIso8601(createdAt)},
                       {QStringLiteral("updatedAt"), dates::toIso8601(updatedAt)},
                       {QStringLiteral("sourceReferences"), json::strict::stringArray(sourceReferences)},
                       {QStringLiteral("context"), context.toJson()},
                       {QStringLiteral("initialProposal"), initialProposal.toJson()},
                       {QStringLiteral("changes"), json::strict::arrayOf(changes, [](const auto& c) { return c.toJson(); })},
                       {QStringLiteral("provenance"), json::strict::arrayOf(provenance, [](const auto& p) { return p.toJson(); })}};
    if (confirmedTask)
        object.insert(QStringLiteral("confirmedTask"), confirmedTask->toJson());
    if (outcome)
        object.insert(QStringLiteral("outcome"), toRaw(*outcome));
    return object;
}

TaskEpisode TaskEpisode::fromJson(const QJsonObject& object)
{
    using namespace json::strict;
    TaskEpisode e;
    const qint64 version = optionalInt(object, "schemaVersion").value_or(1);
    if (version > currentSchemaVersion)
        throw DecodeError("Unsupported future task episode schema " + std::to_string(version));
    e.schemaVersion = currentSchemaVersion;
    e.id = requiredString(object, "id");
    e.createdAt = optionalDate(object, "createdAt", episodeDates).value_or(dates::distantPast());
    e.updatedAt = optionalDate(object, "updatedAt", episodeDates).value_or(e.createdAt);
    e.sourceReferences = optionalStringList(object, "sourceReferences").value_or(QStringList());
    if (auto context = optionalObject(object, "context"))
        e.context = TaskEpisodeContext::fromJson(*context);
    e.initialProposal = TaskEpisodeTask::fromJson(requiredObject(object, "initialProposal"));
    if (auto confirmed = optionalObject(object, "confirmedTask"))
        e.confirmedTask = TaskEpisodeTask::fromJson(*confirmed);
    if (auto changes = optionalArray(object, "changes")) {
        e.changes = listOf<TaskEpisodeFieldChange>(
            *changes, [](const QJsonValue& v) { return TaskEpisodeFieldChange::fromJson(asObject(v, "changes")); });
    } else if (e.confirmedTask) {
        e.changes = diff(e.initialProposal, *e.confirmedTask);
    }
    if (auto provenance = optionalArray(object, "provenance")) {
        e.provenance = listOf<TaskEpisodeProvenance>(
            *provenance, [](const QJsonValue& v) { return TaskEpisodeProvenance::fromJson(asObject(v, "provenance")); });
    }
    e.outcome = optionalEnum(object, "outcome", taskEpisodeOutcomeFromRaw);
    return e;
}

} // namespace vesk
