#pragma once

#include "core/planning/agent_session_context_reader.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vesk {

// Finds earlier chats about a task in the agent tools' own stores (QoderWork's and Qwen Work's
// agents database with its full-text index, CodePilot's session database), read-only. Each text
// is cut into at most five segments at spaces, punctuation and symbols; every segment is searched
// in titles and in messages (12 sessions at most each), and a session is kept when the lengths of
// the segments it matched reach the text's threshold. Opens one connection per text and closes it
// before returning; holds no state, so any thread may call it. Never throws: a store that is
// missing or shaped otherwise gives fewer or no sessions, with a diagnostic line.
class AgentSessionContext final : public AgentSessionContextReader {
public:
    // Where a tool keeps its store (AgentDiscoveryService::sessionDatabasePath); must be safe to
    // call from any thread.
    explicit AgentSessionContext(std::function<QString(AgentTarget)> databasePath);

    // At most `limit` sessions for several texts about one task: the first 12 texts, each searched
    // with a limit of at least 4, merged by chat (a strictly higher score replaces), best first.
    QList<AgentSessionRecollection> recollections(const QStringList& texts, AgentTarget target,
                                                  qsizetype limit) const override;
    // One text.
    QList<AgentSessionRecollection> recollections(const QString& text, AgentTarget target, qsizetype limit) const;

    // The first five distinct pieces of two characters or more between whitespace, punctuation and
    // symbols (judged by each character's first code point).
    static QStringList segments(const QString& text);
    // From the count n of the text's letters and digits: 2 up to n = 2, then n up to 4, then the
    // larger of n / 2 and 6.
    static int relevanceThreshold(const QString& text);
    // Whitespace runs become one space; past `limit` characters the text is cut and ends with "…".
    // Nothing for a text without anything but whitespace.
    static std::optional<QString> condense(const QString& text, qsizetype limit);
    // The text after a leading "@[skill:…]" mention (trimmed first); otherwise the text unchanged.
    static QString strippingSkillMention(const QString& text);
    // The pattern for a LIKE with backslash as escape: "\" doubled, "%" and "_" escaped, in "%…%".
    static QString likePattern(const QString& segment);

private:
    // The texts searched on one opening of the store; `merged` as the list form, otherwise the
    // first text as the one-text form.
    QList<AgentSessionRecollection> recollections(const QStringList& texts, AgentTarget target, qsizetype limit,
                                                  bool merged) const;

    std::function<QString(AgentTarget)> databasePath_;
};

} // namespace vesk
