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
#include <array>
#include <cstring>
#include <utility>

#include <unistd.h>

namespace vesk {

namespace {

using CatalogFile = SoftwareKnowledgeCatalogFile::ReadResult;

bool placeNewerFirst(const SoftwareKnowledgeShelf::Place& a, const SoftwareKnowledgeShelf::Place& b)
{
    return a.observedAtMSecs > b.observedAtMSecs;
}

// Stable newest-first order, then the first place of each id (`idCount` ids in all): the order the
// store gives a profile the first time it adds to it.
void putInOrder(QList<SoftwareKnowledgeShelf::Place>& places, qsizetype idCount)
{
    std::stable_sort(places.begin(), places.end(), placeNewerFirst);
    std::vector<bool> seen(size_t(idCount), false);
    places.removeIf([&](const SoftwareKnowledgeShelf::Place& p) {
        if (seen[size_t(p.id)])
            return true;
        seen[size_t(p.id)] = true;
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

// A profile's places in the index: offset, length, time and the byte length of its id of each,
// little-endian, in base64; the ids themselves follow one another in one text beside them, so that
// a launch takes a profile's quarter of a million ids as one span rather than one string each.
constexpr qsizetype placeBytes = 8 + 4 + 8 + 4;

QByteArray packedPlaces(const QList<SoftwareKnowledgeShelf::Place>& places, const SoftwareKnowledgeShelf::IdTexts& idTexts)
{
    QByteArray bytes(places.size() * placeBytes, Qt::Uninitialized);
    char* at = bytes.data();
    for (const SoftwareKnowledgeShelf::Place& p : places) {
        qToLittleEndian<qint64>(p.offset, at);
        qToLittleEndian<qint32>(p.length, at + 8);
        qToLittleEndian<qint64>(p.observedAtMSecs, at + 12);
        qToLittleEndian<quint32>(quint32(idTexts.at(p.id).size()), at + 20);
        at += placeBytes;
    }
    return bytes.toBase64();
}

QByteArray indexText(const QList<SoftwareKnowledgeShelf::Profile>& profiles, const SoftwareKnowledgeShelf::IdTexts& idTexts,
                     const FileStamp& catalog)
{
    QJsonArray list;
    for (const SoftwareKnowledgeShelf::Profile& profile : profiles) {
        QByteArray ids;
        for (const SoftwareKnowledgeShelf::Place& place : profile.places)
            ids.append(idTexts.at(place.id));
        list.append(QJsonObject{{QStringLiteral("profile"), SoftwareKnowledgeCatalogFile::toJson(profile.own)},
                                {QStringLiteral("ordered"), profile.ordered},
                                {QStringLiteral("idText"), QString::fromUtf8(ids)},
                                {QStringLiteral("places"), QString::fromLatin1(packedPlaces(profile.places, idTexts))}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("catalog"),
                                      QJsonObject{{QStringLiteral("inode"), numberText(catalog.inode)},
                                                  {QStringLiteral("size"), numberText(catalog.size)},
                                                  {QStringLiteral("modifiedNanoseconds"), numberText(catalog.modifiedNanoseconds)}}},
                                     {QStringLiteral("profiles"), list}})
        .toJson(QJsonDocument::Compact);
}

// The text of a string value: its bytes as they stand in the document when it has no escape,
// else decoded (`decoded` holds them then).
QByteArrayView stringBytes(const jsontree::Value& value, QByteArray& decoded)
{
    const QByteArrayView text = value.text();
    if (text.size() >= 2 && !text.contains('\\'))
        return text.sliced(1, text.size() - 2);
    decoded = value.string().toUtf8();
    return decoded;
}

// The bytes of standard base64 text with its padding (what QByteArray::toBase64 writes), or
// nothing when it is not: a table walk, some ten times quicker than Qt's lenient decoder over the
// megabytes of places an index holds.
std::optional<QByteArray> fromBase64(QByteArrayView text)
{
    static constexpr std::array<qint8, 256> table = [] {
        std::array<qint8, 256> t{};
        t.fill(-1);
        for (int i = 0; i < 26; ++i) {
            t[size_t('A' + i)] = qint8(i);
            t[size_t('a' + i)] = qint8(26 + i);
        }
        for (int i = 0; i < 10; ++i)
            t[size_t('0' + i)] = qint8(52 + i);
        t[size_t('+')] = 62;
        t[size_t('/')] = 63;
        return t;
    }();
    if (text.size() % 4 != 0)
        return std::nullopt;
    const qsizetype padding = text.endsWith("==") ? 2 : text.endsWith('=') ? 1 : 0;
    const qsizetype groups = text.size() / 4;
    QByteArray out(groups * 3 - padding, Qt::Uninitialized);
    const auto* in = reinterpret_cast<const uchar*>(text.data());
    char* at = out.data();
    for (qsizetype g = 0; g < groups; ++g, in += 4) {
        const int unpadded = g == groups - 1 ? int(4 - padding) : 4;
        quint32 n = 0;
        for (int k = 0; k < 4; ++k) {
            const qint8 v = k < unpadded ? table[in[k]] : 0;
            if (v < 0)
                return std::nullopt;
            n = (n << 6) | quint32(v);
        }
        const int bytes = unpadded - 1;
        for (int k = 0; k < bytes; ++k)
            at[k] = char(n >> (16 - 8 * k));
        at += bytes;
    }
    return out;
}

} // namespace

qint32 SoftwareKnowledgeShelf::find(QByteArrayView id) const
{
    if (idSlots_.empty())
        return -1;
    const quint32 hash = quint32(qHash(id));
    const size_t mask = idSlots_.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const IdSlot& here = idSlots_[slot];
        if (here.at < 0 || (here.hash == hash && ids_.at(here.at) == id))
            return here.at;
    }
}

void SoftwareKnowledgeShelf::reserveIDs(qsizetype count, qsizetype bytes)
{
    ids_.bytes.reserve(bytes);
    ids_.ends.reserve(count);
    // Kept at most half full; a power of two, so a slot is the hash's low bits.
    size_t slotCount = 1024;
    while (slotCount < size_t(2 * count))
        slotCount *= 2;
    if (slotCount <= idSlots_.size())
        return;
    std::vector<IdSlot> old = std::exchange(idSlots_, std::vector<IdSlot>(slotCount));
    const size_t mask = slotCount - 1;
    for (const IdSlot& moved : old) {
        if (moved.at < 0)
            continue;
        size_t slot = moved.hash & mask;
        while (idSlots_[slot].at >= 0)
            slot = (slot + 1) & mask;
        idSlots_[slot] = moved;
    }
}

qint32 SoftwareKnowledgeShelf::intern(QByteArrayView id, quint32 hash, bool* added)
{
    if (size_t(2 * (ids_.size() + 1)) > idSlots_.size())
        reserveIDs(2 * (ids_.size() + 1), ids_.bytes.size());
    const size_t mask = idSlots_.size() - 1;
    size_t slot = hash & mask;
    for (;; slot = (slot + 1) & mask) {
        const IdSlot& here = idSlots_[slot];
        if (here.at < 0)
            break;
        if (here.hash == hash && ids_.at(here.at) == id) {
            if (added)
                *added = false;
            return here.at;
        }
    }
    const qint32 at = qint32(ids_.size());
    const qsizetype from = ids_.bytes.size();
    ids_.bytes.resize(from + id.size());
    std::memcpy(ids_.bytes.data() + from, id.data(), size_t(id.size()));
    ids_.ends.append(quint32(ids_.bytes.size()));
    idSlots_[slot] = {at, hash};
    if (added)
        *added = true;
    return at;
}

void SoftwareKnowledgeShelf::clear()
{
    profiles_.clear();
    byID_.clear();
    ids_ = IdTexts();
    idSlots_.clear();
    observationCount_ = 0;
}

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
        const Value profiles = requiredArray(tree.root(), "profiles");
        // Sized once for what the index can hold: a year holds a quarter of a million ids. An index
        // of the form before the ids' one text (an "ids" array) has no "idText": it is not used, and
        // the catalog read instead writes one of this form.
        qsizetype placesText = 0;
        qsizetype idBytes = 0;
        profiles.forEachElement([&](const Value& element) {
            if (!element.isObject())
                return;
            if (const std::optional<Value> ids = element.member("idText"))
                idBytes += ids->text().size();
            if (const std::optional<Value> places = element.member("places"))
                placesText += places->text().size();
        });
        reserveIDs(placesText / 4 * 3 / placeBytes, idBytes);
        QByteArray decoded;
        QByteArray decodedIDs;
        std::vector<quint32> hashes;
        std::vector<quint32> ends;
        profiles.forEachElement([&](const Value& element) {
            const Value entry = asObject(element, "profiles");
            Profile profile;
            profile.own = SoftwareKnowledgeCatalogFile::profileFromJson(qtObject(requiredObject(entry, "profile")));
            profile.ordered = requiredBool(entry, "ordered");
            const std::optional<Value> placesText = entry.member("places");
            const std::optional<Value> idText = entry.member("idText");
            if (!placesText || !placesText->isString())
                throw DecodeError("missing key \"places\"");
            if (!idText || !idText->isString())
                throw DecodeError("missing key \"idText\"");
            const std::optional<QByteArray> unpacked = fromBase64(stringBytes(*placesText, decoded));
            if (!unpacked || unpacked->size() % placeBytes != 0)
                throw DecodeError("the places are no base64 of whole places");
            const QByteArray& packed = *unpacked;
            const QByteArrayView ids = stringBytes(*idText, decodedIDs);
            const size_t count = size_t(packed.size() / placeBytes);
            // The ids' ends and hashes first, then each put in the table with the slot of the one
            // eight ahead already asked of memory: a quarter of a million probes at random places
            // of a table of megabytes wait on memory otherwise.
            hashes.resize(count);
            ends.resize(count);
            quint64 end = 0;
            for (size_t i = 0; i < count; ++i) {
                const quint32 from = quint32(end);
                end += qFromLittleEndian<quint32>(packed.constData() + qsizetype(i) * placeBytes + 20);
                if (end > quint64(ids.size()))
                    throw DecodeError("the places do not match the ids");
                ends[i] = quint32(end);
                hashes[i] = quint32(qHash(ids.sliced(from, qsizetype(end - from))));
            }
            if (end != quint64(ids.size()))
                throw DecodeError("the places do not match the ids");
            constexpr size_t ahead = 8;
            profile.places.reserve(qsizetype(count));
            const char* at = packed.constData();
            for (size_t i = 0; i < count; ++i) {
                if (i + ahead < count)
                    __builtin_prefetch(&idSlots_[hashes[i + ahead] & (idSlots_.size() - 1)]);
                const quint32 from = i == 0 ? 0 : ends[i - 1];
                profile.places.append({qFromLittleEndian<qint64>(at), qFromLittleEndian<qint64>(at + 12),
                                       intern(ids.sliced(from, ends[i] - from), hashes[i]),
                                       qFromLittleEndian<qint32>(at + 8), false});
                at += placeBytes;
            }
            add(std::move(profile));
        });
        return true;
    } catch (const DecodeError&) {
        clear();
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
                    bool added = false;
                    const qint32 id = intern(o.id.toUtf8(), &added);
                    profile.places.append({o.offset, o.observedAt.toMSecsSinceEpoch(), id, o.length, false});
                    repeated = repeated || !added;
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
            ids.append(ids_.text(place.id));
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
            places.append({spoolSize_ + texts.size(), o.observedAt.toMSecsSinceEpoch(), -1, qint32(text.size()), true});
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
        for (qsizetype k = 0; k < placed.at(i).size(); ++k)
            placed[i][k].id = intern(profile.observations.at(k).id.toUtf8());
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
            putInOrder(kept.places, ids_.size());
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
    return {folder_, profiles_, ids_, catalog_, spool_};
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
                out.append({at, place.observedAtMSecs, place.id, place.length, false});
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
        if (!JsonFile::writeBytes(QDir(snapshot.folder).filePath(indexName), indexText(indexed, snapshot.ids, *stamp),
                                  &indexError))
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
    if (!JsonFile::writeBytes(QDir(snapshot.folder).filePath(indexName), indexText(snapshot.profiles, snapshot.ids, *read), &error))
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
