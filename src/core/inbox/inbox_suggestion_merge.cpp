#include "core/inbox/inbox_suggestion_merge.h"

#include "core/identity/action_text_rules.h"

#include <QSet>

namespace vesk {

QStringList InboxSuggestionMerge::rebuild(const QList<CarriedOver>& newestFirst, const TaskMergeLedger* ledger)
{
    QSet<QString> seenKeys;
    QStringList out;
    for (const auto& item : newestFirst) {
        if (!item.isPending)
            continue;
        if (ledger && !item.id.isEmpty() && ledger->primaryID(item.id) != item.id)
            continue;
        const QString key = ActionTextRules::dedupKey(item.title);
        if (seenKeys.contains(key))
            continue;
        seenKeys.insert(key);
        out.append(item.id);
    }
    return out;
}

} // namespace vesk
