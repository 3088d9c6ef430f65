#pragma once

#include "core/segmentation/suggestion_text_rules.h"

#include <QString>

#include <optional>

namespace vesk {

// Title keys and the quality rules for suggestion cards. Pure; any thread.
//
// Three normalised forms are used (character classes by Unicode general category, per code
// point): the key form (lower-cased; white space, punctuation and symbols removed), the matching
// form (lower-cased; white space removed) and the title core (punctuation and white space removed,
// case kept). White space means categories Z* plus U+0009...U+000D and U+0085.
class ActionTextRules {
public:
    ActionTextRules() = delete;

    // The key form of a title; may be empty. Two titles that differ only in case, spacing,
    // punctuation or emoji have the same key. Canonically equivalent texts give the same key (the
    // key is in NFC).
    static QString dedupKey(const QString& title);
    // True when the suggestion is about using the assistant itself rather than about work.
    static bool isSelfReferentialAction(const QString& text);
    // True when the detail is a leftover template sentence rather than content.
    static bool isTemplateDetail(const QString& detail);
    // True when both the detail and the deliverable carry real content.
    static bool hasDecisionContext(const std::optional<QString>& detail, const std::optional<QString>& deliverable);
    // True when the title cannot be shown as a suggestion title.
    static bool isUnusableTitle(const QString& title);

    // Lower-cased with every white-space scalar removed.
    static QString normalizeForMatching(const QString& text);
};

// The rules above as the suggestion filter and generators of segmentation take them.
class ActionSuggestionTextRules final : public SuggestionTextRules {
public:
    QString dedupKey(const QString& title) const override;
    bool isSelfReferentialAction(const QString& text) const override;
    bool isTemplateDetail(const QString& detail) const override;
    bool hasDecisionContext(const std::optional<QString>& detail,
                            const std::optional<QString>& deliverable) const override;
    bool isUnusableTitle(const QString& title) const override;
};

// Whether two titles, or two source-task names, name the same thing after normalisation.
class SuggestionDuplicateRules {
public:
    SuggestionDuplicateRules() = delete;

    // False when either key is empty; otherwise whether the keys are equal.
    static bool isSameTitle(const QString& a, const QString& b);
    // False when either name is absent; otherwise isSameTitle.
    static bool isSameSourceTask(const std::optional<QString>& a, const std::optional<QString>& b);
    // True only when both texts are present and their keys are non-empty and differ: a field
    // that is absent or reduces to nothing never tells two tasks apart.
    static bool isDifferent(const std::optional<QString>& a, const std::optional<QString>& b);
};

namespace textclass {

bool isWhitespace(char32_t codePoint);
bool isPunctuation(char32_t codePoint);
bool isSymbol(char32_t codePoint);

} // namespace textclass

} // namespace vesk
