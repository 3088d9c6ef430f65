#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// An open plan item as the brief lists it.
struct ConversationContextTask {
    QString title;
    std::optional<QString> status;
    std::optional<int> estimatedMinutes;
    bool operator==(const ConversationContextTask&) const = default;
};

// An unconfirmed chat draft as the brief lists it.
struct ConversationContextDraft {
    QString title;
    std::optional<QString> status;
    std::optional<int> estimatedMinutes;
    bool operator==(const ConversationContextDraft&) const = default;
};

// A line quoted from a conversation.
struct ConversationContextQuote {
    std::optional<QString> sessionTitle;
    std::optional<QString> speaker;
    QString text;
    bool operator==(const ConversationContextQuote&) const = default;
};

struct ConversationContextSummary {
    QString text;
    bool operator==(const ConversationContextSummary&) const = default;
};

// The short plain-text digest of what the user has on their plate that goes into the model's
// prompt: up to four sections under a hard budget. Every entry is scrubbed of line breaks, local
// file paths and long encoded blobs first, so that neither a path nor a pasted key reaches the
// model through a title. Pure; all lengths are user-perceived characters.
class ConversationContextBriefBuilder {
public:
    static constexpr int maxCharacters = 2000;
    static constexpr int maxSummaryCharacters = 120;
    static constexpr int maxQuoteCharacters = 100;

    // Empty when the budget is below 1 or no section has a line. A section that does not fit whole
    // is cut and ends with "（其余已省略）"; no later section follows it.
    static QString build(const QList<ConversationContextTask>& tasks, const QList<ConversationContextDraft>& drafts,
                         const QList<ConversationContextQuote>& quotes = {},
                         const QList<ConversationContextSummary>& summaries = {}, int budget = maxCharacters);

private:
    static std::optional<QString> clean(const std::optional<QString>& value, int max);
    static QString removeLocalPaths(const QString& text);
    static bool looksLikeBase64(const QString& token);
    static std::optional<QString> entryLine(const QString& title, const std::optional<QString>& status,
                                            std::optional<int> estimatedMinutes);
    static std::optional<QString> section(const QString& title, const QStringList& lines);
};

} // namespace vesk
