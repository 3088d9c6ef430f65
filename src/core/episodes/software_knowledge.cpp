#include "core/episodes/software_knowledge.h"

#include "core/base/date_coding.h"
#include "core/base/json.h"
#include "core/base/json_strict.h"
#include "core/base/json_text.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace vesk::SoftwareKnowledgeCatalogFile {

namespace {

// Decodes with shared storage for texts that repeat (application names, task names, sessions,
// contacts): a year of frames repeats most of them thousands of times.
class Decoder {
public:
    QString text(const QJsonObject& object, const char* key) { return intern(json::strict::requiredString(object, key)); }

    std::optional<QString> optionalText(const QJsonObject& object, const char* key)
    {
        std::optional<QString> value = json::strict::optionalString(object, key);
        if (value)
            *value = intern(*value);
        return value;
    }

    QStringList texts(const QJsonObject& object, const char* key)
    {
        QStringList list = json::strict::requiredStringList(object, key);
        for (QString& entry : list)
            entry = intern(entry);
        return list;
    }

    static QDateTime date(const QJsonObject& object, const char* key)
    {
        const QString text = json::strict::requiredString(object, key);
        // Whole seconds in UTC only: "2026-01-02T03:04:05Z".
        if (text.size() == 20 && text.endsWith(QLatin1Char('Z'))) {
            if (auto date = dates::fromIso8601(text))
                return *date;
        }
        throw DecodeError(std::string("no whole-second ISO-8601 date for key \"") + key + "\"");
    }

    SoftwareCapabilityObservation observation(const QJsonObject& object)
    {
        SoftwareCapabilityObservation o;
        o.id = json::strict::requiredString(object, "id");
        o.sessionID = text(object, "sessionID");
        o.frameIndex = json::strict::requiredInt(object, "frameIndex");
        o.appName = text(object, "appName");
        o.windowTitle = text(object, "windowTitle");
        o.taskName = text(object, "taskName");
        o.currentStep = text(object, "currentStep");
        o.topic = optionalText(object, "topic");
        o.goal = optionalText(object, "goal");
        o.intent = optionalText(object, "intent");
        o.predictedNextStep = optionalText(object, "predictedNextStep");
        o.evidence = texts(object, "evidence");
        o.contacts = texts(object, "contacts");
        o.confidence = json::strict::requiredInt(object, "confidence");
        o.observedAt = date(object, "observedAt");
        return o;
    }

    SoftwareCapabilityProfile profile(const QJsonObject& object)
    {
        SoftwareCapabilityProfile p;
        p.id = json::strict::requiredString(object, "id");
        p.displayName = json::strict::requiredString(object, "displayName");
        p.aliases = json::strict::requiredStringList(object, "aliases");
        const QJsonArray observations = json::strict::requiredArray(object, "observations");
        p.observations.reserve(observations.size());
        for (const QJsonValue& element : observations)
            p.observations.append(observation(json::strict::asObject(element, "observations")));
        p.firstSeenAt = date(object, "firstSeenAt");
        p.updatedAt = date(object, "updatedAt");
        return p;
    }

private:
    QString intern(const QString& value)
    {
        auto found = texts_.constFind(value);
        if (found != texts_.constEnd())
            return *found;
        texts_.insert(value);
        return value;
    }

    QSet<QString> texts_;
};

void writeObservation(JsonTextWriter& w, const SoftwareCapabilityObservation& o, int level)
{
    auto optional = [&](const char* key, const std::optional<QString>& value) {
        if (value) {
            w.key(level, key);
            w.string(*value);
        }
    };
    w.begin();
    w.key(level, "appName");
    w.string(o.appName);
    w.key(level, "confidence");
    w.number(o.confidence);
    w.key(level, "contacts");
    w.stringList(o.contacts, level + 1);
    w.key(level, "currentStep");
    w.string(o.currentStep);
    w.key(level, "evidence");
    w.stringList(o.evidence, level + 1);
    w.key(level, "frameIndex");
    w.number(o.frameIndex);
    optional("goal", o.goal);
    w.key(level, "id");
    w.string(o.id);
    optional("intent", o.intent);
    w.key(level, "observedAt");
    w.date(o.observedAt, DateEncoding::iso8601);
    optional("predictedNextStep", o.predictedNextStep);
    w.key(level, "sessionID");
    w.string(o.sessionID);
    w.key(level, "taskName");
    w.string(o.taskName);
    optional("topic", o.topic);
    w.key(level, "windowTitle");
    w.string(o.windowTitle);
    w.end(level);
}

// With `stop`, the observations left once it turns true are not written.
void writeProfile(JsonTextWriter& w, const SoftwareCapabilityProfile& p, int level, const std::atomic<bool>* stop = nullptr)
{
    w.begin();
    w.key(level, "aliases");
    w.stringList(p.aliases, level + 1);
    w.key(level, "displayName");
    w.string(p.displayName);
    w.key(level, "firstSeenAt");
    w.date(p.firstSeenAt, DateEncoding::iso8601);
    w.key(level, "id");
    w.string(p.id);
    w.key(level, "observations");
    w.array(p.observations.size(), level + 1,
            [&](qsizetype i, int inner) {
                if (!stop || !stop->load(std::memory_order_relaxed))
                    writeObservation(w, p.observations.at(i), inner);
            });
    w.key(level, "updatedAt");
    w.date(p.updatedAt, DateEncoding::iso8601);
    w.end(level);
}

} // namespace

ReadResult decode(const QByteArray& bytes)
{
    ReadResult result;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (!document.isObject()) {
        result.status = ReadResult::Status::damaged;
        result.problem = error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not a JSON object");
        return result;
    }
    const QJsonObject root = document.object();
    const QJsonValue profiles = root.value(QLatin1String("profiles"));
    const QJsonValue version = root.value(QLatin1String("schemaVersion"));
    if (!profiles.isArray() || !version.isDouble()) {
        result.status = ReadResult::Status::damaged;
        result.problem = QStringLiteral("no profiles list or schema version");
        return result;
    }
    Decoder decoder;
    for (const QJsonValue& element : profiles.toArray()) {
        try {
            result.profiles.append(decoder.profile(json::strict::asObject(element, "profiles")));
        } catch (const DecodeError& failure) {
            ++result.skippedProfiles;
            if (result.problem.isEmpty())
                result.problem = QString::fromUtf8(failure.what());
        }
    }
    result.status = result.skippedProfiles ? ReadResult::Status::partial : ReadResult::Status::ok;
    return result;
}

ReadResult read(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        ReadResult result;
        result.status = ReadResult::Status::damaged;
        result.problem = file.errorString();
        return result;
    }
    return decode(file.readAll());
}

QByteArray encode(const QList<SoftwareCapabilityProfile>& profiles, const std::atomic<bool>* stop)
{
    QList<const SoftwareCapabilityProfile*> order;
    order.reserve(profiles.size());
    qsizetype observations = 0;
    for (const SoftwareCapabilityProfile& profile : profiles) {
        order.append(&profile);
        observations += profile.observations.size();
    }
    std::stable_sort(order.begin(), order.end(), [](const SoftwareCapabilityProfile* a, const SoftwareCapabilityProfile* b) {
        return a->updatedAt > b->updatedAt;
    });
    QByteArray out;
    out.reserve(observations * 640 + 256);
    JsonTextWriter w(out);
    w.begin();
    w.key(0, "profiles");
    bool stopped = false;
    w.array(order.size(), 1, [&](qsizetype i, int level) {
        stopped = stopped || (stop && stop->load(std::memory_order_relaxed));
        if (!stopped)
            writeProfile(w, *order.at(i), level, stop);
    });
    stopped = stopped || (stop && stop->load(std::memory_order_relaxed));
    if (stopped)
        return {};
    w.key(0, "schemaVersion");
    w.number(qint64(1));
    w.end(0);
    out.append('\n');
    return out;
}

SoftwareCapabilityObservation observationFromJson(const QJsonObject& object)
{
    Decoder decoder;
    return decoder.observation(object);
}

SoftwareCapabilityProfile profileFromJson(const QJsonObject& object)
{
    Decoder decoder;
    return decoder.profile(object);
}

QJsonObject toJson(const SoftwareCapabilityObservation& observation)
{
    QByteArray text;
    JsonTextWriter w(text);
    writeObservation(w, observation, 0);
    return QJsonDocument::fromJson(text).object();
}

QJsonObject toJson(const SoftwareCapabilityProfile& profile)
{
    QByteArray text;
    JsonTextWriter w(text);
    writeProfile(w, profile, 0);
    return QJsonDocument::fromJson(text).object();
}

} // namespace vesk::SoftwareKnowledgeCatalogFile
