#pragma once

#include "core/memory/memory_entry.h"

#include <QString>

#include <optional>

namespace vesk {

// How strictly a writer is held to the rule against relative time words ("明天", "下周", ...),
// which stop being true after a few days.
struct DerivableFactPolicy {
    enum class Mode { allowingUserWords, enforced, exempt };

    Mode mode = Mode::enforced;
    QString userWords; // allowingUserWords: the user's own message

    // A word the user wrote is allowed, but only for text the user said (source conversation).
    static DerivableFactPolicy allowingUserWords(QString text) { return {Mode::allowingUserWords, std::move(text)}; }
    static DerivableFactPolicy enforced() { return {Mode::enforced, {}}; }
    static DerivableFactPolicy exempt() { return {Mode::exempt, {}}; }

    bool operator==(const DerivableFactPolicy&) const = default;
};

namespace MemoryTimeFactRule {

// The refusal text for the first listed relative time word in `text` that the policy does not
// allow; none when there is none.
std::optional<QString> violation(const QString& text, const DerivableFactPolicy& policy, MemorySource source);

} // namespace MemoryTimeFactRule

} // namespace vesk
