#pragma once

#include "core/skills/skill_version_store.h"

#include <QString>

#include <utility>

namespace vesk {

// What rolling a skill back came to: the version record the rollback created, or a message for
// the user.
struct SkillRollbackOutcome {
    enum class Case { rolledBack, failed };
    Case value = Case::failed;
    SkillVersion version; // rolledBack
    QString message;      // failed

    static SkillRollbackOutcome rolledBack(SkillVersion version) { return {Case::rolledBack, std::move(version), {}}; }
    static SkillRollbackOutcome failed(QString message) { return {Case::failed, {}, std::move(message)}; }
    bool operator==(const SkillRollbackOutcome&) const = default;
};

} // namespace vesk
