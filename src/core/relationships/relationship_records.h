#pragma once

#include "core/segmentation/relationship_context.h"
#include "core/tools/conversation_json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <set>

// The values of the relationship graph: people, projects, how a person stands to a project with
// the actions allowed towards them, the user's corrections and the log of withdrawn items. Plain
// values: copies share nothing, so they pass freely between threads; whoever holds the graph
// guards it. Records never trim, lower-case or de-duplicate what they are given, and never check
// that the ids they refer to name existing records.
namespace vesk {

// To whom a project's information may be mentioned.
enum class InformationVisibility { privateOnly, team, namedStakeholders, publicInformation };
// Where a relationship fact comes from, strongest first.
enum class RelationshipFactSource { userConfirmed, authoritativeDirectory, repeatedDirectEvidence, singleObservation, modelInference };
enum class RelationshipStatus { proposed, active, rejected, invalidated };
// What was wrong with a corrected suggestion.
enum class RelationshipCorrectionReason {
    wrongPerson,
    unrelatedProject,
    noNeedToReport,
    informationNotShareable,
    alreadyCompleted,
    lowValue
};

// Raw values equal the case names; reading takes only an exact, case-sensitive match.
QString toRaw(InformationVisibility value);
QString toRaw(RelationshipFactSource value);
QString toRaw(RelationshipStatus value);
QString toRaw(RelationshipCorrectionReason value);
std::optional<InformationVisibility> informationVisibilityFromRaw(const QString& raw);
std::optional<RelationshipFactSource> relationshipFactSourceFromRaw(const QString& raw);
std::optional<RelationshipStatus> relationshipStatusFromRaw(const QString& raw);
std::optional<RelationshipCorrectionReason> relationshipCorrectionReasonFromRaw(const QString& raw);

// Every case in declared order (the order the relationship page offers them).
QList<InformationVisibility> allInformationVisibilities();
QList<RelationshipAction> allRelationshipActions();
QList<RelationshipFactSource> allRelationshipFactSources();
QList<RelationshipCorrectionReason> allRelationshipCorrectionReasons();

// 500 for userConfirmed down to 100 for modelInference: a higher rank is stronger evidence.
int rank(RelationshipFactSource source);

// Lower-cased by Unicode case mapping with every white-space character removed, also inside.
QString normalizedPersonName(const QString& text);
// normalizedPersonName(text) == normalized, mostly without building the normalised text.
bool normalizedNameEquals(const QString& text, const QString& normalized);

struct PersonRecord {
    QString id;
    QString name;
    QStringList aliases;
    std::optional<QString> organizationRole;
    QDateTime createdAt;
    QDateTime updatedAt;

    // The text equals the name or an alias as a whole, case and white space ignored: 'Li' does
    // not match 'Li Lei'.
    bool matches(const QString& text) const;
    // The same for a text normalised already (normalizedPersonName).
    bool matchesNormalized(const QString& normalized) const;
    // What a mention of the person is looked for by: the name, then each alias, trimmed, of at
    // least 2 user-perceived characters.
    QStringList mentionTerms() const;

    // The journalled state: "name", "aliases", "organizationRole" (null when none) and
    // "createdAt" (seconds since 1970, with fraction); never the id or updatedAt.
    QMap<QString, ConversationJSON> operationFields() const;

    bool operator==(const PersonRecord&) const = default;
};

struct ProjectRecord {
    QString id;
    QString name;
    QStringList aliases;
    QString kind;
    InformationVisibility visibility = InformationVisibility::privateOnly;
    std::optional<QString> ownerName;
    QDateTime createdAt;
    QDateTime updatedAt;

    // How strongly the text speaks of this project: the summed lengths (in user-perceived
    // characters) of the name and aliases, trimmed, of at least 2 characters, that occur in the
    // text, case ignored; 0 when none does.
    int relevance(const QString& text) const;
    // The same scoring with its terms made once, for many texts: the lowered, trimmed name and
    // aliases of at least 2 characters, each with its length; `lowered` is the text lowered.
    struct RelevanceTerm {
        QString term;
        int length = 0;
    };
    QList<RelevanceTerm> relevanceTerms() const;
    static int relevance(const QList<RelevanceTerm>& terms, const QString& lowered);

    // The journalled state: "name", "aliases", "kind", "ownerName" (null when none), "visibility"
    // and "createdAt"; never the id or updatedAt.
    QMap<QString, ConversationJSON> operationFields() const;

    bool operator==(const ProjectRecord&) const = default;
};

struct PersonProjectRelationship {
    QString id;
    QString personID;
    QString projectID;
    QString relation;
    std::set<RelationshipAction> allowedActions;
    RelationshipFactSource source = RelationshipFactSource::modelInference;
    double confidence = 0; // 0 to 1 when built through `make`
    RelationshipStatus status = RelationshipStatus::proposed;
    std::optional<QString> evidence;
    std::optional<QDateTime> validUntil;
    QDateTime createdAt;
    QDateTime updatedAt;

    // The record with its confidence clamped into 0...1; every relation built at run time (and
    // every row read from the tables) goes through it. JSON reading keeps the number as written.
    static PersonProjectRelationship make(PersonProjectRelationship relation);

    // Active, and not past its end (an end equal to `moment` still counts).
    bool isUsable(const QDateTime& moment) const;

    // The journalled state: "personID", "projectID", "relation", "evidence" (null when none),
    // "relationStatus", "allowedActions" (raw values sorted, so equal sets compare equal),
    // "factSource", "confidence" and "createdAt"; never the id, validUntil or updatedAt.
    QMap<QString, ConversationJSON> operationFields() const;

    bool operator==(const PersonProjectRelationship&) const = default;
};

// Never changed after it is made.
struct RelationshipCorrection {
    QString id;
    QString actionID;
    QString originalTitle;
    RelationshipCorrectionReason reason = RelationshipCorrectionReason::wrongPerson;
    std::optional<QString> personID;
    std::optional<QString> projectID;
    std::optional<QString> note;
    QDateTime createdAt;

    bool operator==(const RelationshipCorrection&) const = default;
};

// The whole graph; the lists keep the store's order.
struct RelationshipMemorySnapshot {
    qint64 schemaVersion = 1;
    QList<PersonRecord> people;
    QList<ProjectRecord> projects;
    QList<PersonProjectRelationship> relationships;
    QList<RelationshipCorrection> corrections;
    QList<RelationshipInvalidation> invalidations;

    bool operator==(const RelationshipMemorySnapshot&) const = default;
};

// The JSON form of each record: keys are the field names, absent optionals are left out (null
// reads as absent), enumerations are raw values, dates whole-second ISO-8601 in UTC. Reading
// throws DecodeError naming the key on a missing required key, a wrong type, a date in another
// form or an unknown raw value.
namespace relationship_json {

QJsonObject encode(const PersonRecord& record);
QJsonObject encode(const ProjectRecord& record);
QJsonObject encode(const PersonProjectRelationship& record);
QJsonObject encode(const RelationshipCorrection& record);
QJsonObject encode(const RelationshipInvalidation& record);

PersonRecord decodePerson(const QJsonObject& object);
ProjectRecord decodeProject(const QJsonObject& object);
PersonProjectRelationship decodeRelationship(const QJsonObject& object);
RelationshipCorrection decodeCorrection(const QJsonObject& object);
RelationshipInvalidation decodeInvalidation(const QJsonObject& object);

} // namespace relationship_json

} // namespace vesk
