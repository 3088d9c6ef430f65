#include "core/agentdb/panel_state_reader.h"

#include "core/base/json_tree.h"

namespace vesk::panelreader {

namespace {

using jsontree::Value;

WorkItemReference reference(const Value& element)
{
    const Value object = jsontree::asObject(element, "work item reference");
    const std::optional<WorkItemReference::Source> source =
        WorkItemReference::sourceFromRaw(jsontree::requiredString(object, "source"));
    if (!source)
        throw DecodeError("unknown work item source");
    return WorkItemReference{*source, jsontree::requiredString(object, "id")};
}

QList<WorkItemReference> references(const Value& array)
{
    QList<WorkItemReference> list;
    list.reserve(array.size());
    array.forEachElement([&](const Value& element) { list.append(reference(element)); });
    return list;
}

ConversationPanelState panel(const Value& object)
{
    ConversationPanelState panel;
    panel.refs = references(jsontree::requiredArray(object, "refs"));
    if (const auto ordinal = jsontree::optionalArray(object, "ordinalRefs"))
        panel.ordinalRefs = references(*ordinal);
    jsontree::requiredArray(object, "selectedKeys").forEachElement([&](const Value& key) {
        if (!key.isString())
            throw DecodeError("expected a string in \"selectedKeys\"");
        panel.selectedKeys.insert(key.string());
    });
    panel.lastHandledRefs = references(jsontree::requiredArray(object, "lastHandledRefs"));
    if (const auto intent = jsontree::optionalString(object, "lastQuery")) {
        panel.lastQuery = workContextQueryIntentFromRaw(*intent);
        if (!panel.lastQuery)
            throw DecodeError("unknown query intent");
    }
    // A key written twice keeps its last value, as in Qt's object.
    jsontree::requiredObject(object, "agentNames").forEachMember([&](const QString& key, const Value& name) {
        if (!name.isString())
            throw DecodeError("expected a string in \"agentNames\"");
        panel.agentNames.insert(key, name.string());
    });
    return panel;
}

} // namespace

std::optional<ConversationPanelState> decode(QByteArrayView body)
{
    // Qt's reader refuses text that is not UTF-8; the tree would read it with replacement marks.
    if (!body.isValidUtf8())
        return std::nullopt;
    // The tree reads over the bytes it is given, which must outlive it.
    const QByteArray bytes = QByteArray::fromRawData(body.data(), body.size());
    try {
        const jsontree::Tree tree(bytes);
        if (!tree.root().isObject())
            return std::nullopt;
        return panel(tree.root());
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

} // namespace vesk::panelreader
