#pragma once

#include "core/episodes/software_knowledge.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QFile>
#include <QHashFunctions>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace vesk {

// The observations of the software knowledge kept on disk: in the catalog file and, until the next
// catalog write, in a spool beside it ("observations.spool", emptied at every launch). Memory holds
// only what finds and orders them: per profile its own fields and, newest first, where each
// observation's text stands with its id and time. A year of frames is a catalog of some 200 MB;
// this is a few tens. An index beside the catalog ("catalog-index.json", a new file; the catalog
// keeps its format) holds the same for the catalog as written, so that a launch reads the index
// rather than the catalog; without an index that names the catalog as it is, the catalog is read
// through once, each observation checked and none kept.
//
// Any thread, one owner at a time; a snapshot for a write may be used on another thread while the
// owner reads (both only read the files).
class SoftwareKnowledgeShelf {
public:
    static inline const QString spoolName = QStringLiteral("observations.spool");
    static inline const QString indexName = QStringLiteral("catalog-index.json");

    // The ids of the observations, each once, as positions: their UTF-8 texts one after another in
    // one buffer. A year's quarter of a million ids are a few megabytes this way, not a string and a
    // hash node each. Implicitly shared, so a snapshot's copy costs nothing until the shelf adds one.
    // (A profile read from the index keeps its ids' text as one piece: the second copy of an id
    // that repeats in it stays in the buffer, at a position no place names.)
    struct IdTexts {
        QByteArray bytes;
        QList<quint32> ends; // one past each id's last byte; each starts where the one before ends

        qsizetype size() const { return ends.size(); }
        QByteArrayView at(qint32 id) const
        {
            const quint32 from = id == 0 ? 0 : ends.at(id - 1);
            return QByteArrayView(bytes.constData() + from, qsizetype(ends.at(id) - from));
        }
        QString text(qint32 id) const { return QString::fromUtf8(at(id)); }
    };

    struct Place {
        qint64 offset = 0;
        qint64 observedAtMSecs = 0;
        qint32 id = -1; // the position of its id in the shelf's IdTexts
        // One bit of the length's word holds where the text is, so that a year's quarter of a
        // million places are 24 bytes each, not 32 (an observation's text is far below 1 GB).
        qint32 length : 31 = 0;
        bool spooled : 1 = false; // in the spool, else in the catalog file
    };
    struct Profile {
        SoftwareCapabilityProfile own; // its observations are in `places`
        QList<Place> places;
        bool ordered = true; // newest first without a repeated id, as the store keeps a profile it added to
    };

    // How the catalog read; the same statuses as the catalog file's reader.
    struct Opened {
        SoftwareKnowledgeCatalogFile::ReadResult::Status status = SoftwareKnowledgeCatalogFile::ReadResult::Status::missing;
        qsizetype skippedProfiles = 0;
        QString problem;
        bool fromIndex = false;
    };
    // Reads the catalog of `folder` (or its index) and opens an empty spool.
    Opened open(const QString& folder);

    const QList<Profile>& profiles() const { return profiles_; }
    qsizetype observationCount() const { return observationCount_; }
    bool knows(const QString& id) const { return position(id) >= 0; }
    // Where the id stands in idTexts(), -1 when no observation here has it.
    qint32 position(const QString& id) const { return find(id.toUtf8()); }
    const IdTexts& idTexts() const { return ids_; }
    // Every observation's id, profile by profile.
    QStringList ids() const;

    // Moves to the spool what an in-memory catalog learned (its profiles newest first, their ids
    // unknown here): new applications at the end, observations merged into their profiles' order
    // as recording them one by one here would place them. False (nothing changed) when the spool
    // could not be written.
    bool absorb(const QList<SoftwareCapabilityProfile>& learned, QString* error = nullptr);

    // Profile `index`'s observations, newest first, at most `count` of them (all when negative).
    // Observations whose text no longer reads are left out.
    QList<SoftwareCapabilityObservation> read(qsizetype index, qsizetype count) const;

    // What a catalog write needs: the profiles and the files their texts are in.
    struct Snapshot {
        QString folder;
        QList<Profile> profiles;
        IdTexts ids;
        std::shared_ptr<QFile> catalog;
        std::shared_ptr<QFile> spool;
    };
    Snapshot snapshot() const;
    // Writes the catalog (and its index) of `snapshot`; the places the observations have in the new
    // catalog, profile by profile, or nothing when the write failed or `stop` turned true (with
    // `error` set for a failure). Any thread.
    static std::optional<QList<QList<Place>>> write(const Snapshot& snapshot, const std::atomic<bool>* stop,
                                                    QString* error);
    // Writes the index of the catalog `snapshot` was read from, as it is, when nothing is spooled.
    static void writeIndex(const Snapshot& snapshot);
    // After write(): the observations are in the new catalog file, the spool is emptied.
    void wrote(QList<QList<Place>> places);

private:
    bool openSpool();
    bool readIndex(const QString& catalogPath);
    void add(Profile profile);
    // The position of the id, added at the end when new (`added` tells).
    qint32 intern(QByteArrayView id, bool* added = nullptr);
    qint32 intern(QByteArrayView id, quint32 hash, bool* added = nullptr);
    qint32 find(QByteArrayView id) const;
    // Puts the ids at the positions of idTexts() that `seating` names in the table, each unless the
    // same id is there already: `repeated(at, held)` is told the position it holds then.
    struct Seating {
        quint32 hash = 0;
        qint32 at = -1;
    };
    template <class Repeated>
    void seat(std::vector<Seating>& seating, Repeated repeated);
    void reserveIDs(qsizetype count, qsizetype bytes);
    void clear();

    QString folder_;
    QList<Profile> profiles_;
    QHash<QString, qsizetype> byID_;
    IdTexts ids_;
    // Open addressing over ids_: where each id stands (-1 where free) with its hash, so that a probe
    // touches the texts only when the hashes agree.
    struct IdSlot {
        qint32 at = -1;
        quint32 hash = 0;
    };
    std::vector<IdSlot> idSlots_;
    qsizetype observationCount_ = 0;
    std::shared_ptr<QFile> catalog_;
    std::shared_ptr<QFile> spool_;
    qint64 spoolSize_ = 0;
};

} // namespace vesk
