#include "core/skills/skill_version_store.h"

#include "core/agentdb/agent_sql.h"
#include "core/base/text_units.h"

namespace vesk {

QString toRaw(SkillVersionKind kind)
{
    switch (kind) {
    case SkillVersionKind::original:
        return QStringLiteral("original");
    case SkillVersionKind::manual:
        return QStringLiteral("manual");
    case SkillVersionKind::patch:
        return QStringLiteral("patch");
    case SkillVersionKind::rollback:
        return QStringLiteral("rollback");
    case SkillVersionKind::undo:
        return QStringLiteral("undo");
    }
    return {};
}

std::optional<SkillVersionKind> skillVersionKindFromRaw(const QString& raw)
{
    for (SkillVersionKind kind : {SkillVersionKind::original, SkillVersionKind::manual, SkillVersionKind::patch,
                                  SkillVersionKind::rollback, SkillVersionKind::undo}) {
        if (toRaw(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

QString displayName(SkillVersionKind kind)
{
    switch (kind) {
    case SkillVersionKind::original:
        return text::u("原文");
    case SkillVersionKind::manual:
        return text::u("手动修改");
    case SkillVersionKind::patch:
        return text::u("修补");
    case SkillVersionKind::rollback:
        return text::u("回滚");
    case SkillVersionKind::undo:
        return text::u("撤销修补");
    }
    return {};
}

SkillVersionStore::SkillVersionStore(std::shared_ptr<AgentDatabase> database)
    : database_(std::move(database))
{
}

QList<SkillVersion> SkillVersionStore::query(const QString& sql, const QList<AgentSQLValue>& values) const
{
    QList<SkillVersion> result;
    try {
        const QList<AgentSQLRow> rows = database_->read([&](AgentSQLSession& session) { return session.query(sql, values); });
        for (const AgentSQLRow& row : rows) {
            if (std::optional<SkillVersion> version = decode(row))
                result.append(std::move(*version));
        }
    } catch (const AgentDatabaseError&) {
        // Reads hide the failure: no versions is what every caller shows for it.
    }
    return result;
}

QList<SkillVersion> SkillVersionStore::versions(const QString& skill) const
{
    return query(QStringLiteral("SELECT * FROM skill_versions WHERE skill_name = ? ORDER BY number"),
                 {AgentSQLValue::text(skill)});
}

std::optional<SkillVersion> SkillVersionStore::version(int number, const QString& skill) const
{
    const QList<SkillVersion> found =
        query(QStringLiteral("SELECT * FROM skill_versions WHERE skill_name = ? AND number = ?"),
              {AgentSQLValue::text(skill), AgentSQLValue::integer(number)});
    return found.isEmpty() ? std::nullopt : std::optional<SkillVersion>(found.first());
}

std::optional<SkillVersion> SkillVersionStore::latest(const QString& skill) const
{
    const QList<SkillVersion> found =
        query(QStringLiteral("SELECT * FROM skill_versions WHERE skill_name = ? ORDER BY number DESC LIMIT 1"),
              {AgentSQLValue::text(skill)});
    return found.isEmpty() ? std::nullopt : std::optional<SkillVersion>(found.first());
}

SkillVersion SkillVersionStore::append(const QString& skill, SkillVersionKind kind, const QString& content,
                                       const std::optional<QString>& note, std::optional<int> restoredFrom,
                                       const QDateTime& at)
{
    return database_->transaction([&](AgentSQLSession& session) {
        const QList<AgentSQLRow> rows = session.query(
            QStringLiteral("SELECT COALESCE(MAX(number), 0) AS n FROM skill_versions WHERE skill_name = ?"),
            {AgentSQLValue::text(skill)});
        const qint64 highest = rows.isEmpty() ? 0 : rows.first().integer(QStringLiteral("n")).value_or(0);
        SkillVersion version{QUuid::createUuid(), skill, int(highest + 1), kind, content, note, restoredFrom, at};
        session.execute(QStringLiteral("INSERT INTO skill_versions(id, skill_name, number, kind, content, note, "
                                       "restored_from, created_at)\nVALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                        {AgentSQLValue::text(version.id.toString(QUuid::WithoutBraces)), AgentSQLValue::text(skill),
                         AgentSQLValue::integer(version.number), AgentSQLValue::text(toRaw(kind)),
                         AgentSQLValue::text(content), AgentSQLValue::text(note),
                         restoredFrom ? AgentSQLValue::integer(*restoredFrom) : AgentSQLValue::null(),
                         AgentSQLValue::real(double(at.toMSecsSinceEpoch()) / 1000.0)});
        return version;
    });
}

std::optional<SkillVersion> SkillVersionStore::decode(const AgentSQLRow& row)
{
    const std::optional<QUuid> id = row.uuid(QStringLiteral("id"));
    const std::optional<QString> skill = row.string(QStringLiteral("skill_name"));
    const std::optional<qint64> number = row.integer(QStringLiteral("number"));
    const std::optional<QString> rawKind = row.string(QStringLiteral("kind"));
    const std::optional<SkillVersionKind> kind = rawKind ? skillVersionKindFromRaw(*rawKind) : std::nullopt;
    const std::optional<QString> content = row.string(QStringLiteral("content"));
    const std::optional<QDateTime> createdAt = row.date(QStringLiteral("created_at"));
    if (!id || !skill || !number || !kind || !content || !createdAt)
        return std::nullopt;
    const std::optional<qint64> restoredFrom = row.integer(QStringLiteral("restored_from"));
    return SkillVersion{*id,
                        *skill,
                        int(*number),
                        *kind,
                        *content,
                        row.string(QStringLiteral("note")),
                        restoredFrom ? std::optional<int>(int(*restoredFrom)) : std::nullopt,
                        *createdAt};
}

void SkillVersionStore::holdUnrecorded(const QString& skill, UnrecordedWrite write)
{
    std::lock_guard lock(unrecordedLock_);
    unrecorded_.insert(skill, std::move(write));
}

std::optional<SkillVersionStore::UnrecordedWrite> SkillVersionStore::unrecorded(const QString& skill) const
{
    std::lock_guard lock(unrecordedLock_);
    const auto it = unrecorded_.constFind(skill);
    return it == unrecorded_.constEnd() ? std::nullopt : std::optional(*it);
}

void SkillVersionStore::dropUnrecorded(const QString& skill)
{
    std::lock_guard lock(unrecordedLock_);
    unrecorded_.remove(skill);
}

} // namespace vesk
