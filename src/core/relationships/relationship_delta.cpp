#include "core/relationships/relationship_delta.h"

#include "core/base/text_units.h"
#include "core/config/l10n.h"

#include <QHash>
#include <QSet>

namespace vesk {

namespace {

using text::u;

// The delta under construction; a change is kept only when its logged fields differ.
struct RelDeltaBuilder {
    RelationshipDelta delta;
    QStringList labels;

    template <class Record>
    void add(const QString& kind, const QString& id, const Record* was, const Record* now, const QString& line,
             const QString& label)
    {
        const OperationState before = was ? OperationState{true, was->operationFields()} : OperationState::absent();
        const OperationState after = now ? OperationState{true, now->operationFields()} : OperationState::absent();
        if (const std::optional<OperationChange> change = OperationChange::diff({kind, id}, before, after)) {
            delta.changes.append(*change);
            delta.lines.append(line);
            labels.append(label);
        }
    }
};

// First record of each id.
template <class Record>
QHash<QString, const Record*> relDeltaIndex(const QList<Record>& records)
{
    QHash<QString, const Record*> index;
    index.reserve(records.size());
    for (const Record& record : records) {
        if (!index.contains(record.id))
            index.insert(record.id, &record);
    }
    return index;
}

// The aliases of `now` that `was` lacks, in `now`'s order.
QStringList relDeltaAddedAliases(const QStringList& was, const QStringList& now)
{
    QStringList added;
    for (const QString& alias : now) {
        if (!was.contains(alias))
            added.append(alias);
    }
    return added;
}

// The lines are the chat's receipt of the change: in the running language.
QString relDeltaWithParts(const QString& line, const QStringList& parts)
{
    return parts.isEmpty() ? line : L10n::format(QStringLiteral("%@（%@）"), line, parts.join(L10n::listSeparator()));
}

QString relDeltaList(const QStringList& texts)
{
    return texts.join(P(QStringLiteral("、"), QStringLiteral(", ")));
}

// Walks `after` against `before`: updates and creations in `after`'s order, then removals in
// `before`'s order.
template <class Record, class Line, class Removed, class Label>
void relDeltaPass(RelDeltaBuilder& builder, const QString& kind, const QList<Record>& before, const QList<Record>& after,
                  Line changedLine, Removed removedLine, Label label)
{
    if (before.size() == after.size() && before.constData() == after.constData())
        return; // one shared list: a copy nobody changed
    // Records edited in place and appended line up by position: no index is needed then.
    bool aligned = before.size() <= after.size();
    for (qsizetype i = 0; aligned && i < before.size(); ++i)
        aligned = before.at(i).id == after.at(i).id;
    const QHash<QString, const Record*> old = aligned ? QHash<QString, const Record*>() : relDeltaIndex(before);
    QSet<QString> kept;
    if (!aligned)
        kept.reserve(after.size());
    for (qsizetype i = 0; i < after.size(); ++i) {
        const Record& record = after.at(i);
        const Record* was = aligned ? (i < before.size() ? &before.at(i) : nullptr) : old.value(record.id);
        if (!aligned)
            kept.insert(record.id);
        if (was && *was == record)
            continue;
        builder.add(kind, record.id, was, &record, changedLine(was, record), label(record));
    }
    if (aligned)
        return;
    for (const Record& record : before) {
        if (!kept.contains(record.id))
            builder.add<Record>(kind, record.id, &record, nullptr, removedLine(record), label(record));
    }
}

} // namespace

const QStringList& RelationshipDelta::lineKeys()
{
    static const QStringList keys{
        QStringLiteral("新增候选关系「%@」：%@（需要你到「设置 → 关系库」点「确认关系」后才会生效）"),
        QStringLiteral("新增项目「%@」（默认私有）"),
        QStringLiteral("新增人物「%@」（%@）"),
        QStringLiteral("新增人物「%@」"),
        QStringLiteral("更新人物「%@」（%@）"),
        QStringLiteral("更新人物「%@」"),
        QStringLiteral("更新项目「%@」（%@）"),
        QStringLiteral("更新项目「%@」"),
        QStringLiteral("删除人物「%@」"),
        QStringLiteral("删除项目「%@」"),
        QStringLiteral("关系「%@」已设为失效"),
        QStringLiteral("更新候选关系「%@」：%@"),
        QStringLiteral("删除关系「%@」"),
    };
    return keys;
}

RelationshipDelta RelationshipDelta::between(const RelationshipMemorySnapshot& before,
                                             const RelationshipMemorySnapshot& after)
{
    RelDeltaBuilder builder;

    relDeltaPass(
        builder, RelationshipObjectKind::person, before.people, after.people,
        [](const PersonRecord* was, const PersonRecord& now) -> QString {
            if (!was) {
                const QString line = L10n::format(QStringLiteral("新增人物「%@」"), now.name);
                return now.organizationRole ? L10n::format(QStringLiteral("%@（%@）"), line, *now.organizationRole) : line;
            }
            QStringList parts;
            const QStringList added = relDeltaAddedAliases(was->aliases, now.aliases);
            if (!added.isEmpty())
                parts.append(L10n::format(QStringLiteral("别名 +%@"), relDeltaList(added)));
            if (was->organizationRole != now.organizationRole)
                parts.append(L10n::format(QStringLiteral("职务：%@"),
                                          now.organizationRole.value_or(L10n::string(QStringLiteral("（空）")))));
            return relDeltaWithParts(L10n::format(QStringLiteral("更新人物「%@」"), now.name), parts);
        },
        [](const PersonRecord& gone) -> QString { return L10n::format(QStringLiteral("删除人物「%@」"), gone.name); },
        [](const PersonRecord& record) -> QString { return record.name; });

    relDeltaPass(
        builder, RelationshipObjectKind::project, before.projects, after.projects,
        [](const ProjectRecord* was, const ProjectRecord& now) -> QString {
            if (!was)
                return L10n::format(QStringLiteral("新增项目「%@」（默认私有）"), now.name);
            QStringList parts;
            const QStringList added = relDeltaAddedAliases(was->aliases, now.aliases);
            if (!added.isEmpty())
                parts.append(L10n::format(QStringLiteral("别名 +%@"), relDeltaList(added)));
            if (was->kind != now.kind)
                parts.append(L10n::format(QStringLiteral("类型：%@"), now.kind));
            if (was->ownerName != now.ownerName)
                parts.append(L10n::format(QStringLiteral("负责人：%@"), now.ownerName.value_or(L10n::string(QStringLiteral("（空）")))));
            return relDeltaWithParts(L10n::format(QStringLiteral("更新项目「%@」"), now.name), parts);
        },
        [](const ProjectRecord& gone) -> QString { return L10n::format(QStringLiteral("删除项目「%@」"), gone.name); },
        [](const ProjectRecord& record) -> QString { return record.name; });

    // Names by id, the graph after the batch first, so a link to a record removed in the same
    // batch still reads with that record's name.
    const auto nameOf = [](const auto& afterRecords, const auto& beforeRecords, const QString& id,
                           const QString& missing) -> QString {
        for (const auto* records : {&afterRecords, &beforeRecords}) {
            for (const auto& record : *records) {
                if (record.id == id)
                    return record.name;
            }
        }
        return missing;
    };
    QHash<QString, QString> personNames;
    QHash<QString, QString> projectNames;
    const auto linkLabel = [&](const PersonProjectRelationship& link) -> QString {
        if (!personNames.contains(link.personID))
            personNames.insert(link.personID, nameOf(after.people, before.people, link.personID,
                                                     L10n::string(QStringLiteral("（已删除的人物）"))));
        if (!projectNames.contains(link.projectID))
            projectNames.insert(link.projectID, nameOf(after.projects, before.projects, link.projectID,
                                                       L10n::string(QStringLiteral("（已删除的项目）"))));
        return personNames.value(link.personID) + u(" × ") + projectNames.value(link.projectID);
    };
    relDeltaPass(
        builder, RelationshipObjectKind::link, before.relationships, after.relationships,
        [&](const PersonProjectRelationship* was, const PersonProjectRelationship& now) -> QString {
            const QString label = linkLabel(now);
            if (!was)
                return L10n::format(QStringLiteral("新增候选关系「%@」：%@（需要你到「设置 → 关系库」点「确认关系」后才会生效）"),
                                    label, now.relation);
            if (now.status == RelationshipStatus::invalidated && was->status != RelationshipStatus::invalidated)
                return L10n::format(QStringLiteral("关系「%@」已设为失效"), label);
            return L10n::format(QStringLiteral("更新候选关系「%@」：%@"), label, now.relation);
        },
        [&](const PersonProjectRelationship& gone) -> QString {
            return L10n::format(QStringLiteral("删除关系「%@」"), linkLabel(gone));
        },
        linkLabel);

    QStringList distinct;
    for (const QString& label : builder.labels) {
        if (!distinct.contains(label))
            distinct.append(label);
    }
    builder.delta.title = distinct.size() < 4 ? relDeltaList(distinct)
                                              : L10n::format(QStringLiteral("%@等"), relDeltaList(distinct.mid(0, 3)));
    return builder.delta;
}

} // namespace vesk
