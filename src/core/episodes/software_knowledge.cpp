#include "core/episodes/software_knowledge.h"

#include "core/base/date_coding.h"
#include "core/base/json.h"
#include "core/base/json_strict.h"
#include "core/base/json_text.h"
#include "core/base/json_tree.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <numeric>

namespace vesk::SoftwareKnowledgeCatalogFile {

namespace {

// Decodes with shared storage for texts that repeat (application names, task names, sessions,
// contacts): a year of frames repeats most of them thousands of times.
class Decoder {
public:
    QString text(const jsontree::Value& object, const char* key) { return intern(jsontree::requiredString(object, key)); }

    std::optional<QString> optionalText(const jsontree::Value& object, const char* key)
    {
        std::optional<QString> value = jsontree::optionalString(object, key);
        if (value)
            *value = intern(*value);
        return value;
    }

    QStringList texts(const jsontree::Value& object, const char* key)
    {
        jsontree::requiredArray(object, key);
        QStringList list = *jsontree::optionalStringList(object, key);
        for (QString& entry : list)
            entry = intern(entry);
        return list;
    }

    static QDateTime date(const jsontree::Value& object, const char* key)
    {
        // Whole seconds in UTC only: "2026-01-02T03:04:05Z".
        if (auto date = jsontree::wholeSecondUtc(QStringView(jsontree::requiredString(object, key))))
            return *date;
        throw DecodeError(std::string("no whole-second ISO-8601 date for key \"") + key + "\"");
    }

    SoftwareCapabilityObservation observation(const jsontree::Value& object)
    {
        SoftwareCapabilityObservation o;
        o.id = jsontree::requiredString(object, "id");
        o.sessionID = text(object, "sessionID");
        o.frameIndex = jsontree::requiredInt(object, "frameIndex");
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
        o.confidence = jsontree::requiredInt(object, "confidence");
        o.observedAt = date(object, "observedAt");
        return o;
    }

    // The profile without its observations, which are read on their own.
    SoftwareCapabilityProfile profile(const jsontree::Value& object)
    {
        SoftwareCapabilityProfile p;
        p.id = jsontree::requiredString(object, "id");
        p.displayName = jsontree::requiredString(object, "displayName");
        jsontree::requiredArray(object, "aliases");
        p.aliases = *jsontree::optionalStringList(object, "aliases");
        jsontree::requiredArray(object, "observations");
        p.firstSeenAt = date(object, "firstSeenAt");
        p.updatedAt = date(object, "updatedAt");
        return p;
    }

    SoftwareCapabilityObservation observation(QByteArrayView text)
    {
        const QByteArray bytes = text.toByteArray();
        const jsontree::Tree tree(bytes);
        return observation(jsontree::asObject(tree.root(), "observations"));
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

// --- Finding the parts of a catalog without reading its observations ---

// Skips JSON text from `at`; each returns where the skipped part ends, or -1 when the text is
// not JSON there. The values are checked by their decoders; this only finds where they are.
class Scanner {
public:
    explicit Scanner(QByteArrayView bytes)
        : data_(bytes.data())
        , size_(bytes.size())
    {
    }

    qsizetype space(qsizetype at) const
    {
        while (at < size_ && (data_[at] == ' ' || data_[at] == '\n' || data_[at] == '\r' || data_[at] == '\t'))
            ++at;
        return at;
    }

    char at(qsizetype at) const { return at >= 0 && at < size_ ? data_[at] : '\0'; }

    qsizetype string(qsizetype at) const
    {
        if (this->at(at) != '"')
            return -1;
        for (++at; at < size_; ++at) {
            if (data_[at] == '\\')
                ++at;
            else if (data_[at] == '"')
                return at + 1;
        }
        return -1;
    }

    qsizetype value(qsizetype at, int depth = 0) const
    {
        if (depth > 128)
            return -1;
        const char c = this->at(at);
        if (c == '"')
            return string(at);
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            at = space(at + 1);
            if (this->at(at) == close)
                return at + 1;
            for (;;) {
                if (c == '{') {
                    at = string(at);
                    if (at < 0 || this->at(at = space(at)) != ':')
                        return -1;
                    at = space(at + 1);
                }
                at = value(at, depth + 1);
                if (at < 0)
                    return -1;
                at = space(at);
                if (this->at(at) == close)
                    return at + 1;
                if (this->at(at) != ',')
                    return -1;
                at = space(at + 1);
            }
        }
        const qsizetype start = at;
        while (at < size_ && data_[at] != ',' && data_[at] != '}' && data_[at] != ']' && data_[at] != ' '
               && data_[at] != '\n' && data_[at] != '\r' && data_[at] != '\t')
            ++at;
        return at > start ? at : -1;
    }

    // The members of the object at `at` (its "{"): `member(keyStart, keyEnd, valueStart, valueEnd)`
    // for each; where the object ends, or -1.
    template <class Member>
    qsizetype members(qsizetype at, Member member) const
    {
        if (this->at(at) != '{')
            return -1;
        at = space(at + 1);
        if (this->at(at) == '}')
            return at + 1;
        for (;;) {
            const qsizetype keyStart = at;
            const qsizetype keyEnd = string(at);
            if (keyEnd < 0 || this->at(at = space(keyEnd)) != ':')
                return -1;
            const qsizetype valueStart = space(at + 1);
            const qsizetype valueEnd = value(valueStart);
            if (valueEnd < 0)
                return -1;
            member(QByteArrayView(data_ + keyStart + 1, keyEnd - keyStart - 2), valueStart, valueEnd);
            at = space(valueEnd);
            if (this->at(at) == '}')
                return at + 1;
            if (this->at(at) != ',')
                return -1;
            at = space(at + 1);
        }
    }

    // The elements of the array at `at` (its "["): `element(start, end)` for each; where it ends, or -1.
    template <class Element>
    qsizetype elements(qsizetype at, Element element) const
    {
        if (this->at(at) != '[')
            return -1;
        at = space(at + 1);
        if (this->at(at) == ']')
            return at + 1;
        for (;;) {
            const qsizetype end = value(at);
            if (end < 0)
                return -1;
            element(at, end);
            at = space(end);
            if (this->at(at) == ']')
                return at + 1;
            if (this->at(at) != ',')
                return -1;
            at = space(at + 1);
        }
    }

private:
    const char* data_;
    qsizetype size_;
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

} // namespace

void writeProfile(JsonTextWriter& w, const SoftwareCapabilityProfile& p, int level, qsizetype observationCount,
                  const std::function<void(qsizetype index, int level)>& observation)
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
    w.array(observationCount, level + 1, observation);
    w.key(level, "updatedAt");
    w.date(p.updatedAt, DateEncoding::iso8601);
    w.end(level);
}

QByteArray observationText(const SoftwareCapabilityObservation& observation)
{
    QByteArray text;
    JsonTextWriter w(text);
    writeObservation(w, observation, observationLevel);
    return text;
}

QByteArray documentStart()
{
    return QByteArrayLiteral("{\n    \"profiles\": ");
}

QByteArray documentEnd()
{
    return QByteArrayLiteral(",\n    \"schemaVersion\": 1\n}\n");
}

ScanResult scan(QByteArrayView bytes, bool decodeObservations)
{
    ScanResult result;
    const Scanner scanner(bytes);
    const auto damaged = [&result](const QString& problem) {
        result = {};
        result.status = ReadResult::Status::damaged;
        result.problem = problem;
        return result;
    };
    qsizetype profilesAt = -1;
    bool version = false;
    const qsizetype rootStart = scanner.space(0);
    const qsizetype rootEnd = scanner.members(rootStart, [&](QByteArrayView key, qsizetype start, qsizetype) {
        if (key == "profiles") {
            profilesAt = start;
        } else if (key == "schemaVersion") {
            const char c = scanner.at(start);
            version = c == '-' || (c >= '0' && c <= '9');
        }
    });
    if (rootEnd < 0 || scanner.space(rootEnd) != bytes.size())
        return damaged(QStringLiteral("not a JSON object"));
    if (profilesAt < 0 || scanner.at(profilesAt) != '[' || !version)
        return damaged(QStringLiteral("no profiles list or schema version"));

    Decoder decoder;
    scanner.elements(profilesAt, [&](qsizetype start, qsizetype stop) {
        try {
            if (scanner.at(start) != '{')
                throw DecodeError("an element of \"profiles\" is not an object");
            // The profile's own fields are read with its list of observations left empty; each
            // observation is read on its own.
            qsizetype listStart = -1;
            qsizetype listEnd = -1;
            scanner.members(start, [&](QByteArrayView key, qsizetype valueStart, qsizetype valueEnd) {
                if (key == "observations") {
                    listStart = valueStart;
                    listEnd = valueEnd;
                }
            });
            QByteArray own = bytes.sliced(start, stop - start).toByteArray();
            if (listStart >= 0 && scanner.at(listStart) == '[')
                own = bytes.sliced(start, listStart - start).toByteArray() + "[]"
                    + bytes.sliced(listEnd, stop - listEnd).toByteArray();
            const jsontree::Tree tree(own);
            SoftwareCapabilityProfile profile = decoder.profile(jsontree::asObject(tree.root(), "profiles"));
            QList<ScannedObservation> places;
            scanner.elements(listStart, [&](qsizetype at, qsizetype after) {
                SoftwareCapabilityObservation o = decoder.observation(bytes.sliced(at, after - at));
                places.append({at, qint32(after - at), o.id, o.observedAt});
                if (decodeObservations)
                    profile.observations.append(std::move(o));
            });
            result.profiles.append(std::move(profile));
            result.places.append(std::move(places));
        } catch (const DecodeError& failure) {
            ++result.skippedProfiles;
            if (result.problem.isEmpty())
                result.problem = QString::fromUtf8(failure.what());
        }
    });
    result.status = result.skippedProfiles ? ReadResult::Status::partial : ReadResult::Status::ok;
    return result;
}

SoftwareCapabilityObservation observationFromText(QByteArrayView text)
{
    Decoder decoder;
    return decoder.observation(text);
}

QList<SoftwareCapabilityObservation> observationsFromTexts(const QList<QByteArray>& texts)
{
    Decoder decoder;
    QList<SoftwareCapabilityObservation> observations;
    observations.reserve(texts.size());
    for (const QByteArray& text : texts) {
        try {
            observations.append(decoder.observation(text));
        } catch (const DecodeError&) {
        }
    }
    return observations;
}

ReadResult decode(const QByteArray& bytes)
{
    ScanResult scanned = scan(bytes, true);
    ReadResult result;
    result.status = scanned.status;
    result.profiles = std::move(scanned.profiles);
    result.skippedProfiles = scanned.skippedProfiles;
    result.problem = std::move(scanned.problem);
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
    return decode(JsonFile::readOpenFile(file).value_or(QByteArray()));
}

QByteArray encode(const QList<SoftwareCapabilityProfile>& profiles, const std::atomic<bool>* stop)
{
    qsizetype observations = 0;
    for (const SoftwareCapabilityProfile& profile : profiles)
        observations += profile.observations.size();
    QByteArray out;
    out.reserve(observations * 640 + 256);
    out.append(documentStart());
    JsonTextWriter w(out);
    bool stopped = false;
    const QList<qsizetype> order = latestFirst(profiles);
    w.array(order.size(), 1, [&](qsizetype i, int level) {
        stopped = stopped || (stop && stop->load(std::memory_order_relaxed));
        if (stopped)
            return;
        const SoftwareCapabilityProfile& profile = profiles.at(order.at(i));
        writeProfile(w, profile, level, profile.observations.size(), [&](qsizetype k, int inner) {
            // With `stop`, the observations left once it turns true are not written.
            if (!stop || !stop->load(std::memory_order_relaxed))
                writeObservation(w, profile.observations.at(k), inner);
        });
    });
    stopped = stopped || (stop && stop->load(std::memory_order_relaxed));
    if (stopped)
        return {};
    out.append(documentEnd());
    return out;
}

SoftwareCapabilityObservation observationFromJson(const QJsonObject& object)
{
    Decoder decoder;
    return jsontree::decodeQtObject(object, [&decoder](const jsontree::Value& tree) { return decoder.observation(tree); });
}

namespace {

SoftwareCapabilityProfile decodeProfile(const jsontree::Value& tree)
{
    Decoder decoder;
    SoftwareCapabilityProfile profile = decoder.profile(jsontree::asObject(tree, "profile"));
    jsontree::requiredArray(tree, "observations").forEachElement([&](const jsontree::Value& o) {
        profile.observations.append(decoder.observation(jsontree::asObject(o, "observations")));
    });
    return profile;
}

} // namespace

SoftwareCapabilityProfile profileFromJson(const QJsonObject& object)
{
    return jsontree::decodeQtObject(object, decodeProfile);
}

SoftwareCapabilityProfile profileFromText(QByteArrayView text)
{
    const QByteArray bytes = text.toByteArray();
    const jsontree::Tree tree(bytes);
    return decodeProfile(tree.root());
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
    writeProfile(w, profile, 0, profile.observations.size(),
                 [&](qsizetype k, int inner) { writeObservation(w, profile.observations.at(k), inner); });
    return QJsonDocument::fromJson(text).object();
}

QList<qsizetype> latestFirst(const QList<SoftwareCapabilityProfile>& profiles)
{
    QList<qsizetype> order(profiles.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(),
                     [&profiles](qsizetype a, qsizetype b) { return profiles.at(a).updatedAt > profiles.at(b).updatedAt; });
    return order;
}

} // namespace vesk::SoftwareKnowledgeCatalogFile
