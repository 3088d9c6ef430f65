#pragma once

#include <QString>

#include <optional>

namespace vesk {

// How much of a text typed or set into a field the field holds when read back. A field may format
// what it takes (capitalise a name, upper-case a code, group a phone number with dashes or
// spaces, widen or narrow its digits), keep what it held before beside it, cut it at a length, or
// drop what a mask refuses: its text is compared by its letters and digits, in order, whatever
// their case, width and the separators between them. Pure; any thread.
namespace TypedTextCheck {

enum class Holds {
    asTyped,    // the text itself, white space aside
    taken,      // all of its letters and digits in order, the field reading otherwise (formatted, or with more)
    part,       // some of it, not all: a limit cut it, or a mask dropped some of its characters
    none,       // none of it: the field did not take it
};

// `typed` what went in; `before` what the field held right before (absent: it could not be read);
// `now` what it holds. A line break typed as Return may have sent the lines before it, and a
// composer makes paragraphs of them: the text after the last line break is what the field holds
// in any case (one that ends with a line break counts as held, since its last Return may have sent
// all of it). A text without letters or digits (only symbols) is compared by its characters other
// than white space.
Holds of(const QString& typed, const std::optional<QString>& before, const QString& now);

} // namespace TypedTextCheck

} // namespace vesk
