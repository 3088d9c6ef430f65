#include "core/cloud/cloud_sync_state.h"

#include "core/base/date_coding.h"
#include "core/base/json.h"
#include "core/base/json_text.h"
#include "core/base/log.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <memory>

namespace vesk {

namespace {

const QString kSyncStateTag = QStringLiteral("[Vesk][CLOUD]");

} // namespace

CloudSyncStateFile::CloudSyncStateFile(QString path)
    : path_(std::move(path))
{
}

std::optional<CloudSyncStateFile::State> CloudSyncStateFile::decode(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const auto version = json::integer(object, QStringLiteral("schemaVersion"));
    const auto ids = json::object(object, QStringLiteral("observationIDsByUser"));
    const auto times = json::object(object, QStringLiteral("lastSyncAtByUser"));
    if (!version.ok() || !ids.ok() || !times.ok())
        return std::nullopt;
    State state;
    state.schemaVersion = version.value;
    for (auto it = ids.value.begin(); it != ids.value.end(); ++it) {
        if (!it.value().isArray())
            return std::nullopt;
        QStringList list;
        const QJsonArray array = it.value().toArray();
        list.reserve(array.size());
        for (const QJsonValue& id : array) {
            if (!id.isString())
                return std::nullopt;
            list.append(id.toString());
        }
        state.observationIDsByUser.insert(it.key(), std::move(list));
    }
    for (auto it = times.value.begin(); it != times.value.end(); ++it) {
        const auto time = dates::fromJson(it.value(), DateEncoding::iso8601);
        if (!time)
            return std::nullopt;
        state.lastSyncAtByUser.insert(it.key(), *time);
    }
    return state;
}

QByteArray CloudSyncStateFile::encodedIDs(const QStringList& ids)
{
    QByteArray out;
    out.reserve(ids.size() * 40);
    appendEncodedIDs(out, ids);
    return out;
}

void CloudSyncStateFile::appendEncodedIDs(QByteArray& out, const QStringList& ids)
{
    JsonTextWriter text(out);
    for (const QString& id : ids) {
        if (!out.isEmpty())
            out.append(',');
        text.string(id);
    }
}

QList<QByteArray> CloudSyncStateFile::encodeParts(const State& state, const QHash<QString, Encoded>& encoded)
{
    QList<QByteArray> parts;
    QByteArray glue;
    JsonTextWriter text(glue);
    glue.append("{\"schemaVersion\":");
    text.number(state.schemaVersion);
    glue.append(",\"observationIDsByUser\":{");
    QStringList users = state.observationIDsByUser.keys();
    std::sort(users.begin(), users.end());
    for (qsizetype u = 0; u < users.size(); ++u) {
        if (u > 0)
            glue.append(',');
        text.string(users[u]);
        glue.append(":[");
        parts.append(std::exchange(glue, QByteArray()));
        const auto fragment = encoded.constFind(users[u]);
        parts.append(fragment != encoded.constEnd() ? fragment->text : encodedIDs(state.observationIDsByUser[users[u]]));
        glue.append(']');
    }
    glue.append("},\"lastSyncAtByUser\":{");
    QStringList timed = state.lastSyncAtByUser.keys();
    std::sort(timed.begin(), timed.end());
    for (qsizetype u = 0; u < timed.size(); ++u) {
        if (u > 0)
            glue.append(',');
        text.string(timed[u]);
        glue.append(':');
        text.string(dates::toIso8601(state.lastSyncAtByUser[timed[u]]));
    }
    glue.append("}}");
    parts.append(std::move(glue));
    return parts;
}

QByteArray CloudSyncStateFile::encode(const State& state)
{
    QByteArray out;
    for (const QByteArray& part : encodeParts(state, {}))
        out.append(part);
    return out;
}

CloudSyncStateFile::ReadStatus CloudSyncStateFile::read(const QString& userID, UserRecord* record)
{
    flush();
    const auto bytes = JsonFile::readFile(path_);
    if (!bytes)
        return ReadStatus::unreadable;
    const auto state = decode(*bytes);
    if (!state)
        return ReadStatus::undecodable;
    const QStringList ids = state->observationIDsByUser.value(userID);
    record->observationIDs = QSet<QString>(ids.begin(), ids.end());
    record->observationCount = ids.size();
    const auto time = state->lastSyncAtByUser.constFind(userID);
    record->lastSyncAt = time == state->lastSyncAtByUser.constEnd() ? std::nullopt : std::optional(*time);
    return ReadStatus::ok;
}

bool CloudSyncStateFile::save(const QString& userID, const QSet<QString>& observationIDs,
                              const std::optional<QDateTime>& lastSyncAt, const QStringList& added)
{
    State state;
    QHash<QString, Encoded> encoded;
    const QFileInfo info(path_);
    // While a write is outstanding the file is ours by definition; after it, only if its stamp is
    // still the one written.
    const bool current = written_
        && (!writer_.idle()
            || (info.exists() && info.size() == written_->size && info.lastModified() == written_->modified));
    if (current) {
        state = std::move(written_->state);
        encoded = std::move(written_->encodedIDs);
        written_.reset();
    } else if (info.exists()) {
        const auto bytes = JsonFile::readFile(path_);
        std::optional<State> decoded = bytes ? decode(*bytes) : std::nullopt;
        if (decoded) {
            state = std::move(*decoded);
        } else if (JsonFile::keepAside(path_, kSyncStateTag, QStringLiteral("unreadable sync state")).isEmpty()) {
            written_.reset();
            return false;
        }
    }

    // A sync run saves after every batch: while the file is as this process wrote it, the listed
    // ids plus the batch's new ones are the whole set (ids are only ever added between two saves),
    // and only the batch is encoded. Anything else lists the set anew.
    QStringList& listed = state.observationIDsByUser[userID];
    auto cached = encoded.find(userID);
    const QSet<QString> batch(added.begin(), added.end());
    const bool grown = current && cached != encoded.end() && batch.size() == added.size()
        && listed.size() + added.size() == observationIDs.size()
        && std::all_of(added.begin(), added.end(), [&](const QString& id) {
               return observationIDs.contains(id) && !cached->ids.contains(id);
           });
    if (grown) {
        listed.append(added);
        cached->ids.unite(batch);
        appendEncodedIDs(cached->text, added);
    } else {
        listed = QStringList(observationIDs.begin(), observationIDs.end());
        encoded.insert(userID, Encoded{observationIDs, encodedIDs(listed)});
    }
    if (lastSyncAt)
        state.lastSyncAtByUser.insert(userID, lastSyncAt->toUTC());
    else
        state.lastSyncAtByUser.remove(userID);
    // Every user's ids kept encoded, so that the next save encodes only what it adds.
    for (auto it = state.observationIDsByUser.cbegin(); it != state.observationIDsByUser.cend(); ++it) {
        if (!encoded.contains(it.key()))
            encoded.insert(it.key(), Encoded{QSet<QString>(it->begin(), it->end()), encodedIDs(it.value())});
    }

    // The file is written on the writer's thread (a backlog writes it after every batch, and each
    // write waits for the disk); the next save takes the state from here, not from the file.
    const QList<QByteArray> parts = encodeParts(state, encoded);
    written_ = Written{std::move(state), std::move(encoded), -1, {}};
    const quint64 generation = ++writesAsked_;
    auto outcome = std::make_shared<WriteOutcome>();
    writer_.post(
        path_,
        [path = path_, parts, outcome] {
            QList<QByteArrayView> pieces;
            pieces.reserve(parts.size());
            for (const QByteArray& part : parts)
                pieces.append(part);
            outcome->ok = JsonFile::writePieces(path, pieces, &outcome->error);
            if (outcome->ok) {
                const QFileInfo after(path);
                outcome->size = after.size();
                outcome->modified = after.lastModified();
            }
        },
        [this, generation, outcome] { finishWrite(generation, *outcome); });
    return true;
}

void CloudSyncStateFile::finishWrite(quint64 generation, const WriteOutcome& outcome)
{
    if (!outcome.ok)
        logLine(kSyncStateTag, QStringLiteral("sync state not saved: ") + outcome.error);
    // An older write's stamp is already out of date.
    if (generation != writesAsked_ || !written_)
        return;
    if (!outcome.ok) {
        written_.reset();
        writeFailure_ = outcome.error;
        if (onWriteFailed)
            onWriteFailed(outcome.error);
        return;
    }
    writeFailure_.reset();
    written_->size = outcome.size;
    written_->modified = outcome.modified;
}

void CloudSyncStateFile::flush()
{
    writer_.flush();
}

} // namespace vesk
