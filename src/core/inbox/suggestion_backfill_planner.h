#pragma once

#include "core/base/date_coding.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace vesk {

// Decides whether an automatic de-duplication backfill of the inbox is due: never while the inbox
// holds what it held at the last successful run, and retries spaced by what prompted them. Its
// remembered state lives in the inbox file. Pure; any thread.
struct SuggestionBackfillPlanner {
    struct Policy {
        double launchRetryInterval = 0;     // seconds between the last attempt and a launch run
        double afterMergeRetryInterval = 0; // seconds between the last attempt and an after-merge run
        bool operator==(const Policy&) const = default;
    };

    enum class Trigger { launch, afterMerge, manual };

    struct State {
        std::optional<QString> succeededFingerprint;
        std::optional<QDateTime> lastAttemptAt;
        bool operator==(const State&) const = default;

        // Both keys optional; a present key of the wrong type fails with DecodeError.
        static State fromJson(const QJsonObject& object, DateEncoding encoding);
        QJsonObject toJson(DateEncoding encoding) const;
    };

    Policy policy;

    // The salts, then the sorted "id U+0001 title key" lines joined by U+0002, all joined by U+0003.
    // Not hashed: it is compared as text. The order of `items` (id, title) does not matter.
    static QString fingerprint(const QStringList& salts, const QList<std::pair<QString, QString>>& items);

    // manual always; never while the fingerprint matches the last success; otherwise when no
    // attempt is known, the last one lies in the future, or the trigger's interval has passed.
    bool shouldRun(Trigger trigger, const QString& fingerprint, const State& state, const QDateTime& now) const;
    // When an automatic run that shouldRun refuses only because the trigger's interval since the
    // last attempt has not passed becomes due: the last attempt plus that interval. Nothing when it
    // would run now, when the inbox still holds what the last success saw, and for manual runs.
    std::optional<QDateTime> retryAt(Trigger trigger, const QString& fingerprint, const State& state,
                                     const QDateTime& now) const;
    // The attempt time always moves to `now`; the fingerprint only after a success.
    State recorded(const State& state, const QString& fingerprint, bool succeeded, const QDateTime& now) const;
};

} // namespace vesk
