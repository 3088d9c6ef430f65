#pragma once

#include <QList>
#include <QString>

namespace vesk {

// A skill the program ships and copies into the skills folder once.
struct BuiltinSkill {
    QString name;     // also its folder name
    QString markdown; // the whole SKILL.md, front matter included

    bool operator==(const BuiltinSkill&) const = default;
};

// The shipped skills and their one-time installation. The marker file ".builtin-installed.json"
// in the skills folder remembers every name handled, so a skill the user edited or deleted is never
// written again. Synchronous, on the caller's thread, once at start-up.
class BuiltinSkills {
public:
    static inline const QString markerFileName = QStringLiteral(".builtin-installed.json");

    static const QList<BuiltinSkill>& all();
    // Writes each never-handled skill whose name is free; never fails. A folder or file already
    // under the name wins and is only recorded; a failed write is logged and retried next start,
    // and so is a skill folder without its SKILL.md (what a write refused by a full disk leaves),
    // even under a recorded name. The marker only grows by names installed or found in place.
    static void install(const QString& skillsDirectory, const QList<BuiltinSkill>& builtins);
};

} // namespace vesk
