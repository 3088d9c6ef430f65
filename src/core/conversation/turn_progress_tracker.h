#pragma once

#include "core/conversation/turn_budget_state.h"
#include "core/tools/conversation_tool_result.h"
#include "core/tools/work_item_reference.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace vesk {

// What one agent turn has seen of its tool results, so that the runner can tell when the turn gets
// nowhere, and when a status tool was last polled; saved with every checkpoint.
struct TurnProgressTracker {
    // How the runner classified one finished call.
    enum class Kind { normal, unknownTool, argumentError };

    // Why the turn must stop.
    struct Stop {
        struct NoProgress {
            qint64 repeats = 0;
            bool operator==(const NoProgress&) const = default;
        };
        struct UnknownTool {
            QString name;
            bool operator==(const UnknownTool&) const = default;
        };
        struct ArgumentErrors {
            QString tool;
            QString reason;
            bool operator==(const ArgumentErrors&) const = default;
        };
        std::variant<NoProgress, UnknownTool, ArgumentErrors> value;

        bool operator==(const Stop&) const = default;
        // The first line of the stop reply, in the running language; `available` are the names of
        // the tools offered.
        QString head(const TurnBudgetPolicy& policy, const QStringList& available) const;
        // Why the turn stopped, for its trace and checkpoint only: kept as written, in Chinese.
        QString explanation(const TurnBudgetPolicy& policy) const;
    };

    // "query_dispatch_status" and "read_execution_result": spaced by the poll interval, never
    // counted as lack of progress.
    static bool isPollingTool(const QString& name);

    QMap<QString, QString> lastFingerprint;         // request key -> fingerprint of the last result
    QMap<QString, QSet<WorkItemReference>> covered; // query scope -> references returned so far
    QMap<QString, QDateTime> lastPollAt;             // request key -> last poll of a status tool
    qint64 noProgressStreak = 0;
    qint64 unknownToolCount = 0;
    qint64 argumentErrorCount = 0;
    bool unknownThisRound = false;
    bool argumentErrorThisRound = false;

    bool operator==(const TurnProgressTracker&) const = default;

    // Records one finished call and answers whether the turn must stop. Unknown tools and rejected
    // arguments count at most once per round (the runner clears the round flags).
    std::optional<Stop> observe(const QString& name, const QString& requestKey, const ConversationToolResult& result,
                                Kind kind, const TurnBudgetPolicy& policy);
    // Status, failure reason, one line per item and the data object without "resultSetID" in
    // canonical form, joined by line feeds.
    static QString fingerprint(const ConversationToolResult& result);
    // Seconds still to wait before the key may be polled again; 0 when it never was.
    double pollWait(const QString& requestKey, const QDateTime& now, double interval) const;
    void notePoll(const QString& requestKey, const QDateTime& at) { lastPollAt.insert(requestKey, at); }

    // All eight keys required; dates as seconds since 2001.
    QJsonObject toJson() const;
    static TurnProgressTracker fromJson(const QJsonObject& object);
};

} // namespace vesk
