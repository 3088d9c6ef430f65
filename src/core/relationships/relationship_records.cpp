#include "core/relationships/relationship_records.h"

#include "core/base/enum_names.h"
#include "core/base/json.h"
#include "core/base/json_strict.h"
#include "core/base/text_units.h"

#include <QJsonArray>

#include <algorithm>

namespace vesk {

namespace {

const char* const relationshipVisibilityNames[] = {"privateOnly", "team", "namedStakeholders", "publicInformation"};
const char* const relationshipFactSourceNames[] = {"userConfirmed", "authoritativeDirectory", "repeatedDirectEvidence",
                                       "singleObservation", "modelInference"};
const char* const relationshipStatusNames[] = {"proposed", "active", "rejected", "invalidated"};
const char* const relationshipCorrectionReasonNames[] = {"wrongPerson",     "unrelatedProject", "noNeedToReport",
                                             "informationNotShareable", "alreadyCompleted", "lowValue"};

template <class E, std::size_t N>
QList<E> everyRelationshipCase(const char* const (&)[N])
{
    QList<E> cases;
    for (std::size_t i = 0; i < N; ++i)
        cases.append(static_cast<E>(i));
    return cases;
}

} // namespace

QString toRaw(InformationVisibility value) { return enums::rawName(relationshipVisibilityNames, value); }
QString toRaw(RelationshipFactSource value) { return enums::rawName(relationshipFactSourceNames, value); }
QString toRaw(RelationshipStatus value) { return enums::rawName(relationshipStatusNames, value); }
QString toRaw(RelationshipCorrectionReason value) { return enums::rawName(relationshipCorrectionReasonNames, value); }

std::optional<InformationVisibility> informationVisibilityFromRaw(const QString& raw)
{
    return enums::fromRawName<InformationVisibility>(relationshipVisibilityNames, raw);
}
std::optional<RelationshipFactSource> relationshipFactSourceFromRaw(const QString& raw)
{
    return enums::fromRawName<RelationshipFactSource>(relationshipFactSourceNames, raw);
}
std::optional<RelationshipStatus> relationshipStatusFromRaw(const QString& raw)
{
    return enums::fromRawName<RelationshipStatus>(relationshipStatusNames, raw);
}
std::optional<RelationshipCorrectionReason> relationshipCorrectionReasonFromRaw(const QString& raw)
{
    return enums::fromRawName<RelationshipCorrectionReason>(relationshipCorrectionReasonNames, raw);
}

QList<InformationVisibility> allInformationVisibilities() { return everyRelationshipCase<InformationVisibility>(relationshipVisibilityNames); }
QList<RelationshipAction> allRelationshipActions()
{
    return {RelationshipAction::send,   RelationshipAction::report, RelationshipAction::notify,
            RelationshipAction::invite, RelationshipAction::reply,  RelationshipAction::align};
}
QList<RelationshipFactSource> allRelationshipFactSources() { return everyRelationshipCase<RelationshipFactSource>(relationshipFactSourceNames); }
QList<RelationshipCorrectionReason> allRelationshipCorrectionReasons()
{
    return everyRelationshipCase<RelationshipCorrectionReason>(relationshipCorrectionReasonNames);
}

int rank(RelationshipFactSource source) { return 500 - 100 * static_cast<int>(source); }

namespace {

// Whether the code unit is its own lower case and no white space, so normalising keeps it as it
// is. A unit with a case mapping (a special one included), a surrogate or a space is not.
bool relKeptByNormalizing(QChar c)
{
    if (c.unicode() < 0x80)
        return !(c.unicode() >= 'A' && c.unicode() <= 'Z') && !c.isSpace();
    return !c.isSurrogate() && !c.isSpace() && QChar::toLower(c.unicode()) == c.unicode();
}

} // namespace

QString normalizedPersonName(const QString& text)
{
    if (std::all_of(text.cbegin(), text.cend(), relKeptByNormalizing))
        return text; // the common case costs no copy
    const QString lower = text.toLower();
    QString result;
    result.reserve(lower.size());
    for (const QChar c : lower) {
        if (!c.isSpace())
            result.append(c);
    }
    return result;
}

bool normalizedNameEquals(const QString& text, const QString& normalized)
{
    qsizetype next = 0;
    for (const QChar c : text) {
        QChar kept = c;
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            kept = QChar(c.unicode() + ('a' - 'A'));
        else if (c.isSpace())
            continue;
        else if (!relKeptByNormalizing(c))
            return normalizedPersonName(text) == normalized; // a case mapping beyond ASCII
        if (next >= normalized.size() || normalized.at(next) != kept)
            return false;
        ++next;
    }
    return next == normalized.size();
}

bool PersonRecord::matches(const QString& text) const
{
    return matchesNormalized(normalizedPersonName(text));
}

bool PersonRecord::matchesNormalized(const QString& normalized) const
{
    if (normalizedNameEquals(name, normalized))
        return true;
    return std::any_of(aliases.cbegin(), aliases.cend(),
                       [&](const QString& alias) { return normalizedNameEquals(alias, normalized); });
}

QStringList PersonRecord::mentionTerms() const
{
    QStringList terms;
    const auto keep = [&](const QString& candidate) {
        QString term = text::trimmed(candidate);
        if (text::graphemeCount(term) >= 2)
            terms.append(std::move(term));
    };
    keep(name);
    for (const QString& alias : aliases)
        keep(alias);
    return terms;
}

QList<ProjectRecord::RelevanceTerm> ProjectRecord::relevanceTerms() const
{
    QList<RelevanceTerm> terms;
    const auto keep = [&](const QString& candidate) {
        QString term = text::trimmed(candidate.toLower());
        const qsizetype length = text::graphemeCount(term);
        if (length >= 2)
            terms.append(RelevanceTerm{std::move(term), static_cast<int>(length)});
    };
    keep(name);
    for (const QString& alias : aliases)
        keep(alias);
    return terms;
}

int ProjectRecord::relevance(const QList<RelevanceTerm>& terms, const QString& lowered)
{
    int score = 0;
    for (const RelevanceTerm& term : terms) {
        if (lowered.contains(term.term))
            score += term.length;
    }
    return score;
}

int ProjectRecord::relevance(const QString& text) const { return relevance(relevanceTerms(), text.toLower()); }

PersonProjectRelationship PersonProjectRelationship::make(PersonProjectRelationship relation)
{
    if (relation.confidence <= 0)
        relation.confidence = 0;
    else if (relation.confidence > 1)
        relation.confidence = 1;
    return relation;
}

bool PersonProjectRelationship::isUsable(const QDateTime& moment) const
{
    return status == RelationshipStatus::active && (!validUntil || *validUntil >= moment);
}

namespace relationship_json {

namespace {

namespace strict = json::strict;
constexpr DateEncoding relationshipRecordDates = DateEncoding::iso8601;

template <class E>
E requiredRelationshipCase(const QJsonObject& object, const char* key, std::optional<E> (*fromRaw)(const QString&))
{
    const std::optional<E> value = fromRaw(strict::requiredString(object, key));
    if (!value)
        throw DecodeError(std::string("unknown value for key \"") + key + "\"");
    return *value;
}

QJsonValue relationshipDate(const QDateTime& time) { return dates::toJson(time, relationshipRecordDates); }

} // namespace

QJsonObject encode(const PersonRecord& record)
{
    QJsonObject object{{QStringLiteral("id"), record.id},
                       {QStringLiteral("name"), record.name},
                       {QStringLiteral("aliases"), strict::stringArray(record.aliases)},
                       {QStringLiteral("createdAt"), relationshipDate(record.createdAt)},
                       {QStringLiteral("updatedAt"), relationshipDate(record.updatedAt)}};
    strict::insertIfPresent(object, "organizationRole", record.organizationRole);
    return object;
}

QJsonObject encode(const ProjectRecord& record)
{
    QJsonObject object{{QStringLiteral("id"), record.id},
                       {QStringLiteral("name"), record.name},
                       {QStringLiteral("aliases"), strict::stringArray(record.aliases)},
                       {QStringLiteral("kind"), record.kind},
                       {QStringLiteral("visibility"), toRaw(record.visibility)},
                       {QStringLiteral("createdAt"), relationshipDate(record.createdAt)},
                       {QStringLiteral("updatedAt"), relationshipDate(record.updatedAt)}};
    strict::insertIfPresent(object, "ownerName", record.ownerName);
    return object;
}

QJsonObject encode(const PersonProjectRelationship& record)
{
    QJsonArray actions;
    for (const RelationshipAction action : record.allowedActions)
        actions.append(toRaw(action));
    QJsonObject object{{QStringLiteral("id"), record.id},
                       {QStringLiteral("personID"), record.personID},
                       {QStringLiteral("projectID"), record.projectID},
                       {QStringLiteral("relation"), record.relation},
                       {QStringLiteral("allowedActions"), actions},
                       {QStringLiteral("source"), toRaw(record.source)},
                       {QStringLiteral("confidence"), record.confidence},
                       {QStringLiteral("status"), toRaw(record.status)},
                       {QStringLiteral("createdAt"), relationshipDate(record.createdAt)},
                       {QStringLiteral("updatedAt"), relationshipDate(record.updatedAt)}};
    strict::insertIfPresent(object, "evidence", record.evidence);
    strict::insertIfPresent(object, "validUntil", record.validUntil, relationshipRecordDates);
    return object;
}

QJsonObject encode(const RelationshipCorrection& record)
{
    QJsonObject object{{QStringLiteral("id"), record.id},
                       {QStringLiteral("actionID"), record.actionID},
                       {QStringLiteral("originalTitle"), record.originalTitle},
                       {QStringLiteral("reason"), toRaw(record.reason)},
                       {QStringLiteral("createdAt"), relationshipDate(record.createdAt)}};
    strict::insertIfPresent(object, "personID", record.personID);
    strict::insertIfPresent(object, "projectID", record.projectID);
    strict::insertIfPresent(object, "note", record.note);
    return object;
}

QJsonObject encode(const RelationshipInvalidation& record)
{
    return QJsonObject{{QStringLiteral("id"), record.id},
                       {QStringLiteral("recordKind"), record.recordKind},
                       {QStringLiteral("recordID"), record.recordID},
                       {QStringLiteral("originalText"), record.originalText},
                       {QStringLiteral("reason"), record.reason},
                       {QStringLiteral("createdAt"), relationshipDate(record.createdAt)}};
}

PersonRecord decodePerson(const QJsonObject& object)
{
    return PersonRecord{strict::requiredString(object, "id"),
                        strict::requiredString(object, "name"),
                        strict::requiredStringList(object, "aliases"),
                        strict::optionalString(object, "organizationRole"),
                        strict::requiredDate(object, "createdAt", relationshipRecordDates),
                        strict::requiredDate(object, "updatedAt", relationshipRecordDates)};
}

ProjectRecord decodeProject(const QJsonObject& object)
{
    return ProjectRecord{strict::requiredString(object, "id"),
                         strict::requiredString(object, "name"),
                         strict::requiredStringList(object, "aliases"),
                         strict::requiredString(object, "kind"),
                         requiredRelationshipCase(object, "visibility", &informationVisibilityFromRaw),
                         strict::optionalString(object, "ownerName"),
                         strict::requiredDate(object, "createdAt", relationshipRecordDates),
                         strict::requiredDate(object, "updatedAt", relationshipRecordDates)};
}

PersonProjectRelationship decodeRelationship(const QJsonObject& object)
{
    std::set<RelationshipAction> actions;
    for (const QString& raw : strict::requiredStringList(object, "allowedActions")) {
        const std::optional<RelationshipAction> action = relationshipActionFromRaw(raw);
        if (!action)
            throw DecodeError("unknown value for key \"allowedActions\"");
        actions.insert(*action);
    }
    return PersonProjectRelationship{strict::requiredString(object, "id"),
                                     strict::requiredString(object, "personID"),
                                     strict::requiredString(object, "projectID"),
                                     strict::requiredString(object, "relation"),
                                     std::move(actions),
                                     requiredRelationshipCase(object, "source", &relationshipFactSourceFromRaw),
                                     strict::requiredDouble(object, "confidence"),
                                     requiredRelationshipCase(object, "status", &relationshipStatusFromRaw),
                                     strict::optionalString(object, "evidence"),
                                     strict::optionalDate(object, "validUntil", relationshipRecordDates),
                                     strict::requiredDate(object, "createdAt", relationshipRecordDates),
                                     strict::requiredDate(object, "updatedAt", relationshipRecordDates)};
}

RelationshipCorrection decodeCorrection(const QJsonObject& object)
{
    return RelationshipCorrection{strict::requiredString(object, "id"),
                                  strict::requiredString(object, "actionID"),
                                  strict::requiredString(object, "originalTitle"),
                                  requiredRelationshipCase(object, "reason", &relationshipCorrectionReasonFromRaw),
                                  strict::optionalString(object, "personID"),
                                  strict::optionalString(object, "projectID"),
                                  strict::optionalString(object, "note"),
                                  strict::requiredDate(object, "createdAt", relationshipRecordDates)};
}

RelationshipInvalidation decodeInvalidation(const QJsonObject& object)
{
    return RelationshipInvalidation{strict::requiredString(object, "id"),
                                    strict::requiredString(object, "recordKind"),
                                    strict::requiredString(object, "recordID"),
                                    strict::requiredString(object, "originalText"),
                                    strict::requiredString(object, "reason"),
                                    strict::requiredDate(object, "createdAt", relationshipRecordDates)};
}

} // namespace relationship_json

namespace {

ConversationJSON relOperationDate(const QDateTime& date)
{
    return ConversationJSON(double(date.toMSecsSinceEpoch()) / 1000.0);
}

ConversationJSON relOperationOptional(const std::optional<QString>& text)
{
    return text ? ConversationJSON(*text) : ConversationJSON();
}

ConversationJSON relOperationStrings(const QStringList& texts)
{
    ConversationJSON::Array array;
    for (const QString& text : texts)
        array.append(ConversationJSON(text));
    return ConversationJSON(array);
}

} // namespace

QMap<QString, ConversationJSON> PersonRecord::operationFields() const
{
    return {{QStringLiteral("name"), ConversationJSON(name)},
            {QStringLiteral("aliases"), relOperationStrings(aliases)},
            {QStringLiteral("organizationRole"), relOperationOptional(organizationRole)},
            {QStringLiteral("createdAt"), relOperationDate(createdAt)}};
}

QMap<QString, ConversationJSON> ProjectRecord::operationFields() const
{
    return {{QStringLiteral("name"), ConversationJSON(name)},
            {QStringLiteral("aliases"), relOperationStrings(aliases)},
            {QStringLiteral("kind"), ConversationJSON(kind)},
            {QStringLiteral("ownerName"), relOperationOptional(ownerName)},
            {QStringLiteral("visibility"), ConversationJSON(toRaw(visibility))},
            {QStringLiteral("createdAt"), relOperationDate(createdAt)}};
}

QMap<QString, ConversationJSON> PersonProjectRelationship::operationFields() const
{
    QStringList actions;
    for (const RelationshipAction action : allowedActions)
        actions.append(toRaw(action));
    actions.sort();
    return {{QStringLiteral("personID"), ConversationJSON(personID)},
            {QStringLiteral("projectID"), ConversationJSON(projectID)},
            {QStringLiteral("relation"), ConversationJSON(relation)},
            {QStringLiteral("evidence"), relOperationOptional(evidence)},
            {QStringLiteral("relationStatus"), ConversationJSON(toRaw(status))},
            {QStringLiteral("allowedActions"), relOperationStrings(actions)},
            {QStringLiteral("factSource"), ConversationJSON(toRaw(source))},
            {QStringLiteral("confidence"), ConversationJSON(confidence)},
            {QStringLiteral("createdAt"), relOperationDate(createdAt)}};
}

} // namespace vesk
