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

QByteArray CloudSyncStateFile::encode(const State& state)
{
    QByteArray out;
    JsonTextWriter text(out);
    out.append("{\"schemaVersion\":");
    text.number(state.schemaVersion);
    out.append(",\"observationIDsByUser\":{");
    QStringList users = state.observationIDsByUser.keys();
    std::sort(users.begin(), users.end());
    for (qsizetype u = 0; u < users.size(); ++u) {
        if (u > 0)
            out.append(',');
        text.string(users[u]);
        out.append(":[");
        const QStringList& ids = state.observationIDsByUser[users[u]];
        for (qsizetype i = 0; i < ids.size(); ++i) {
            if (i > 0)
                out.append(',');
            text.string(ids[i]);
        }
        out.append(']');
    }
    out.append("},\"lastSyncAtByUser\":{");
    QStringList timed = state.lastSyncAtByUser.keys();
    std::sort(timed.begin(), timed.end());
    for (qsizetype u = 0; u < timed.size(); ++u) {
        if (u > 0)
            out.append(',');
        text.string(timed[u]);
        out.append(':');
        text.string(dates::toIso8601(state.lastSyncAtByUser[timed[u]]));
    }
    out.append("}}");
    return out;
}

CloudSyncStateFile::ReadStatus CloudSyncStateFile::read(const QString& userID, UserRecord* record) const
{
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
                              const std::optional<QDateTime>& lastSyncAt)
{
    State state;
    const QFileInfo info(path_);
    if (written_ && info.exists() && info.size() == written_->size && info.lastModified() == written_->modified) {
        state = std::move(written_->state);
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

    state.observationIDsByUser.insert(userID, QStringList(observationIDs.begin(), observationIDs.end()));
    if (lastSyncAt)
        state.lastSyncAtByUser.insert(userID, lastSyncAt->toUTC());
    else
        state.lastSyncAtByUser.remove(userID);

    QString error;
    if (!JsonFile::writeBytes(path_, encode(state), &error)) {
        logLine(kSyncStateTag, QStringLiteral("sync state not saved: ") + error);
        written_.reset();
        return false;
    }
    const QFileInfo after(path_);
    written_ = Written{std::move(state), after.size(), after.lastModified()};
    return true;
}

} // namespace vesk
