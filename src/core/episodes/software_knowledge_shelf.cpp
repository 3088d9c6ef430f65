#include "core/episodes/software_knowledge_shelf.h"

#include "core/base/file_stamp.h"
#include "core/base/json.h"
#include "core/base/json_text.h"
#include "core/base/json_reader.h"
#include "core/base/log.h"
#include "core/base/private_storage.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <algorithm>
#include <limits>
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

namespace jr = jsonreader;

// The bytes of a string value: as they stand in the document when they hold no escape (the
// parser has checked the whole text: closed strings, no raw control characters, valid UTF-8),
// else unescaped by the parser (valid while it reads this document). The index's long texts are
// taken this way without a copy.
std::string_view stringBytes(jr::od::value& value, const char* key)
{
    if (jr::typeOf(value) != jr::Type::string)
        jr::wrongType(key);
    std::string_view token = value.raw_json_token();
    while (!token.empty() && (token.back() == ' ' || token.back() == '\n' || token.back() == '\r' || token.back() == '\t'))
        token.remove_suffix(1);
    if (token.size() >= 2 && token.front() == '"' && token.back() == '"'
        && !std::memchr(token.data() + 1, '\\', token.size() - 2))
        return token.substr(1, token.size() - 2);
    return jr::take(value.get_string());
}

qint64 numberOf(jr::od::value& value, const char* key)
{
    bool ok = false;
    const std::string_view text = stringBytes(value, key);
    const qint64 number = QByteArrayView(text.data(), qsizetype(text.size())).toLongLong(&ok);
    if (!ok)
        throw DecodeError(std::string("no whole number for key \"") + key + "\"");
    return number;
}

// A profile's places in the index: offset, length, time and the byte length of its id of each,
// little-endian, in base64; the ids themselves follow one another in one text beside them, so that
// a launch takes a profile's quarter of a million ids as one span rather than one string each.
constexpr qsizetype placeBytes = 8 + 4 + 8 + 4;
static_assert(sizeof(SoftwareKnowledgeShelf::Place) == 24, "a place's length shares its word with where it is");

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

// Four base64 characters' 24 bits, from the table of pairs; `bad` gains the high bits of a pair that
// is no base64.
Q_ALWAYS_INLINE quint64 base64Group(const quint16* pair, const uchar* at, uint& bad)
{
    const uint high = pair[size_t(at[0]) << 8 | at[1]];
    const uint low = pair[size_t(at[2]) << 8 | at[3]];
    bad |= high | low;
    return quint64(high << 12 | low);
}

// The packed places as base64 (what QByteArray::toBase64 writes of whole records: 24 bytes are 32
// characters, so there is no padding), decoded record by record into `places`, their ids numbered
// from `firstID`, each record's id byte length handed to `idLength(i, length)` as it is read (false
// from it stops the decode); false when the text is not that. A table walk straight into the
// places, without the packed bytes or a list of lengths between: the places are the most of an
// index's megabytes.
template <class IdLength>
bool decodePlaces(QByteArrayView text, qint32 firstID, QList<SoftwareKnowledgeShelf::Place>& places, IdLength idLength)
{
    // Two characters at a time: each pair's twelve bits, or 0xFFFF for a pair that is no base64.
    static const std::vector<quint16> pairs = [] {
        std::array<int, 256> one{};
        one.fill(-1);
        for (int i = 0; i < 26; ++i) {
            one[size_t('A' + i)] = i;
            one[size_t('a' + i)] = 26 + i;
        }
        for (int i = 0; i < 10; ++i)
            one[size_t('0' + i)] = 52 + i;
        one[size_t('+')] = 62;
        one[size_t('/')] = 63;
        std::vector<quint16> t(65536, 0xFFFF);
        for (size_t first = 0; first < 256; ++first) {
            for (size_t second = 0; second < 256; ++second) {
                if (one[first] >= 0 && one[second] >= 0)
                    t[first << 8 | second] = quint16(one[first] << 6 | one[second]);
            }
        }
        return t;
    }();
    constexpr qsizetype recordText = placeBytes / 3 * 4;
    static_assert(placeBytes == 24, "the words below put together 24 bytes");
    if (text.size() % recordText != 0)
        return false;
    const qsizetype count = text.size() / recordText;
    places.reserve(count);
    const auto* in = reinterpret_cast<const uchar*>(text.data());
    const quint16* pair = pairs.data();
    for (qsizetype i = 0; i < count; ++i, in += recordText) {
        // Each four characters are three bytes, put together big-endian in three words of eight
        // bytes, then turned to the records' little-endian order.
        uint bad = 0;
        const quint64 n0 = base64Group(pair, in, bad), n1 = base64Group(pair, in + 4, bad);
        const quint64 n2 = base64Group(pair, in + 8, bad), n3 = base64Group(pair, in + 12, bad);
        const quint64 n4 = base64Group(pair, in + 16, bad), n5 = base64Group(pair, in + 20, bad);
        const quint64 n6 = base64Group(pair, in + 24, bad), n7 = base64Group(pair, in + 28, bad);
        if (bad & 0xF000)
            return false;
        const quint64 word0 = qbswap(n0 << 40 | n1 << 16 | n2 >> 8);
        const quint64 word1 = qbswap((n2 & 0xFF) << 56 | n3 << 32 | n4 << 8 | n5 >> 16);
        const quint64 word2 = qbswap((n5 & 0xFFFF) << 48 | n6 << 24 | n7);
        // Offset (bytes 0-7), length (8-11), time (12-19), the id's byte length (20-23).
        places.append({qint64(word0), qint64(word1 >> 32 | word2 << 32), firstID + qint32(i), qint32(quint32(word1)), false});
        if (!idLength(i, quint32(word2 >> 32)))
            return false;
    }
    return true;
}

quint32 idHash(QByteArrayView id)
{
    // Eight bytes at a time, each word mixed in by a multiply, in this file, since a launch hashes a
    // quarter of a million ids. The table lives only in this process, so the hash need not be
    // Qt's, nor the same from one build to the next.
    const auto* at = reinterpret_cast<const uchar*>(id.data());
    qsizetype left = id.size();
    quint64 h = 0x9E3779B97F4A7C15ull ^ quint64(left);
    const auto mix = [&h](quint64 word) {
        h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    };
    for (; left >= 8; left -= 8, at += 8) {
        quint64 word;
        std::memcpy(&word, at, 8);
        mix(word);
    }
    if (left > 0) {
        quint64 word = 0;
        for (qsizetype k = 0; k < left; ++k)
            word |= quint64(at[k]) << (8 * k);
        mix(word);
    }
    h *= 0x94D049BB133111EBull;
    h ^= h >> 29;
    return quint32(h ^ (h >> 32));
}

} // namespace

qint32 SoftwareKnowledgeShelf::intern(QByteArrayView id, bool* added)
{
    return intern(id, idHash(id), added);
}

qint32 SoftwareKnowledgeShelf::find(QByteArrayView id) const
{
    if (idSlots_.empty())
        return -1;
    const quint32 hash = idHash(id);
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

template <class Repeated>
void SoftwareKnowledgeShelf::seat(std::vector<Seating>& seating, Repeated repeated)
{
    reserveIDs(ids_.size(), ids_.bytes.size());
    const size_t mask = idSlots_.size() - 1;
    // Grouped by the part of the table their slots are in (a stable counting sort on the slots' top
    // bits), so that the table of megabytes is filled a few kilobytes at a time rather than probed
    // at a quarter of a million random places; ids of one slot keep their order, so the first of a
    // repeated id is seated.
    int slotBits = 0;
    while ((size_t(1) << slotBits) < idSlots_.size())
        ++slotBits;
    const int shift = std::max(0, slotBits - 9);
    std::array<size_t, 513> starts{};
    for (const Seating& s : seating)
        ++starts[((s.hash & mask) >> shift) + 1];
    for (size_t b = 1; b < starts.size(); ++b)
        starts[b] += starts[b - 1];
    std::vector<Seating> sorted(seating.size());
    for (const Seating& s : seating)
        sorted[starts[(s.hash & mask) >> shift]++] = s;
    seating.swap(sorted);
    for (const Seating& s : seating) {
        for (size_t slot = s.hash & mask;; slot = (slot + 1) & mask) {
            IdSlot& here = idSlots_[slot];
            if (here.at < 0) {
                here = {s.at, s.hash};
                break;
            }
            if (here.hash == s.hash && ids_.at(here.at) == ids_.at(s.at)) {
                repeated(s.at, here.at);
                break;
            }
        }
    }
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
        // One walk of the document takes the catalog's stamp and each profile's parts, the long
        // texts as views of the document's bytes; they are decoded once the walk has checked the
        // whole document, with every list sized from their lengths.
        struct Entry {
            std::string_view profile; // the profile's own JSON text
            std::string_view idText;
            std::string_view places;
            bool ordered = true;
        };
        std::vector<Entry> entries;
        std::optional<FileStamp> indexed;
        bool listed = false;
        jr::od::parser parser;
        simdjson::padded_string storage;
        jr::od::document document = jr::iterate(parser, *bytes, storage);
        if (jr::take(document.type()) != jr::Type::object)
            throw DecodeError("the document is not an object");
        jr::od::object root = jr::take(document.get_object());
        jr::forEachField(root, [&](std::string_view key, jr::od::value& value) {
            if (key == "catalog") {
                jr::od::object catalog = jr::objectOf(value, "catalog");
                std::optional<qint64> inode, size, modified;
                jr::forEachField(catalog, [&](std::string_view field, jr::od::value& number) {
                    if (field == "inode")
                        inode = numberOf(number, "inode");
                    else if (field == "size")
                        size = numberOf(number, "size");
                    else if (field == "modifiedNanoseconds")
                        modified = numberOf(number, "modifiedNanoseconds");
                });
                if (!inode || !size || !modified)
                    jr::missing(!inode ? "inode" : !size ? "size" : "modifiedNanoseconds");
                indexed = FileStamp{*inode, *size, *modified};
            } else if (key == "profiles") {
                listed = true;
                entries.clear();
                jr::forEachObject(value, "profiles", [&](jr::od::object& object) {
                    Entry entry;
                    bool ordered = false;
                    jr::forEachField(object, [&](std::string_view field, jr::od::value& part) {
                        if (field == "profile")
                            entry.profile = jr::take(jr::objectOf(part, "profile").raw_json());
                        else if (field == "ordered")
                            entry.ordered = jr::boolean(part, "ordered"), ordered = true;
                        else if (field == "idText")
                            entry.idText = stringBytes(part, "idText");
                        else if (field == "places")
                            entry.places = stringBytes(part, "places");
                    });
                    // An index of the form before the ids' one text (an "ids" array) has no
                    // "idText": it is not used, and the catalog read instead writes one of this form.
                    if (entry.profile.data() == nullptr || !ordered || entry.idText.data() == nullptr
                        || entry.places.data() == nullptr)
                        jr::missing(entry.profile.data() == nullptr ? "profile"
                                    : !ordered                      ? "ordered"
                                    : entry.idText.data() == nullptr ? "idText"
                                                                     : "places");
                    entries.push_back(entry);
                });
            }
        });
        jr::requireEnd(document);
        if (!indexed)
            jr::missing("catalog");
        if (!listed)
            jr::missing("profiles");
        if (*indexed != *stamp)
            return false;

        // Sized once for what the index holds: a year holds a quarter of a million ids.
        qsizetype placeCount = 0;
        qsizetype idBytes = 0;
        for (const Entry& entry : entries) {
            placeCount += qsizetype(entry.places.size()) / 4 * 3 / placeBytes;
            idBytes += qsizetype(entry.idText.size());
        }
        if (idBytes > qsizetype(std::numeric_limits<quint32>::max()))
            throw DecodeError("the ids are too long");
        reserveIDs(ids_.size() + placeCount, ids_.bytes.size() + idBytes);
        std::vector<Seating> seating;
        seating.reserve(size_t(placeCount));
        std::vector<qint32> firsts; // the position of each profile's first id
        firsts.reserve(entries.size());
        const qsizetype profilesBefore = profiles_.size();
        for (const Entry& entry : entries) {
            Profile profile;
            profile.own = SoftwareKnowledgeCatalogFile::profileFromText(QByteArrayView(entry.profile.data(), qsizetype(entry.profile.size())));
            profile.ordered = entry.ordered;
            // The profile's ids go in one piece, each at the next position, their ends written as
            // the places are read; they are put in the table once every profile is read.
            const QByteArrayView ids(entry.idText.data(), qsizetype(entry.idText.size()));
            const quint64 base = quint64(ids_.bytes.size());
            const qint32 first = qint32(ids_.size());
            const qsizetype endsAt = ids_.ends.size();
            ids_.ends.resize(endsAt + qsizetype(entry.places.size()) / 4 * 3 / placeBytes);
            quint32* ends = ids_.ends.data() + endsAt;
            quint64 end = 0;
            const bool read = decodePlaces(QByteArrayView(entry.places.data(), qsizetype(entry.places.size())), first,
                                           profile.places, [&](qsizetype i, quint32 length) {
                const quint64 from = end;
                end += length;
                if (end > quint64(ids.size()))
                    return false;
                ends[i] = quint32(base + end);
                seating.push_back({idHash(ids.sliced(qsizetype(from), qsizetype(length))), first + qint32(i)});
                return true;
            });
            if (!read)
                throw DecodeError("the places are no base64 of whole places, or do not match the ids");
            if (end != quint64(ids.size()) || base + end > quint64(std::numeric_limits<quint32>::max()))
                throw DecodeError("the places do not match the ids");
            ids_.bytes.append(ids);
            firsts.push_back(first);
            add(std::move(profile));
        }
        // An id the shelf holds already (a profile's repeated observation) takes the position it
        // has, and its copy stays in the text unnamed.
        seat(seating, [&](qint32 at, qint32 held) {
            const qsizetype k = qsizetype(std::upper_bound(firsts.begin(), firsts.end(), at) - firsts.begin()) - 1;
            profiles_[profilesBefore + k].places[at - firsts[size_t(k)]].id = held;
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
