// update_relationships: parsing, screening and applying a batch of the model's changes.

#include "core/base/text_units.h"
#include "core/base/uuid.h"
#include "core/config/l10n.h"
#include "core/relationships/relationship_delta.h"
#include "core/relationships/relationship_tool_host.h"

#include <mutex>
#include <utility>

namespace vesk {

namespace {

using text::u;
using J = ConversationJSON;
using Operation = RelationshipToolHost::Operation;

constexpr qsizetype relUpdateAliasLimit = 60;

// The key's string value trimmed, when it is a string that is not blank.
std::optional<QString> relUpdateText(const J::Object& object, const QString& key)
{
    const std::optional<QString> value = object.value(key).stringValue();
    if (!value)
        return std::nullopt;
    const QString trimmed = text::trimmed(*value);
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// The refusal for a text over its limit, in user-perceived characters. A refusal is shown in the
// chat's receipt as well as given to the model: it is written in the running language.
std::optional<QString> relUpdateTooLong(const QString& label, const std::optional<QString>& value, qsizetype limit,
                                        const QString& what)
{
    if (value && text::graphemeCount(*value) > limit)
        return L10n::format(QStringLiteral("%@的%@超过 %lld 个字"), label, what, qint64(limit));
    return std::nullopt;
}

Operation relUpdateParseOne(const J::Object& fields, const QString& label)
{
    const auto require = [](const std::optional<QString>& refusal) {
        if (refusal)
            throw RelationshipUpdateAbort(*refusal);
    };
    const std::optional<QString> action = relUpdateText(fields, QStringLiteral("action"));
    if (!action)
        throw RelationshipUpdateAbort(L10n::format(QStringLiteral("%@缺少 action"), label));
    QStringList aliases;
    if (const std::optional<J::Array> listed = fields.value(QStringLiteral("aliases")).arrayValue()) {
        for (const J& element : *listed) {
            if (const std::optional<QString> alias = element.stringValue()) {
                const QString trimmed = text::trimmed(*alias);
                if (!trimmed.isEmpty())
                    aliases.append(trimmed);
            }
        }
    }
    if (aliases.size() > RelationshipToolHost::maxAliases)
        throw RelationshipUpdateAbort(
            L10n::format(QStringLiteral("%@的别名最多 %lld 个"), label, qint64(RelationshipToolHost::maxAliases)));
    for (const QString& alias : aliases) {
        if (text::graphemeCount(alias) > relUpdateAliasLimit)
            throw RelationshipUpdateAbort(L10n::format(QStringLiteral("%@的别名「%@…」超过 %lld 个字"), label,
                                                       text::graphemePrefix(alias, 12), qint64(relUpdateAliasLimit)));
    }
    const QString word = action->toLower();
    const auto field = [&fields](const char* key) { return relUpdateText(fields, QString::fromLatin1(key)); };
    if (word == QLatin1String("upsert_person")) {
        const std::optional<QString> name = field("name");
        if (!name)
            throw RelationshipUpdateAbort(L10n::format(QStringLiteral("%@（upsert_person）缺少 name"), label));
        const std::optional<QString> role = field("role");
        require(relUpdateTooLong(label, name, 60, P(u("名字"), QStringLiteral("name"))));
        require(relUpdateTooLong(label, role, 80, P(u("职务"), QStringLiteral("role"))));
        return RelationshipToolHost::UpsertPerson{*name, aliases, role};
    }
    if (word == QLatin1String("upsert_project")) {
        const std::optional<QString> name = field("name");
        if (!name)
            throw RelationshipUpdateAbort(L10n::format(QStringLiteral("%@（upsert_project）缺少 name"), label));
        const std::optional<QString> kind = field("kind");
        const std::optional<QString> owner = field("owner");
        require(relUpdateTooLong(label, name, 60, P(u("名字"), QStringLiteral("name"))));
        require(relUpdateTooLong(label, kind, 40, P(u("类型"), QStringLiteral("kind"))));
        require(relUpdateTooLong(label, owner, 60, P(u("负责人"), QStringLiteral("owner"))));
        return RelationshipToolHost::UpsertProject{*name, aliases, kind, owner};
    }
    if (word == QLatin1String("link")) {
        const std::optional<QString> person = field("person");
        const std::optional<QString> project = field("project");
        if (!person || !project)
            throw RelationshipUpdateAbort(L10n::format(QStringLiteral("%@（link）需要 person 和 project"), label));
        const std::optional<QString> relation = field("relation");
        if (!relation)
            throw RelationshipUpdateAbort(
                L10n::format(QStringLiteral("%@（link）需要 relation：用一句话说明他们是什么关系"), label));
        const std::optional<QString> evidence = field("evidence");
        require(relUpdateTooLong(label, relation, 80, P(u("关系描述"), QStringLiteral("relation"))));
        require(relUpdateTooLong(label, evidence, 300, P(u("依据"), QStringLiteral("evidence"))));
        RelationshipFactSource source = RelationshipFactSource::modelInference;
        if (const std::optional<QString> sourceText = field("source")) {
            const QString lowered = sourceText->toLower();
            if (lowered == QLatin1String("conversation"))
                source = RelationshipFactSource::singleObservation;
            else if (lowered != QLatin1String("inferred"))
                throw RelationshipUpdateAbort(L10n::format(QStringLiteral("%@的 source 只能是 conversation 或 inferred"), label));
        }
        return RelationshipToolHost::Link{*person, *project, *relation, evidence, source};
    }
    if (word == QLatin1String("unlink")) {
        const std::optional<QString> person = field("person");
        const std::optional<QString> project = field("project");
        if (!person || !project)
            throw RelationshipUpdateAbort(L10n::format(QStringLiteral("%@（unlink）需要 person 和 project"), label));
        return RelationshipToolHost::Unlink{*person, *project};
    }
    throw RelationshipUpdateAbort(
        L10n::format(QStringLiteral("%@的 action 只能是 upsert_person / upsert_project / link / unlink"), label));
}

// Whether the record's name or one of its aliases equals the text after normalisation.
template <class Record>
bool relUpdateMatches(const Record& record, const QString& normalizedText)
{
    if (normalizedNameEquals(record.name, normalizedText))
        return true;
    return std::any_of(record.aliases.cbegin(), record.aliases.cend(),
                       [&](const QString& alias) { return normalizedNameEquals(alias, normalizedText); });
}

// Read through const access, so looking up never copies a shared list.
template <class Record>
const Record* relUpdateFirstMatching(const QList<Record>& records, const QString& text)
{
    const QString normalized = RelationshipToolHost::normalize(text);
    for (const Record& record : records) {
        if (relUpdateMatches(record, normalized))
            return &record;
    }
    return nullptr;
}

// `aliases` with each of `adding` appended unless it equals the name or an alias already kept.
QStringList relUpdateMerged(QStringList aliases, const QString& name, const QStringList& adding)
{
    const QString normalizedName = RelationshipToolHost::normalize(name);
    for (const QString& alias : adding) {
        const QString normalized = RelationshipToolHost::normalize(alias);
        if (normalized == normalizedName)
            continue;
        const bool kept = std::any_of(aliases.cbegin(), aliases.cend(),
                                      [&](const QString& existing) { return normalizedNameEquals(existing, normalized); });
        if (!kept)
            aliases.append(alias);
    }
    return aliases;
}

// The target of an upsert (first record matching the name), after checking that no alias already
// names another record.
template <class Record>
const Record* relUpdateTarget(const QList<Record>& records, const QString& name, const QStringList& aliases,
                              const QString& noun)
{
    const Record* target = relUpdateFirstMatching(records, name);
    for (const QString& alias : aliases) {
        const Record* owner = relUpdateFirstMatching(records, alias);
        if (owner && (!target || owner->id != target->id))
            throw RelationshipUpdateAbort(
                L10n::format(QStringLiteral("别名「%@」已经是%@「%@」的名字或别名"), alias, noun, owner->name));
    }
    return target;
}

// The aliases an upsert adds to an existing record: its own, then its name when that is not the
// record's name.
QStringList relUpdateAdding(const QStringList& aliases, const QString& name, const QString& storedName)
{
    QStringList adding = aliases;
    if (RelationshipToolHost::normalize(name) != RelationshipToolHost::normalize(storedName))
        adding.append(name);
    return adding;
}

std::pair<const PersonRecord*, const ProjectRecord*> relUpdateResolve(const RelationshipMemorySnapshot& graph,
                                                                      const QString& personText,
                                                                      const QString& projectText)
{
    const PersonRecord* person = relUpdateFirstMatching(graph.people, personText);
    if (!person)
        throw RelationshipUpdateAbort(
            L10n::format(QStringLiteral("关系库里没有人物「%@」，请先 upsert_person（可放在同一批里）"), personText));
    const ProjectRecord* project = relUpdateFirstMatching(graph.projects, projectText);
    if (!project)
        throw RelationshipUpdateAbort(
            L10n::format(QStringLiteral("关系库里没有项目「%@」，请先 upsert_project（可放在同一批里）"), projectText));
    return {person, project};
}

QString relUpdatePair(const PersonRecord& person, const ProjectRecord& project)
{
    return L10n::format(QStringLiteral("「%@」与「%@」"), person.name, project.name);
}

ConversationToolResult relUpdateRejected(const ConversationToolCall& call, const QString& reason)
{
    ConversationToolItemResult item;
    item.status = ConversationToolItemResult::Status::failed;
    item.code = ConversationRelationshipCode::rejected;
    item.reason = reason;
    ConversationToolResult result;
    result.callID = call.callID;
    result.status = ConversationToolStatus::failed;
    result.items = {item};
    result.failureReason = reason;
    result.data = J::object({{QStringLiteral("result"), J("rejected")},
                             {QStringLiteral("reason"), J(reason)},
                             {QStringLiteral("note"), J(u("整批都没有写入。请按原因修正后重试，或如实告诉用户。"))}});
    return result;
}

J relUpdateStrings(const QStringList& texts)
{
    J::Array array;
    for (const QString& text : texts)
        array.append(J(text));
    return J(array);
}

} // namespace

std::variant<QList<Operation>, RelationshipUpdateAbort> RelationshipToolHost::parse(const ConversationJSON& arguments)
{
    const QString missing = L10n::string(QStringLiteral("缺少 action（upsert_person / upsert_project / link / unlink）或 operations"));
    const std::optional<J::Object> object = arguments.objectValue();
    if (!object)
        return RelationshipUpdateAbort(L10n::string(QStringLiteral("参数必须是对象")));
    if (object->isEmpty())
        return RelationshipUpdateAbort(missing);
    QList<J::Object> objects;
    const std::optional<J::Array> listed = object->value(QStringLiteral("operations")).arrayValue();
    if (listed && !listed->isEmpty()) {
        for (const J& element : *listed) {
            const std::optional<J::Object> operation = element.objectValue();
            if (!operation)
                return RelationshipUpdateAbort(L10n::string(QStringLiteral("operations 里的每一项都必须是对象")));
            objects.append(*operation);
        }
        if (objects.size() > maxOperations)
            return RelationshipUpdateAbort(L10n::format(QStringLiteral("一次最多 %lld 个动作，请分批"), qint64(maxOperations)));
    } else if (object->contains(QStringLiteral("action"))) {
        objects.append(*object);
    } else {
        return RelationshipUpdateAbort(missing);
    }
    QList<Operation> operations;
    try {
        for (qsizetype i = 0; i < objects.size(); ++i) {
            const QString label = objects.size() == 1 ? L10n::string(QStringLiteral("动作"))
                                                      : L10n::format(QStringLiteral("第 %lld 个动作"), qint64(i + 1));
            operations.append(relUpdateParseOne(objects[i], label));
        }
    } catch (const RelationshipUpdateAbort& abort) {
        return abort;
    }
    return operations;
}

std::optional<QString> RelationshipToolHost::screen(const QList<Operation>& operations) const
{
    const std::shared_ptr<const MemoryContentScreening> screening = screening_ ? screening_() : nullptr;
    if (!screening)
        return std::nullopt;
    for (const Operation& operation : operations) {
        QStringList texts;
        MemorySource source = MemorySource::inferred;
        if (const auto* person = std::get_if<UpsertPerson>(&operation)) {
            texts = QStringList{person->name} + person->aliases + QStringList{person->role.value_or(QString())};
        } else if (const auto* project = std::get_if<UpsertProject>(&operation)) {
            texts = QStringList{project->name} + project->aliases
                + QStringList{project->kind.value_or(QString()), project->owner.value_or(QString())};
        } else if (const auto* link = std::get_if<Link>(&operation)) {
            texts = {link->person, link->project, link->relation, link->evidence.value_or(QString())};
            if (link->source == RelationshipFactSource::singleObservation)
                source = MemorySource::conversation;
        }
        if (forcedSource_)
            source = *forcedSource_;
        for (const QString& text : texts) {
            if (text.isEmpty())
                continue;
            const MemoryScreeningVerdict verdict = screening->screen(text, MemoryBlock::notes, source);
            if (verdict.rejection)
                return verdict.rejection;
        }
    }
    return std::nullopt;
}

void RelationshipToolHost::apply(const Operation& operation, RelationshipMemorySnapshot& graph, const QDateTime& now,
                                 QStringList& notices)
{
    if (const auto* upsert = std::get_if<UpsertPerson>(&operation)) {
        const PersonRecord* target = relUpdateTarget(std::as_const(graph.people), upsert->name, upsert->aliases,
                                                     P(u("人物"), QStringLiteral("person")));
        if (!target) {
            graph.people.append(PersonRecord{newUUIDString(), upsert->name,
                                             relUpdateMerged({}, upsert->name, upsert->aliases), upsert->role, now, now});
            return;
        }
        PersonRecord copy = *target;
        copy.aliases = relUpdateMerged(target->aliases, target->name,
                                       relUpdateAdding(upsert->aliases, upsert->name, target->name));
        if (upsert->role)
            copy.organizationRole = upsert->role;
        if (copy == *target) {
            notices.append(L10n::format(QStringLiteral("人物「%@」已在关系库里，没有变化"), target->name));
            return;
        }
        copy.updatedAt = now;
        graph.people[target - std::as_const(graph.people).constData()] = copy;
        return;
    }
    if (const auto* upsert = std::get_if<UpsertProject>(&operation)) {
        const ProjectRecord* target =
            relUpdateTarget(std::as_const(graph.projects), upsert->name, upsert->aliases,
                            P(u("项目"), QStringLiteral("project")));
        if (!target) {
            graph.projects.append(ProjectRecord{newUUIDString(), upsert->name,
                                                relUpdateMerged({}, upsert->name, upsert->aliases),
                                                upsert->kind.value_or(QStringLiteral("other")),
                                                InformationVisibility::privateOnly, upsert->owner, now, now});
            return;
        }
        ProjectRecord copy = *target;
        copy.aliases = relUpdateMerged(target->aliases, target->name,
                                       relUpdateAdding(upsert->aliases, upsert->name, target->name));
        if (upsert->kind)
            copy.kind = *upsert->kind;
        if (upsert->owner)
            copy.ownerName = upsert->owner;
        if (copy == *target) {
            notices.append(L10n::format(QStringLiteral("项目「%@」已在关系库里，没有变化"), target->name));
            return;
        }
        copy.updatedAt = now;
        graph.projects[target - std::as_const(graph.projects).constData()] = copy;
        return;
    }
    if (const auto* link = std::get_if<Link>(&operation)) {
        const auto [person, project] = relUpdateResolve(std::as_const(graph), link->person, link->project);
        const QString pair = relUpdatePair(*person, *project);
        const QString personID = person->id;
        const QString projectID = project->id;
        // Positions, read through a const view: only a relation that changes detaches the list.
        const QList<PersonProjectRelationship>& relations = std::as_const(graph.relationships);
        QList<qsizetype> between;
        for (qsizetype i = 0; i < relations.size(); ++i) {
            if (relations.at(i).personID == personID && relations.at(i).projectID == projectID)
                between.append(i);
        }
        const auto first = [&](RelationshipStatus status) -> std::optional<qsizetype> {
            for (const qsizetype i : between) {
                if (relations.at(i).status == status)
                    return i;
            }
            return std::nullopt;
        };
        for (const qsizetype i : between) {
            const PersonProjectRelationship* relation = &relations.at(i);
            if (relation->status == RelationshipStatus::rejected && relation->source == RelationshipFactSource::userConfirmed)
                throw RelationshipUpdateAbort(L10n::format(
                    QStringLiteral("用户明确否定过%@的关系，不会再自动提出；需要的话请用户自己到「设置 → 关系库」处理"), pair));
        }
        if (const std::optional<qsizetype> active = first(RelationshipStatus::active)) {
            notices.append(L10n::format(QStringLiteral("%@已有生效的关系「%@」，没有改动"), pair, relations.at(*active).relation));
            return;
        }
        if (const std::optional<qsizetype> proposed = first(RelationshipStatus::proposed)) {
            PersonProjectRelationship copy = relations.at(*proposed);
            copy.relation = link->relation;
            if (link->evidence)
                copy.evidence = link->evidence;
            if (copy == relations.at(*proposed)) {
                notices.append(L10n::format(QStringLiteral("%@的候选关系没有变化"), pair));
                return;
            }
            copy.updatedAt = now;
            graph.relationships[*proposed] = copy;
            return;
        }
        const double confidence = link->source == RelationshipFactSource::singleObservation ? 0.6 : 0.4;
        graph.relationships.append(PersonProjectRelationship::make(
            {newUUIDString(), personID, projectID, link->relation, {}, link->source, confidence,
             RelationshipStatus::proposed, link->evidence, std::nullopt, now, now}));
        return;
    }
    const auto& unlink = std::get<Unlink>(operation);
    const auto [person, project] = relUpdateResolve(std::as_const(graph), unlink.person, unlink.project);
    const QString pair = relUpdatePair(*person, *project);
    bool changed = false;
    const QString personID = person->id;
    const QString projectID = project->id;
    for (qsizetype i = 0; i < graph.relationships.size(); ++i) {
        const PersonProjectRelationship& relation = std::as_const(graph.relationships).at(i);
        if (relation.personID == personID && relation.projectID == projectID
            && (relation.status == RelationshipStatus::proposed || relation.status == RelationshipStatus::active)) {
            PersonProjectRelationship& changing = graph.relationships[i];
            changing.status = RelationshipStatus::invalidated;
            changing.updatedAt = now;
            changed = true;
        }
    }
    if (!changed)
        notices.append(L10n::format(QStringLiteral("%@之间没有可以设为失效的关系"), pair));
}

const QStringList& RelationshipToolHost::receiptKeys()
{
    static const QStringList keys{
        QStringLiteral("人物「%@」已在关系库里，没有变化"),
        QStringLiteral("项目「%@」已在关系库里，没有变化"),
        QStringLiteral("%@已有生效的关系「%@」，没有改动"),
        QStringLiteral("%@的候选关系没有变化"),
        QStringLiteral("%@之间没有可以设为失效的关系"),
        QStringLiteral("「%@」与「%@」"),
        QStringLiteral("关系库里没有人物「%@」，请先 upsert_person（可放在同一批里）"),
        QStringLiteral("关系库里没有项目「%@」，请先 upsert_project（可放在同一批里）"),
        QStringLiteral("别名「%@」已经是%@「%@」的名字或别名"),
        QStringLiteral("用户明确否定过%@的关系，不会再自动提出；需要的话请用户自己到「设置 → 关系库」处理"),
        QStringLiteral("第 %lld 个动作：%@"),
        QStringLiteral("一次最多 %lld 个动作，请分批"),
    };
    return keys;
}

ConversationToolResult RelationshipToolHost::update(const ConversationToolCall& call) const
{
    std::variant<QList<Operation>, RelationshipUpdateAbort> parsed = parse(call.arguments);
    if (const auto* abort = std::get_if<RelationshipUpdateAbort>(&parsed))
        return relUpdateRejected(call, abort->reason());
    QList<Operation> operations = std::get<QList<Operation>>(std::move(parsed));
    if (forcedSource_) {
        for (Operation& operation : operations) {
            if (auto* link = std::get_if<Link>(&operation))
                link->source = RelationshipFactSource::modelInference;
        }
    }
    if (const std::optional<QString> refusal = screen(operations))
        return relUpdateRejected(call, *refusal);

    QStringList notices;
    const QDateTime now = now_();
    std::pair<RelationshipMemorySnapshot, RelationshipMemorySnapshot> graphs;
    try {
        std::lock_guard guard(store_->lock());
        graphs = store_->transact([&](RelationshipMemorySnapshot& graph) {
            for (qsizetype i = 0; i < operations.size(); ++i) {
                try {
                    apply(operations[i], graph, now, notices);
                } catch (const RelationshipUpdateAbort& abort) {
                    if (operations.size() == 1)
                        throw;
                    throw RelationshipUpdateAbort(
                        L10n::format(QStringLiteral("第 %lld 个动作：%@"), qint64(i + 1), abort.reason()));
                }
            }
        });
    } catch (const RelationshipUpdateAbort& abort) {
        return relUpdateRejected(call, abort.reason());
    } catch (const std::exception&) {
        // transact has logged the failure and rolled the batch back.
        return relUpdateRejected(call, L10n::string(QStringLiteral("关系库写入失败，没有改动")));
    }

    const RelationshipDelta delta = RelationshipDelta::between(graphs.first, graphs.second);
    ConversationToolItemResult item;
    ConversationToolResult result;
    result.callID = call.callID;
    result.status = ConversationToolStatus::ok;
    if (delta.changes.isEmpty()) {
        item.code = ConversationRelationshipCode::unchanged;
        item.summary = notices.isEmpty() ? L10n::string(QStringLiteral("没有变化")) : notices.join(L10n::listSeparator());
        result.data = J::object({{QStringLiteral("result"), J("unchanged")},
                                 {QStringLiteral("notices"), relUpdateStrings(notices)}});
    } else {
        item.code = ConversationRelationshipCode::updated;
        item.entityID = delta.changes.first().object.id;
        item.effect = OperationEffect{QStringLiteral("relationship"), delta.title, delta.changes};
        item.summary = L10n::format(QStringLiteral("已更新关系库：%@"), delta.lines.join(L10n::listSeparator()));
        J::Object data{{QStringLiteral("result"), J("updated")},
                       {QStringLiteral("applied"), relUpdateStrings(delta.lines)},
                       {QStringLiteral("note"),
                        J(u("已写入。回复里不必复述写了什么，Vesk 会在回复后面附上“已更新关系库”的回执。新建的关系是候选关系，"
                            "需要用户到「设置 → 关系库」点「确认关系」后才生效。"))}};
        if (!notices.isEmpty())
            data.insert(QStringLiteral("notices"), relUpdateStrings(notices));
        result.data = J(data);
    }
    result.items = {item};
    return result;
}

} // namespace vesk
