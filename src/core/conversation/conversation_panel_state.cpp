#include "core/conversation/conversation_panel_state.h"

#include "core/base/json_strict.h"

namespace vesk {

using namespace json::strict;

namespace {

QJsonArray refArray(const QList<WorkItemReference>& refs)
{
    return arrayOf(refs, [](const WorkItemReference& r) { return r.toJson(); });
}

QSet<QString> keysOf(const QList<WorkItemReference>& refs)
{
    QSet<QString> keys;
    for (const auto& ref : refs)
        keys.insert(ConversationPanelState::key(ref));
    return keys;
}

} // namespace

QString ConversationPanelState::key(const WorkItemReference& reference)
{
    return WorkItemReference::toRaw(reference.source) + u':' + reference.id;
}

QList<WorkItemReference> ConversationPanelState::selectedRefs() const
{
    QList<WorkItemReference> selected;
    for (const auto& ref : refs) {
        if (selectedKeys.contains(key(ref)))
            selected.append(ref);
    }
    return selected;
}

void ConversationPanelState::replaceRecommendations(const QList<WorkItemReference>& recommended,
                                                    const QList<WorkItemReference>& ownDrafts)
{
    const QSet<QString> oldKeys = keysOf(refs);
    QList<WorkItemReference> listed;
    for (const auto* list : {&recommended, &ownDrafts}) {
        for (const auto& ref : *list) {
            if (!listed.contains(ref))
                listed.append(ref);
        }
    }
    refs = listed;
    ordinalRefs = listed;
    const QSet<QString> newKeys = keysOf(refs);
    QSet<QString> selection;
    for (const QString& key : newKeys) {
        if (selectedKeys.contains(key) || !oldKeys.contains(key))
            selection.insert(key);
    }
    selectedKeys = selection;
    for (auto it = agentNames.begin(); it != agentNames.end();) {
        if (newKeys.contains(it.key()))
            ++it;
        else
            it = agentNames.erase(it);
    }
}

void ConversationPanelState::settle(const QList<WorkItemReference>& handled, const QList<WorkItemReference>& resolved)
{
    const QSet<QString> handledKeys = keysOf(handled);
    refs.removeIf([&](const WorkItemReference& ref) { return handledKeys.contains(key(ref)); });
    for (const QString& key : handledKeys) {
        selectedKeys.remove(key);
        agentNames.remove(key);
    }
    if (!resolved.isEmpty())
        lastHandledRefs = resolved;
}

void ConversationPanelState::prune(const QSet<WorkItemReference>& validRefs)
{
    refs.removeIf([&](const WorkItemReference& ref) { return !validRefs.contains(ref); });
    selectedKeys = selectedKeys.intersect(keysOf(refs));
}

QJsonObject ConversationPanelState::toJson() const
{
    QStringList selection(selectedKeys.cbegin(), selectedKeys.cend());
    selection.sort();
    QJsonObject names;
    for (auto it = agentNames.constBegin(); it != agentNames.constEnd(); ++it)
        names.insert(it.key(), it.value());
    QJsonObject object{{QStringLiteral("refs"), refArray(refs)},
                       {QStringLiteral("selectedKeys"), stringArray(selection)},
                       {QStringLiteral("lastHandledRefs"), refArray(lastHandledRefs)},
                       {QStringLiteral("agentNames"), names}};
    if (ordinalRefs)
        object.insert(QStringLiteral("ordinalRefs"), refArray(*ordinalRefs));
    if (lastQuery)
        object.insert(QStringLiteral("lastQuery"), toRaw(*lastQuery));
    return object;
}

ConversationPanelState ConversationPanelState::fromJson(const QJsonObject& object)
{
    ConversationPanelState panel;
    panel.refs = listOf<WorkItemReference>(requiredArray(object, "refs"), WorkItemReference::fromJsonValue);
    if (const auto ordinal = optionalArray(object, "ordinalRefs"))
        panel.ordinalRefs = listOf<WorkItemReference>(*ordinal, WorkItemReference::fromJsonValue);
    for (const QString& key : requiredStringList(object, "selectedKeys"))
        panel.selectedKeys.insert(key);
    panel.lastHandledRefs = listOf<WorkItemReference>(requiredArray(object, "lastHandledRefs"),
                                                      WorkItemReference::fromJsonValue);
    if (const auto intent = optionalString(object, "lastQuery")) {
        panel.lastQuery = workContextQueryIntentFromRaw(*intent);
        if (!panel.lastQuery)
            throw DecodeError("unknown query intent");
    }
    panel.agentNames = requiredStringMap(object, "agentNames");
    return panel;
}

} // namespace vesk
