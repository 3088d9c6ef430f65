#pragma once

#include "core/agentdb/agent_database.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <memory>
#include <mutex>
#include <optional>

namespace vesk {

class AgentSQLRow;

enum class SkillVersionKind { original, manual, patch, rollback, undo };

QString toRaw(SkillVersionKind kind);
std::optional<SkillVersionKind> skillVersionKindFromRaw(const QString& raw);
// "原文", "手动修改", "修补", "回滚", "撤销修补".
QString displayName(SkillVersionKind kind);

// One stored text of a skill's SKILL.md; numbers are per skill, from 1, consecutive.
struct SkillVersion {
    QUuid id;
    QString skillName;
    int number = 0;
    SkillVersionKind kind = SkillVersionKind::original;
    QString content;
    std::optional<QString> note;
    std::optional<int> restoredFrom; // the version whose content this one took back
    QDateTime createdAt;

    bool operator==(const SkillVersion&) const = default;
};

// Reader and writer of the agent database's skill_versions table. Caches nothing; rows are only
// inserted. Reads never throw (a failure reads as nothing, a damaged row is skipped); append
// throws AgentDatabaseError. Any thread, serialised by the database's lock.
class SkillVersionStore {
public:
    explicit SkillVersionStore(std::shared_ptr<AgentDatabase> database);

    // Ascending by number.
    QList<SkillVersion> versions(const QString& skill) const;
    std::optional<SkillVersion> version(int number, const QString& skill) const;
    std::optional<SkillVersion> latest(const QString& skill) const;
    // Stores the next number of the skill, counted and inserted in one immediate transaction.
    SkillVersion append(const QString& skill, SkillVersionKind kind, const QString& content,
                        const std::optional<QString>& note, std::optional<int> restoredFrom, const QDateTime& at);

    // A change that is in the skill file without its version: its record failed and putting the
    // old text back failed too (a full disk). Held in memory for this store's life, so the next
    // change records it first instead of taking it for the user's edit.
    struct UnrecordedWrite {
        SkillVersionKind kind = SkillVersionKind::patch;
        QString content;
        std::optional<QString> note;
        std::optional<int> restoredFrom;
    };
    void holdUnrecorded(const QString& skill, UnrecordedWrite write);
    std::optional<UnrecordedWrite> unrecorded(const QString& skill) const;
    void dropUnrecorded(const QString& skill);

private:
    static std::optional<SkillVersion> decode(const AgentSQLRow& row);
    QList<SkillVersion> query(const QString& sql, const QList<AgentSQLValue>& values) const;

    std::shared_ptr<AgentDatabase> database_;
    mutable std::mutex unrecordedLock_;
    QHash<QString, UnrecordedWrite> unrecorded_;
};

} // namespace vesk
