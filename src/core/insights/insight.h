#pragma once

#include "core/base/date_coding.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <optional>

namespace vesk {

// The rule that produced an insight card. Raw value = case name, also its JSON form.
enum class InsightType { pattern, focus, trend, deepWork, fragmentation, efficiency };

inline constexpr std::array<InsightType, 6> allInsightTypes{InsightType::pattern,  InsightType::focus,
                                                            InsightType::trend,    InsightType::deepWork,
                                                            InsightType::fragmentation, InsightType::efficiency};

QString toRaw(InsightType type);
// Exact, case-sensitive raw value; nothing for any other text.
std::optional<InsightType> insightTypeFromRaw(const QString& raw);

inline size_t qHash(InsightType type, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(type), seed);
}

// One insight card: a rule-based finding about the recorded work, or a locked placeholder that
// names a finding still waiting for more recorded frames. Two cards are the same card when their
// ids are equal (sameCard); operator== compares every field.
struct Insight {
    QUuid id;
    InsightType type = InsightType::trend;
    QString title;
    QString body;        // empty for a locked placeholder
    QString metric;      // "--" for a locked placeholder
    QString metricLabel;
    QDateTime createdAt;
    QStringList sessionIds;
    bool isRead = false;
    bool isDismissed = false;
    bool isLocked = false;
    std::optional<QString> unlockHint; // locked cards only

    bool operator==(const Insight&) const = default;
    bool sameCard(const Insight& other) const { return id == other.id; }

    // The first seven keys are required (DecodeError otherwise, also for null or an unknown type);
    // the last five may be missing or null and take their defaults. Unknown keys are ignored.
    static Insight fromJson(const QJsonObject& object, DateEncoding dates = DateEncoding::iso8601);
    // Every key; "unlockHint" only when present.
    QJsonObject toJson(DateEncoding dates = DateEncoding::iso8601) const;
};

} // namespace vesk
