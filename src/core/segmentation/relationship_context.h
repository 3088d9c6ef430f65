#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

// An action a suggestion may take towards a person; raw values equal the case names.
enum class RelationshipAction { send, report, notify, invite, reply, align };

QString toRaw(RelationshipAction action);
// Exactly one of "send", "report", "notify", "invite", "reply", "align"; anything else gives nothing.
std::optional<RelationshipAction> relationshipActionFromRaw(const QString& raw);

// The recipient policy's answer for one person, project and action, with its reason.
struct RecipientPolicyDecision {
    enum class Kind { allowed, removeRecipient, needsConfirmation, reject };
    Kind kind = Kind::needsConfirmation;
    QString reason;

    bool operator==(const RecipientPolicyDecision&) const = default;
};

// A record withdrawn because the relationship memory does not allow it (it broke the people and
// project boundary), kept by that memory so the record is not proposed again. One per record kind
// and record id.
struct RelationshipInvalidation {
    QString id;           // a fresh UUID text
    QString recordKind;   // what was withdrawn: "pendingAction" for a suggestion card, "timeline",
                          // "migrationSuggestion"
    QString recordID;
    QString originalText; // its title
    QString reason;
    QDateTime createdAt;

    bool operator==(const RelationshipInvalidation&) const = default;
};

// What building suggestion cards asks of the relationship memory: the project a task belongs to,
// the person a suggestion mentions, and whether that person may receive it. The relationship area,
// which sits above this one, implements it over its store and recipient policy. Each call is
// answered under the store's own lock, so callers need none.
class RelationshipContext {
public:
    virtual ~RelationshipContext() = default;

    // The id of the stored project most relevant to the text, when any is relevant enough.
    virtual std::optional<QString> projectID(const QString& matching) const = 0;
    // The name of the first stored person whose name or alias the text mentions.
    virtual std::optional<QString> personName(const QString& mentionedIn) const = 0;
    // The recipient policy's decision for the person, the project and the action.
    virtual RecipientPolicyDecision evaluateRecipient(const QString& personName, const std::optional<QString>& projectID,
                                                      RelationshipAction action) const = 0;
};

} // namespace vesk
