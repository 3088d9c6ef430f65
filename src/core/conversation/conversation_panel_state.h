#pragma once

#include "core/tools/work_context_item.h"
#include "core/tools/work_item_reference.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace vesk {

// The task panel beside one chat session: the listed items in order, which are selected, the agent
// chosen per item, the last completion's resolved items and the last recorded query intent.
// Selections and agent names are keyed by the panel key of a reference ("timeline:<id>", ...).
struct ConversationPanelState {
    QList<WorkItemReference> refs;
    std::optional<QList<WorkItemReference>> ordinalRefs;
    QSet<QString> selectedKeys;
    QList<WorkItemReference> lastHandledRefs;
    std::optional<WorkContextQueryIntent> lastQuery;
    QMap<QString, QString> agentNames;

    static QString key(const WorkItemReference& reference);

    // The listed items whose key is selected, in list order.
    QList<WorkItemReference> selectedRefs() const;
    // Lists `recommended` then `ownDrafts` without repeats; items that stay keep their selection,
    // new items start selected, items that left lose their selection and agent name.
    void replaceRecommendations(const QList<WorkItemReference>& recommended, const QList<WorkItemReference>& ownDrafts);
    // Removes the handled items with their selection and agent name; a non-empty `resolved`
    // becomes lastHandledRefs.
    void settle(const QList<WorkItemReference>& handled, const QList<WorkItemReference>& resolved);
    // Keeps only the listed items in `validRefs`, and only their selections.
    void prune(const QSet<WorkItemReference>& validRefs);

    // "refs", "selectedKeys", "lastHandledRefs" and "agentNames" always written and required;
    // "ordinalRefs" and "lastQuery" only when present. The selection is written sorted, so equal
    // panels always give the same text.
    QJsonObject toJson() const;
    static ConversationPanelState fromJson(const QJsonObject& object);
};

} // namespace vesk
