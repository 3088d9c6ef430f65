#include "core/episodes/software_knowledge_shelf.h"

#include "core/base/file_stamp.h"
#include "core/base/json.h"
#include "core/base/json_text.h"
#include "core/base/json_tree.h"
#include "core/base/log.h"
#include "core/base/private_storage.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <algorithm>

#include <unistd.h>

namespace vesk {

namespace {

using CatalogFile = SoftwareKnowledgeCatalogFile::ReadResult;

bool placeNewerFirst(const SoftwareKnowledgeShelf::Place& a, const SoftwareKnowledgeShelf::Place& b)
{
    return a.observedAtMSecs > b.observedAtMSecs;
}

// Stable newest-first order, then the first place of each id: the order the store gives a profile
// the first time it adds to it.
void putInOrder(QList<SoftwareKnowledgeShelf::Place>& places)
{
    std::stable_sort(places.begin(), places.end(), placeNewerFirst);
    QSet<QString> seen;
    seen.reserve(places.size());
    places.removeIf([&](const SoftwareKnowledgeShelf::Place& p) {
        if (seen.contains(p.id))
            return true;
        seen.insert(p.id);
        return false;
    });
}

// `more` (newest first) merged into `places` (newest first): each after every place at least as
// new, as recording them one by one places them.
void mergeInto(QList<SoftwareKnowledgeShelf::Place>& places, const QList<SoftwareKnowledgeShelf::Place>& more)
{
    QList<SoftwareKnowledgeShelf::Place> merged;
    merged.reserve(places.size() + more.size());
    qsizetype i = 0;
    qsizetype k = 0;
    while (i < places.size() || k < more.size()) {
        if (k == more.size() || (i < places.size() && !placeNewerFirst(more.at(k), places.at(i))))
            merged.append(std::move(places[i++]));
        else
            merged.append(more.at(k++));
    }
    places = std::move(merged);
}

bool readAt(const QFile* file, qint64 offset, qint32 length, char* into)
{
    if (!file)
        return false;
    qint64 done = 0;
    while (done < length) {
        const ssize_t n = ::pread(file->handle(), into + done, size_t(length - done), offset + done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

QString numberText(qint64 value)
{
    return QString::number(value);
}

qint64 numberOf(const jsontree::Value& object, const char* key)
{
    bool ok = false;
    const qint64 value = jsontree::requiredString(object, key).toLongLong(&ok);
    if (!ok)
        throw DecodeError(std::string("no whole number for key \"") + key + "\"");
    return value;
}

// A profile's places in the index: offset, length and time of each, little-endian, in base64.
constexpr qsizetype placeBytes = 8 + 4 + 8;

QByteArray packedPlaces(const QList<SoftwareKnowledgeShelf::Place>& places)
{
    QByteArray bytes(places.size() * placeBytes, Qt::Uninitialized);
    char* at = bytes.data();
    for (const SoftwareKnowledgeShelf::Place& p : places) {
        qToLittleEndian<qint64>(p.offset, at);
        qToLittleEndian<qint32>(p.length, at + 8);
        qToLittleEndian<qint64>(p.observedAtMSecs, at + 12);
        at += placeBytes;
    }
    return bytes.toBase64();
}

QByteArray indexText(const QList<SoftwareKnowledgeShelf::Profile>& profiles, const FileStamp& catalog)
{
    QJsonArray list;
    for (const SoftwareKnowledgeShelf::Profile& profile : profiles) {
        QJsonArray ids;
        for (const SoftwareKnowledgeShelf::Place& place : profile.places)
            ids.append(place.id);
        list.append(QJsonObject{{QStringLiteral("profile"), SoftwareKnowledgeCatalogFile::toJson(profile.own)},
                                {QStringLiteral("ordered"), profile.ordered},
                                {QStringLiteral("ids"), ids},
                                {QStringLiteral("places"), QString::fromLatin1(packedPlaces(profile.places))}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("catalog"),
                                      QJsonObject{{QStringLiteral("inode"), numberText(catalog.inode)},
                                                  {QStringLiteral("size"), numberText(catalog.size)},
                                                  {QStringLiteral("modifiedNanoseconds"), numberText(catalog.modifiedNanoseconds)}}},
                                     {QStringLiteral("profiles"), list}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

bool SoftwareKnowledgeShelf::openSpool()
{
    spool_ = std::make_shared<QFile>(QDir(folder_).filePath(spoolName));
    spoolSize_ = 0;
    // What a process before this one spooled is in the analyses and the change logs still.
    if (!spool_->open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered)) {
        spool_.reset();
        return false;
    }
    PrivateStorage::restrictFile(*spool_);
    return true;
}

void SoftwareKnowledgeShelf::add(Profile profile)
{
    if (!byID_.contains(profile.own.id))
        byID_.insert(profile.own.id, profiles_.size());
    observationCount_ += profile.places.size();
    profiles_.append(std::move(profile));
}

bool SoftwareKnowledgeShelf::readIndex(const QString& catalogPath)
{
    const std::optional<FileStamp> stamp = FileStamp::ofDescriptor(catalog_->handle());
    const std::optional<QByteArray> bytes = JsonFile::readFile(QDir(folder_).filePath(indexName));
    if (!stamp || !bytes)
        return false;
    Q_UNUSED(catalogPath);
    try {
        using namespace jsontree;
        const Tree tree(*bytes);
        const Value catalog = requiredObject(tree.root(), "catalog");
        if (FileStamp{numberOf(catalog, "inode"), numberOf(catalog, "size"), numberOf(catalog, "modifiedNanoseconds")} != *stamp)
            return false;
        QList<Profile> read;
        requiredArray(tree.root(), "profiles").forEachElement([&](const Value& element) {
            const Value entry = asObject(element, "profiles");
            Profile profile;
            profile.own = SoftwareKnowledgeCatalogFile::profileFromJson(qtObject(requiredObject(entry, "profile")));
            profile.ordered = requiredBool(entry, "ordered");
            const QByteArray packed = QByteArray::fromBase64(requiredString(entry, "places").toLatin1());
            const Value ids = requiredArray(entry, "ids");
            if (packed.size() != ids.size() * placeBytes)
                throw DecodeError("the places do not match the ids");
            profile.places.reserve(ids.size());
            const char* at = packed.constData();
            ids.forEachElement([&](const Value& id) {
                if (!id.isString())
                    throw DecodeError("an id is not a text");
                profile.places.append({id.string(), qFromLittleEndian<qint64>(at), qFromLittleEndian<qint64>(at + 12),
                                       qFromLittleEndian<qint32>(at + 8), false});
                at += placeBytes;
            });
            read.append(std::move(profile));
        });
        // Sized once: a year holds a quarter of a million ids.
        qsizetype total = knownIDs_.size();
        for (const Profile& profile : read)
            total += profile.places.size();
        knownIDs_.reserve(total);
        for (Profile& profile : read) {
            for (const Place& place : profile.places)
                knownIDs_.insert(place.id);
            add(std::move(profile));
        }
        return true;
    } catch (const DecodeError&) {
        profiles_.clear();
        byID_.clear();
        knownIDs_.clear();
        observationCount_ = 0;
        return false;
    }
}

SoftwareKnowledgeShelf::Opened SoftwareKnowledgeShelf::open(const QString& folder)
{
    using Status = CatalogFile::Status;
    folder_ = folder;
    Opened opened;
    const QString path = QDir(folder).filePath(SoftwareKnowledgeCatalogFile::fileName);
    if (QFile::exists(path)) {
        catalog_ = std::make_shared<QFile>(path);
        if (!catalog_->open(QIODevice::ReadOnly)) {
            opened.status = Status::damaged;
            opened.problem = catalog_->errorString();
            catalog_.reset();
        } else if (readIndex(path)) {
            opened.status = Status::ok;
            opened.fromIndex = true;
        } else {
            // Read through once: every observation is checked, none is kept.
            SoftwareKnowledgeCatalogFile::ScanResult scanned;
            if (const std::optional<QByteArray> bytes = JsonFile::readOpenFile(*catalog_))
                scanned = SoftwareKnowledgeCatalogFile::scan(*bytes, false);
            else
                scanned.status = Status::damaged, scanned.problem = catalog_->errorString();
            opened.status = scanned.status;
            opened.skippedProfiles = scanned.skippedProfiles;
            opened.problem = scanned.problem;
            for (qsizetype i = 0; i < scanned.profiles.size(); ++i) {
                Profile profile;
                profile.own = std::move(scanned.profiles[i]);
                bool repeated = false;
                for (const SoftwareKnowledgeCatalogFile::ScannedObservation& o : scanned.places.at(i)) {
                    profile.places.append({o.id, o.offset, o.observedAt.toMSecsSinceEpoch(), o.length, false});
                    const qsizetype known = knownIDs_.size();
                    knownIDs_.insert(o.id);
                    repeated = repeated || knownIDs_.size() == known;
                }
                // A profile the file holds newest first without a repeated id is in order already.
                profile.ordered = !repeated && std::is_sorted(profile.places.begin(), profile.places.end(), placeNewerFirst);
                add(std::move(profile));
            }
        }
    }
    openSpool();
    return opened;
}

QStringList SoftwareKnowledgeShelf::ids() const
{
    QStringList ids;
    ids.reserve(observationCount_);
    for (const Profile& profile : profiles_)
        for (const Place& place : profile.places)
            ids.append(place.id);
    return ids;
}

bool SoftwareKnowledgeShelf::absorb(const QList<SoftwareCapabilityProfile>& learned, QString* error)
{
    QByteArray texts;
    QList<QList<Place>> placed;
    placed.reserve(learned.size());
    for (const SoftwareCapabilityProfile& profile : learned) {
        QList<Place> places;
        places.reserve(profile.observations.size());
        for (const SoftwareCapabilityObservation& o : profile.observations) {
            const QByteArray text = SoftwareKnowledgeCatalogFile::observationText(o);
            places.append({o.id, spoolSize_ + texts.size(), o.observedAt.toMSecsSinceEpoch(), qint32(text.size()), true});
            texts.append(text);
        }
        placed.append(std::move(places));
    }
    if (texts.isEmpty())
        return true;
    if (!spool_ && !openSpool()) {
        if (error)
            *error = QStringLiteral("the spool cannot be opened");
        return false;
    }
    // Appended where the last append ended, so that a short write leaves nothing that counts.
    qint64 done = 0;
    while (done < texts.size()) {
        const ssize_t n = ::pwrite(spool_->handle(), texts.constData() + done, size_t(texts.size() - done), spoolSize_ + done);
        if (n <= 0) {
            if (error)
                *error = JsonFile::writeErrorText(n < 0 ? errno : ENOSPC);
            return false;
        }
        done += n;
    }
    spoolSize_ += texts.size();

    for (qsizetype i = 0; i < learned.size(); ++i) {
        const SoftwareCapabilityProfile& profile = learned.at(i);
        for (const Place& place : placed.at(i))
            knownIDs_.insert(place.id);
        observationCount_ += placed.at(i).size();
        const auto found = byID_.constFind(profile.id);
        if (found == byID_.constEnd()) {
            Profile added;
            added.own = profile;
            added.own.observations.clear();
            added.places = placed.at(i);
            byID_.insert(profile.id, profiles_.size());
            profiles_.append(std::move(added));
            continue;
        }
        Profile& kept = profiles_[*found];
        kept.own.updatedAt = std::max(kept.own.updatedAt, profile.updatedAt);
        if (!kept.ordered) {
            // The first observations since the load: the profile is brought into order once.
            const qsizetype before = kept.places.size();
            putInOrder(kept.places);
            observationCount_ -= before - kept.places.size();
            kept.ordered = true;
        }
        mergeInto(kept.places, placed.at(i));
    }
    return true;
}

QList<SoftwareCapabilityObservation> SoftwareKnowledgeShelf::read(qsizetype index, qsizetype count) const
{
    const QList<Place>& places = profiles_.at(index).places;
    const qsizetype take = count < 0 ? places.size() : std::min(count, places.size());
    QList<QByteArray> texts;
    texts.reserve(take);
    for (qsizetype i = 0; i < take; ++i) {
        const Place& place = places.at(i);
        QByteArray text(place.length, Qt::Uninitialized);
        if (readAt(place.spooled ? spool_.get() : catalog_.get(), place.offset, place.length, text.data()))
            texts.append(std::move(text));
    }
    return SoftwareKnowledgeCatalogFile::observationsFromTexts(texts);
}

SoftwareKnowledgeShelf::Snapshot SoftwareKnowledgeShelf::snapshot() const
{
    return {folder_, profiles_, catalog_, spool_};
}

std::optional<QList<QList<SoftwareKnowledgeShelf::Place>>> SoftwareKnowledgeShelf::write(const Snapshot& snapshot,
                                                                                        const std::atomic<bool>* stop,
                                                                                        QString* error)
{
    QList<SoftwareCapabilityProfile> owns;
    owns.reserve(snapshot.profiles.size());
    for (const Profile& profile : snapshot.profiles)
        owns.append(profile.own);
    const QList<qsizetype> order = SoftwareKnowledgeCatalogFile::latestFirst(owns);
    QList<QList<Place>> written(snapshot.profiles.size());
    QString failure;
    const QString path = QDir(snapshot.folder).filePath(SoftwareKnowledgeCatalogFile::fileName);
    // The document is put together from the kept texts and handed to the file a megabyte at a
    // time: a year's catalog is never held whole.
    const bool ok = JsonFile::writeStream(path, [&](const JsonFile::PieceWriter& put) {
        QByteArray buffer = SoftwareKnowledgeCatalogFile::documentStart();
        qint64 handed = 0;
        bool going = true;
        const auto handOver = [&] {
            going = going && put(buffer);
            handed += buffer.size();
            buffer.truncate(0);
        };
        JsonTextWriter w(buffer);
        w.array(order.size(), 1, [&](qsizetype i, int level) {
            const Profile& profile = snapshot.profiles.at(order.at(i));
            QList<Place>& out = written[order.at(i)];
            out.reserve(profile.places.size());
            SoftwareKnowledgeCatalogFile::writeProfile(w, profile.own, level, profile.places.size(), [&](qsizetype k, int) {
                if (!going)
                    return;
                if (stop && stop->load(std::memory_order_relaxed)) {
                    going = false;
                    return;
                }
                const Place& place = profile.places.at(k);
                const qint64 at = handed + buffer.size();
                buffer.resize(buffer.size() + place.length);
                if (!readAt(place.spooled ? snapshot.spool.get() : snapshot.catalog.get(), place.offset, place.length,
                            buffer.data() + buffer.size() - place.length)) {
                    failure = QStringLiteral("an observation could not be read back");
                    going = false;
                    return;
                }
                out.append({place.id, at, place.observedAtMSecs, place.length, false});
                if (buffer.size() >= (1 << 20))
                    handOver();
            });
        });
        buffer.append(SoftwareKnowledgeCatalogFile::documentEnd());
        handOver();
        return going;
    }, error);
    if (!ok) {
        if (error && !failure.isEmpty())
            *error = failure;
        return std::nullopt;
    }
    // The index names the catalog just written; without it the next launch reads the catalog.
    if (const std::optional<FileStamp> stamp = FileStamp::of(path)) {
        QList<Profile> indexed = snapshot.profiles;
        for (qsizetype i = 0; i < indexed.size(); ++i)
            indexed[i].places = written.at(i);
        QString indexError;
        if (!JsonFile::writeBytes(QDir(snapshot.folder).filePath(indexName), indexText(indexed, *stamp), &indexError))
            logLine(QStringLiteral("SoftwareKnowledge"), QStringLiteral("catalog index not written: ") + indexError);
    }
    return written;
}

void SoftwareKnowledgeShelf::writeIndex(const Snapshot& snapshot)
{
    for (const Profile& profile : snapshot.profiles) {
        for (const Place& place : profile.places) {
            if (place.spooled)
                return;
        }
    }
    const QString path = QDir(snapshot.folder).filePath(SoftwareKnowledgeCatalogFile::fileName);
    const std::optional<FileStamp> read = snapshot.catalog ? FileStamp::ofDescriptor(snapshot.catalog->handle()) : std::nullopt;
    if (!read || FileStamp::of(path) != read)
        return;
    QString error;
    if (!JsonFile::writeBytes(QDir(snapshot.folder).filePath(indexName), indexText(snapshot.profiles, *read), &error))
        logLine(QStringLiteral("SoftwareKnowledge"), QStringLiteral("catalog index not written: ") + error);
}

void SoftwareKnowledgeShelf::wrote(QList<QList<Place>> places)
{
    for (qsizetype i = 0; i < profiles_.size() && i < places.size(); ++i)
        profiles_[i].places = std::move(places[i]);
    auto catalog = std::make_shared<QFile>(QDir(folder_).filePath(SoftwareKnowledgeCatalogFile::fileName));
    catalog_ = catalog->open(QIODevice::ReadOnly) ? std::move(catalog) : nullptr;
    if (spool_ && spool_->resize(0))
        spoolSize_ = 0;
}

} // namespace vesk
