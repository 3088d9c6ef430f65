#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vesk {

// Byte budgets of text that goes into model prompts, counted in UTF-8 bytes (the unit of the
// gateway's limit), and the cut that enforces them. Pure; any thread.
class PromptTextBudget {
public:
    static constexpr qsizetype gatewayTextByteLimit = 60000;
    static constexpr qsizetype defaultContextByteBudget = 30000;
    static constexpr qsizetype slimRetryContextByteBudget = 8000;
    static constexpr qsizetype perFieldByteBudget = 4000;

    // Trims the text; when it is still over the budget, keeps its beginning (about two thirds of
    // the budget) and its end (one third) with a marker stating how many bytes were left out. Cuts
    // fall between UTF-8 sequences, never inside one. Absent text or a budget below 1 gives "".
    static QString clamp(const std::optional<QString>& text, qsizetype byteBudget);

private:
    // Length of the longest prefix of at most `limit` bytes that does not end inside a sequence.
    static qsizetype prefixByteCount(const QByteArray& bytes, qsizetype limit);
};

} // namespace vesk
