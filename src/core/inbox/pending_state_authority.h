#pragma once

#include "core/identity/task_merge_ledger.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vesk {

// The one place that decides whether a suggestion still counts as pending: placed in the plan,
// decided by the user, or its own recorded status, every identifier compared after mapping it to
// its canonical (primary) identifier through the merge ledger. Pure apart from the ledger lookups.
class PendingStateAuthority {
public:
    PendingStateAuthority() = delete;

    enum class State { pending, adopted, skipped };
    enum class DecisionKind { accepted, skipped, completed, draftOnly };

    struct Decision {
        QString actionID; // as recorded; may be an absorbed identifier
        DecisionKind kind = DecisionKind::accepted;
        QDateTime at;
        bool operator==(const Decision&) const = default;
    };

    // The facts of one query, built once and then only read.
    struct Facts {
        QSet<QString> placedCanonicalIDs;
        QHash<QString, DecisionKind> latestDecision; // never draftOnly
        std::function<QString(const QString&)> canonical;

        // Placed = scheduled ∪ archived, mapped through `primaryID`; per canonical id the decision
        // with the latest time (a later one in the list on a tie), draftOnly never counted.
        Facts(const QSet<QString>& scheduledIDs, const QSet<QString>& archivedIDs, const QList<Decision>& decisions,
              std::function<QString(const QString&)> primaryID);
        // The same with the ledger's primaryID(); the facts keep the ledger alive. The placed and
        // decided ids are mapped through one resolver(), not one lock each; `canonical` asks the
        // ledger as it stands at each call.
        Facts(const QSet<QString>& scheduledIDs, const QSet<QString>& archivedIDs, const QList<Decision>& decisions,
              std::shared_ptr<const TaskMergeLedger> ledger);
    };

    // Placed gives adopted; else the latest decision (accepted and completed adopt, skipped skips);
    // else the recorded state; pending when there is none.
    static State state(const QString& id, std::optional<State> recorded, const Facts& facts);
    // The first pair of an id decides; keyed by the pair's own id.
    static QHash<QString, State> states(const QList<std::pair<QString, std::optional<State>>>& items, const Facts& facts);
    // In input order, every id neither placed nor decided (draftOnly does not count); recorded
    // states are not consulted.
    static QStringList pendingIDs(const QStringList& ids, const Facts& facts);

    // The newest element of each id that is neither placed nor decided, in input order.
    template <class T, class Id>
    static QList<T> rebuildPending(const QList<T>& newestFirst, Id id, const Facts& facts)
    {
        QSet<QString> seen;
        QList<T> out;
        for (const T& element : newestFirst) {
            const QString key = id(element);
            if (seen.contains(key))
                continue;
            seen.insert(key);
            if (isHandled(facts.canonical(key), facts))
                continue;
            out.append(element);
        }
        return out;
    }

    // `own` element by element: one with a counterpart in `inbox` (the first of its id) becomes
    // update(own element, inbox element); the rest stay; inbox-only elements are not added.
    template <class T, class Id, class Update>
    static QList<T> writeBack(const QList<T>& own, Id id, const QList<T>& inbox, Update update)
    {
        QHash<QString, qsizetype> index;
        for (qsizetype i = 0; i < inbox.size(); ++i) {
            const QString key = id(inbox[i]);
            if (!index.contains(key))
                index.insert(key, i);
        }
        QList<T> out;
        out.reserve(own.size());
        for (const T& element : own) {
            const auto it = index.constFind(id(element));
            out.append(it == index.constEnd() ? element : update(element, inbox[*it]));
        }
        return out;
    }

private:
    // Placed, or a latest decision of accepted, skipped or completed.
    static bool isHandled(const QString& canonicalID, const Facts& facts);
};

QString toRaw(PendingStateAuthority::State state);
// Exactly "pending", "adopted" or "skipped".
std::optional<PendingStateAuthority::State> pendingStateFromRaw(const QString& raw);
// A suggestion's own status text: "done" adopts, "skipped" skips, anything else records nothing.
std::optional<PendingStateAuthority::State> pendingStateFromRecordedStatus(const QString& status);
// "pending", "done" or "skipped".
QString recordedStatus(PendingStateAuthority::State state);

} // namespace vesk
