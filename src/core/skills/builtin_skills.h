#pragma once

#include "core/config/vesk_language.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace vesk {

// A skill the program ships and copies into the skills folder once.
struct BuiltinSkill {
    QString name;     // also its folder name
    QString markdown; // the whole SKILL.md, front matter included
    // The same skill's names in the other languages. The twins are one skill: whichever is in
    // the folder or the marker, none of the others is ever installed beside it.
    QStringList twins = {};

    bool operator==(const BuiltinSkill&) const = default;
};

// The shipped skills and their one-time installation. The marker file ".builtin-installed.json"
// in the skills folder remembers every name handled, so a skill the user edited or deleted is never
// written again. A skill is installed under its name in the running language, and the marker
// records its twins' names with it, so a later run in the other language (or an older version
// that knows only one of the names) leaves it alone. Synchronous, on the caller's thread, once at
// start-up.
class BuiltinSkills {
public:
    static inline const QString markerFileName = QStringLiteral(".builtin-installed.json");

    // The shipped skills in the running language.
    static const QList<BuiltinSkill>& all();
    static const QList<BuiltinSkill>& all(VeskLanguage language);
    // Writes each never-handled skill whose name is free; never fails. A folder or file already
    // under the name wins and is only recorded; a failed write is logged and retried next start.
    static void install(const QString& skillsDirectory, const QList<BuiltinSkill>& builtins);
};

} // namespace vesk
