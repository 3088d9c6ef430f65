#pragma once

#include "core/skills/skill_library.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace vesk {

// A message of the form "/name argument", as typed.
struct SlashCommand {
    QString name;
    QString argument; // trimmed, may be empty

    bool operator==(const SlashCommand&) const = default;
};

struct SlashSkillInvocation {
    AgentSkill skill;
    QString argument;

    bool operator==(const SlashSkillInvocation&) const = default;
};

// A slash command resolved: the skill to run, or the refusal the user reads instead.
struct SlashSkillResolution {
    std::variant<SlashSkillInvocation, QString> value;

    static SlashSkillResolution invoke(SlashSkillInvocation invocation) { return {std::move(invocation)}; }
    static SlashSkillResolution rejected(QString text) { return {std::move(text)}; }
    const SlashSkillInvocation* invocation() const { return std::get_if<SlashSkillInvocation>(&value); }
    const QString* rejection() const { return std::get_if<QString>(&value); }
    bool operator==(const SlashSkillResolution&) const = default;
};

// One skill offered while the user types a slash prefix.
struct SlashSuggestion {
    QString name;
    QString description;
    QString completion; // "/", the name and one space

    bool operator==(const SlashSuggestion&) const = default;
};

// Parsing, resolving and completing "/skill" messages. Pure functions; resolution reads the
// skills folder at the moment of the call. Names resolve case-sensitively after composition;
// suggestions match ignoring case.
namespace SlashSkillCommand {
inline constexpr int maxSuggestions = 8;

// Nothing for a message that is not a well-formed command (a path such as /Users/me included).
std::optional<SlashCommand> parse(const QString& text);
// Nothing when the text is not a command.
std::optional<SlashSkillResolution> resolve(const QString& text, const SkillLibrary& library);
QString rejection(const QString& typedName, const SkillReadError& error);
// Prefix matches before contains matches, each in the given order, at most `limit`.
QList<SlashSuggestion> suggestions(const QString& text, const QList<AgentSkill>& skills, int limit);
} // namespace SlashSkillCommand

namespace SlashSkillPrompt {
// The extra system message that hands the whole skill to the model for one turn.
QString block(const SlashSkillInvocation& invocation);
} // namespace SlashSkillPrompt

} // namespace vesk
