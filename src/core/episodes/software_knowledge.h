#pragma once

#include "core/base/json_text.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>

namespace vesk {

// One accepted frame analysis in one application. `id` is the session id, ":" and the frame index,
// so one frame of one recording gives at most one observation.
struct SoftwareCapabilityObservation {
    QString id;
    QString sessionID;
    qint64 frameIndex = 0;
    QString appName;      // trimmed
    QString windowTitle;  // without line breaks, at most 180 user-perceived characters
    QString taskName;
    QString currentStep;
    std::optional<QString> topic;              // never empty when present
    std::optional<QString> goal;               // never empty when present
    std::optional<QString> intent;             // never empty when present
    std::optional<QString> predictedNextStep;  // never empty when present
    QStringList evidence;  // at most 6
    QStringList contacts;  // at most 8
    qint64 confidence = 0;
    QDateTime observedAt;

    bool operator==(const SoftwareCapabilityObservation&) const = default;
};

// Everything observed in one application. `id` is the normalised application name.
struct SoftwareCapabilityProfile {
    QString id;
    QString displayName;  // the name as first recorded; never changed
    QStringList aliases;  // nothing adds to it; kept as read
    QList<SoftwareCapabilityObservation> observations;
    QDateTime firstSeenAt;
    QDateTime updatedAt;

    bool operator==(const SoftwareCapabilityProfile&) const = default;
};

// The catalog file "software-knowledge/catalog.json": {"profiles": [...], "schemaVersion": 1},
// pretty-printed with sorted keys, whole-second ISO-8601 UTC dates ("…Z", read in that form only),
// profiles ordered by `updatedAt`, latest first (a stable order). Every key is required except an
// observation's topic, goal, intent and predictedNextStep, which are left out when absent; unknown
// keys are ignored; `schemaVersion` is not compared. Any thread.
namespace SoftwareKnowledgeCatalogFile {

inline const QString folderName = QStringLiteral("software-knowledge");
inline const QString fileName = QStringLiteral("catalog.json");

struct ReadResult {
    enum class Status {
        missing,  // no file
        ok,       // every profile read
        partial,  // some profiles did not decode and were left out (`skippedProfiles`)
        damaged,  // the file could not be read or is no catalog at all: nothing read
    };
    Status status = Status::missing;
    QList<SoftwareCapabilityProfile> profiles;
    qsizetype skippedProfiles = 0;
    QString problem;  // what was wrong, for the log line
};

// Decodes the catalog profile by profile: a profile that does not decode (a missing or mistyped
// key of it or of one of its observations, a date in another form) is left out and counted, the
// others are kept. Identical texts of the observations share their storage.
ReadResult decode(const QByteArray& bytes);
ReadResult read(const QString& path);
// The whole document, profiles stably sorted by `updatedAt`, latest first. When `stop` turns true
// while encoding, the encoding ends early and gives nothing.
QByteArray encode(const QList<SoftwareCapabilityProfile>& profiles, const std::atomic<bool>* stop = nullptr);

// --- The parts of the document, for a store that keeps observations in the file ---

// Where one observation's text stands in a catalog, with what orders it and tells it apart.
struct ScannedObservation {
    qint64 offset = 0;
    qint32 length = 0;
    QString id;
    QDateTime observedAt;
};
// The profiles as decode() reads them, and for each the places of its observations (every one
// decoded and checked); their `observations` are filled only when asked for.
struct ScanResult {
    ReadResult::Status status = ReadResult::Status::missing;
    QList<SoftwareCapabilityProfile> profiles;
    QList<QList<ScannedObservation>> places; // one list per profile
    qsizetype skippedProfiles = 0;
    QString problem;
};
ScanResult scan(QByteArrayView bytes, bool decodeObservations);

// The text of one observation as the document holds it in a profile's list (the list's
// indentation, no comma): one document can be put together from texts kept between writes.
inline constexpr int observationLevel = 4;
QByteArray observationText(const SoftwareCapabilityObservation& observation);
// DecodeError when the text is no observation.
SoftwareCapabilityObservation observationFromText(QByteArrayView text);
// The observations of many texts, identical texts of theirs sharing storage; a text that is no
// observation is left out.
QList<SoftwareCapabilityObservation> observationsFromTexts(const QList<QByteArray>& texts);
// What stands before the list of profiles and after it.
QByteArray documentStart();
QByteArray documentEnd();
// One profile at `level` with `observationCount` observations, each written by `observation(index,
// level)` after its indentation.
void writeProfile(JsonTextWriter& w, const SoftwareCapabilityProfile& profile, int level, qsizetype observationCount,
                  const std::function<void(qsizetype index, int level)>& observation);
// The indices of `profiles` in the document's order: stably by `updatedAt`, latest first.
QList<qsizetype> latestFirst(const QList<SoftwareCapabilityProfile>& profiles);

SoftwareCapabilityObservation observationFromJson(const QJsonObject& object);
QJsonObject toJson(const SoftwareCapabilityObservation& observation);
SoftwareCapabilityProfile profileFromJson(const QJsonObject& object);
// The same from the profile's JSON text; DecodeError when the text is no profile.
SoftwareCapabilityProfile profileFromText(QByteArrayView text);
QJsonObject toJson(const SoftwareCapabilityProfile& profile);

} // namespace SoftwareKnowledgeCatalogFile

} // namespace vesk
