#pragma once

#include "core/base/date_coding.h"
#include "core/segmentation/pending_action.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace vesk {

// What the user decided about a card, stored as its raw text.
enum class DecisionType { accepted, skipped, draftOnly, completed };

QString toRaw(DecisionType type);
// Exactly "accepted", "skipped", "draftOnly" or "completed"; anything else gives nothing.
std::optional<DecisionType> decisionTypeFromRaw(const QString& raw);

// The user's decision on one suggestion card, kept in the day's decision log and in the session's
// analysis. Identified by `id`.
struct SuggestionDecision {
    QString id;
    QString actionId;    // the card decided on
    QString actionTitle; // the card's title at the time
    ActionType actionType = ActionType::action;
    DecisionType decision = DecisionType::accepted;
    QDateTime timestamp;
    std::optional<QString> source; // where the decision came from, as the recording operation says

    bool operator==(const SuggestionDecision&) const = default;

    // The first six keys are required (the kind with its legacy spellings, the decision exactly one
    // of its four texts); DecodeError otherwise.
    static SuggestionDecision fromJson(const QJsonObject& object, DateEncoding dateEncoding = DateEncoding::iso8601);
    static SuggestionDecision fromJson(const jsontree::Value& object, DateEncoding dateEncoding);
    // Strict: any element that does not read fails the list.
    static QList<SuggestionDecision> listFromJson(const QJsonArray& array, DateEncoding dateEncoding = DateEncoding::iso8601);
    static QList<SuggestionDecision> listFromJson(const jsontree::Value& array, DateEncoding dateEncoding);
    // `source` is left out when absent.
    QJsonObject toJson(DateEncoding dateEncoding = DateEncoding::iso8601) const;
};

} // namespace vesk
