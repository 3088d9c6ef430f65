#include "core/relationships/relationship_undo_handler.h"

#include "core/config/l10n.h"
#include "core/relationships/relationship_delta.h"

#include <algorithm>
#include <mutex>

namespace vesk {

namespace {

using RelUndoFields = QMap<QString, ConversationJSON>;

// The first record of the list with the id, or null.
template <class Record>
Record* relUndoFind(QList<Record>& records, const QString& id)
{
    for (Record& record : records) {
        if (record.id == id)
            return &record;
    }
    return nullptr;
}

template <class Record>
OperationState relUndoState(const QList<Record>& records, const QString& id, const QSet<QString>& fields)
{
    for (const Record& record : records) {
        if (record.id != id)
            continue;
        RelUndoFields map = record.operationFields();
        map.removeIf([&fields](const auto& item) { return !fields.contains(item.key()); });
        return OperationState{true, map};
    }
    return OperationState::absent();
}

// The string elements of an array, in order; nothing for any other value or a missing key.
std::optional<QStringList> relUndoStrings(const RelUndoFields& map, const QString& key)
{
    if (!map.contains(key))
        return std::nullopt;
    const std::optional<ConversationJSON::Array> array = map.value(key).arrayValue();
    if (!array)
        return std::nullopt;
    QStringList texts;
    for (const ConversationJSON& element : *array) {
        if (const std::optional<QString> text = element.stringValue())
            texts.append(*text);
    }
    return texts;
}

std::optional<QString> relUndoString(const RelUndoFields& map, const QString& key)
{
    return map.contains(key) ? map.value(key).stringValue() : std::nullopt;
}

// A present key sets the field to its string, and clears it for any other value.
void relUndoOptional(const RelUndoFields& map, const QString& key, std::optional<QString>& field)
{
    if (map.contains(key))
        field = map.value(key).stringValue();
}

void relUndoApply(PersonRecord& person, const RelUndoFields& map)
{
    if (const auto name = relUndoString(map, QStringLiteral("name")))
        person.name = *name;
    if (const auto aliases = relUndoStrings(map, QStringLiteral("aliases")))
        person.aliases = *aliases;
    relUndoOptional(map, QStringLiteral("organizationRole"), person.organizationRole);
}

void relUndoApply(ProjectRecord& project, const RelUndoFields& map)
{
    if (const auto name = relUndoString(map, QStringLiteral("name")))
        project.name = *name;
    if (const auto aliases = relUndoStrings(map, QStringLiteral("aliases")))
        project.aliases = *aliases;
    if (const auto kind = relUndoString(map, QStringLiteral("kind")))
        project.kind = *kind;
    relUndoOptional(map, QStringLiteral("ownerName"), project.ownerName);
    if (const auto raw = relUndoString(map, QStringLiteral("visibility"))) {
        if (const auto visibility = informationVisibilityFromRaw(*raw))
            project.visibility = *visibility;
    }
}

void relUndoApply(PersonProjectRelationship& link, const RelUndoFields& map)
{
    if (const auto relation = relUndoString(map, QStringLiteral("relation")))
        link.relation = *relation;
    relUndoOptional(map, QStringLiteral("evidence"), link.evidence);
    if (const auto raw = relUndoString(map, QStringLiteral("relationStatus"))) {
        if (const auto status = relationshipStatusFromRaw(*raw))
            link.status = *status;
    }
    if (const auto actions = relUndoStrings(map, QStringLiteral("allowedActions"))) {
        link.allowedActions.clear();
        for (const QString& raw : *actions) {
            if (const auto action = relationshipActionFromRaw(raw))
                link.allowedActions.insert(*action);
        }
    }
}

template <class Record>
void relUndoRestoreFields(QList<Record>& records, const QString& id, const RelUndoFields& map, const QDateTime& now,
                          const QString& goneReason)
{
    Record* record = relUndoFind(records, id);
    if (!record)
        throw RelationshipUpdateAbort(goneReason);
    relUndoApply(*record, map);
    record->updatedAt = now;
}

// Removing a person or project that live links still name would leave those links dangling.
void relUndoRefuseLiveLinks(const RelationshipMemorySnapshot& graph, const QString& id, bool person,
                            const QString& reason)
{
    for (const PersonProjectRelationship& link : graph.relationships) {
        if ((person ? link.personID : link.projectID) == id && link.status != RelationshipStatus::invalidated)
            throw RelationshipUpdateAbort(reason);
    }
}

} // namespace

RelationshipUndoHandler::RelationshipUndoHandler(std::shared_ptr<RelationshipMemoryStore> store,
                                                 std::function<QDateTime()> now)
    : store_(std::move(store))
    , now_(std::move(now))
{
}

void RelationshipUndoHandler::registerIn(OperationUndoRegistry& registry,
                                         const std::shared_ptr<RelationshipMemoryStore>& store,
                                         const std::function<QDateTime()>& now,
                                         std::function<std::shared_ptr<const MemoryContentScreening>()> screening)
{
    for (const QString& kind : RelationshipObjectKind::all) {
        registry.registerHandler(kind, std::make_shared<RelationshipUndoHandler>(store, now));
        if (!screening)
            continue;
        // Judged as the relationship tools judge what they write: every text of the record.
        registry.installTextMask(kind, [screening](const OperationObjectRef&, const OperationState& state) {
            const std::shared_ptr<const MemoryContentScreening> screener = screening();
            if (!screener || !state.exists)
                return false;
            const auto rejects = [&screener](const ConversationJSON& value) {
                const std::optional<QString> text = value.stringValue();
                return text && !text->isEmpty()
                    && !screener->screen(*text, MemoryBlock::notes, MemorySource::inferred).isAllowed();
            };
            for (const ConversationJSON& value : state.fields) {
                if (rejects(value))
                    return true;
                if (const std::optional<ConversationJSON::Array> items = value.arrayValue()) {
                    if (std::any_of(items->begin(), items->end(), rejects))
                        return true;
                }
            }
            return false;
        });
    }
}

OperationState RelationshipUndoHandler::currentState(const OperationObjectRef& object, const QSet<QString>& fields)
{
    RelationshipMemorySnapshot graph;
    {
        std::lock_guard guard(store_->lock());
        graph = store_->current();
    }
    if (object.kind == RelationshipObjectKind::person)
        return relUndoState(graph.people, object.id, fields);
    if (object.kind == RelationshipObjectKind::project)
        return relUndoState(graph.projects, object.id, fields);
    if (object.kind == RelationshipObjectKind::link)
        return relUndoState(graph.relationships, object.id, fields);
    return OperationState::absent();
}

OperationRestoreOutcome RelationshipUndoHandler::restore(const OperationObjectRef& object, const OperationState& state)
{
    const QDateTime now = now_();
    const QString& id = object.id;
    const auto change = [&](RelationshipMemorySnapshot& graph) {
        const bool isPerson = object.kind == RelationshipObjectKind::person;
        const bool isProject = object.kind == RelationshipObjectKind::project;
        const bool isLink = object.kind == RelationshipObjectKind::link;
        if (!isPerson && !isProject && !isLink)
            throw RelationshipUpdateAbort(L10n::format(QStringLiteral("不认识的关系库对象（%@）"), object.kind));
        if (!state.exists) {
            if (isPerson) {
                relUndoRefuseLiveLinks(graph, id, true,
                                       L10n::string(QStringLiteral("还有关系记录指向这个人物，请先撤销或处理那些关系")));
                graph.people.removeIf([&](const PersonRecord& person) { return person.id == id; });
            } else if (isProject) {
                relUndoRefuseLiveLinks(graph, id, false,
                                       L10n::string(QStringLiteral("还有关系记录指向这个项目，请先撤销或处理那些关系")));
                graph.projects.removeIf([&](const ProjectRecord& project) { return project.id == id; });
            } else {
                graph.relationships.removeIf([&](const PersonProjectRelationship& link) { return link.id == id; });
            }
            return;
        }
        if (isPerson)
            relUndoRestoreFields(graph.people, id, state.fields, now, L10n::string(QStringLiteral("这个人物已经不在关系库里，无法恢复")));
        else if (isProject)
            relUndoRestoreFields(graph.projects, id, state.fields, now, L10n::string(QStringLiteral("这个项目已经不在关系库里，无法恢复")));
        else
            relUndoRestoreFields(graph.relationships, id, state.fields, now, L10n::string(QStringLiteral("这条关系已经不在关系库里，无法恢复")));
    };
    try {
        std::lock_guard guard(store_->lock());
        store_->transact(change);
        return OperationRestoreOutcome::restored();
    } catch (const RelationshipUpdateAbort& abort) {
        return OperationRestoreOutcome::failed(abort.reason());
    } catch (const std::exception&) {
        // transact has logged the failure and rolled it back.
        return OperationRestoreOutcome::failed(L10n::string(QStringLiteral("关系库写入失败，没有恢复")));
    }
}

} // namespace vesk
