#pragma once

#include "core/base/date_coding.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace vesk {

// What the latest session synthesis says about the user's work, kept beside the plan items in
// "timeline.json": the process narrative, the migration suggestions for today and the draft
// actions. All three are plain values; decoding is strict (DecodeError on a missing required key,
// a wrong type or an unknown raw value) and optional fields are left out when absent.

// Whether the work flows. JSON: {"type": "blocked", "reason": ...}, {"type": "flowing",
// "note": ...} or {"type": "uncertain"}; only the key of the case is written and read.
struct FlowStatus {
    enum class Kind { blocked, flowing, uncertain };
    Kind kind = Kind::uncertain;
    QString text; // the reason of `blocked`, the note of `flowing`; empty for `uncertain`

    static FlowStatus blocked(QString reason) { return {Kind::blocked, std::move(reason)}; }
    static FlowStatus flowing(QString note) { return {Kind::flowing, std::move(note)}; }
    static FlowStatus uncertain() { return {}; }

    bool operator==(const FlowStatus&) const = default;

    static FlowStatus fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
};

struct ProcessNarrative {
    QString currentDoing;
    FlowStatus flowStatus;
    QString suggestion;

    bool operator==(const ProcessNarrative&) const = default;

    static ProcessNarrative fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
};

enum class MigrationDecision { pending, accepted, dismissed };
QString toRaw(MigrationDecision decision);
std::optional<MigrationDecision> migrationDecisionFromRaw(const QString& raw);

// One thing the latest synthesis proposes to take into today's plan, with why.
struct MigrationSuggestion {
    QString id;
    QString title;
    QString whyToday;
    std::optional<QString> sourceContext;
    std::optional<QString> suggestedTimeSlot; // free text
    std::optional<QString> sourceActionID;    // the suggestion card it was made from
    std::optional<qint64> sourcePriority;     // that card's priority, 1 high to 3 low
    std::optional<QString> deliverable;
    std::optional<double> suggestionConfidence;
    MigrationDecision decision = MigrationDecision::pending;
    std::optional<QString> projectID;
    std::optional<QString> recipientName;

    bool operator==(const MigrationSuggestion&) const = default;

    static MigrationSuggestion fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
};

enum class DraftActionType { message, note, reminder, generic };
QString toRaw(DraftActionType type);
std::optional<DraftActionType> draftActionTypeFromRaw(const QString& raw);

enum class DraftStatus { pending, applied, discarded };
QString toRaw(DraftStatus status);
std::optional<DraftStatus> draftStatusFromRaw(const QString& raw);

// A prepared text (a message, a note, a reminder) ready to be applied.
struct DraftAction {
    QString id;
    QString title;
    QString draftContent;
    DraftActionType actionType = DraftActionType::generic;
    QDateTime generatedAt;
    DraftStatus status = DraftStatus::pending;

    bool operator==(const DraftAction&) const = default;

    static DraftAction fromJson(const QJsonObject& object, DateEncoding encoding);
    QJsonObject toJson(DateEncoding encoding) const;
};

} // namespace vesk
