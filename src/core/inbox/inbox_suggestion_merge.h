#pragma once

#include "core/identity/task_merge_ledger.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace vesk {

// Which stored suggestions the inbox rebuilt at start-up carries over: those still pending, not
// absorbed into another suggestion, and only the newest of each title key. Pure apart from the
// ledger lookups (each under the ledger's lock).
class InboxSuggestionMerge {
public:
    InboxSuggestionMerge() = delete;

    struct CarriedOver {
        QString id;
        QString title;
        bool isPending = true;
        bool operator==(const CarriedOver&) const = default;
    };

    // In input order (newest first): pending items whose non-empty id the ledger does not map
    // elsewhere, the first of each title key (an empty key included).
    static QStringList rebuild(const QList<CarriedOver>& newestFirst, const TaskMergeLedger* ledger);
};

} // namespace vesk
