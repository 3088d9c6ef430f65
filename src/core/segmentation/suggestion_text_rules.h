#pragma once

#include <QString>

#include <optional>

namespace vesk {

// The text rules by which suggestion cards are judged: the de-duplication key of a title and the
// four quality checks. The rules themselves belong to the identity area (`ActionTextRules`), which
// sits above this one, so the suggestion filter and the generators take them through this
// interface. Implementations are stateless and callable from any thread.
class SuggestionTextRules {
public:
    virtual ~SuggestionTextRules() = default;

    // The key form of a title (may be empty): titles that differ only in case, spacing,
    // punctuation or symbols share it.
    virtual QString dedupKey(const QString& title) const = 0;
    // Whether the text is about using the assistant itself.
    virtual bool isSelfReferentialAction(const QString& text) const = 0;
    // Whether a detail is a leftover template sentence rather than content.
    virtual bool isTemplateDetail(const QString& detail) const = 0;
    // Whether detail and deliverable both carry enough real content to decide on.
    virtual bool hasDecisionContext(const std::optional<QString>& detail,
                                    const std::optional<QString>& deliverable) const = 0;
    // Whether a title cannot be shown as a suggestion title.
    virtual bool isUnusableTitle(const QString& title) const = 0;
};

} // namespace vesk
