#pragma once

#include "core/execution/agent_tool_registry.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// One earlier session of an external agent tool about a task, as read from the tool's own store.
struct AgentSessionRecollection {
    enum class Match { title, fullText };

    AgentTarget target = AgentTarget::qoder;
    QString chatID;
    QString title;
    QDateTime updatedAt;
    Match match = Match::fullText;
    qint64 messageCount = 0;
    QStringList matchedSegments;
    qint64 score = 0;
    std::optional<QString> opening;  // what the user set out to do
    std::optional<QString> latest;   // the latest progress
    QStringList evidenceExcerpts;
    bool originatedFromVesk = false; // opened by a hand-off from this program

    bool operator==(const AgentSessionRecollection&) const = default;
};

// Finds earlier sessions of an installed agent tool that match search phrases, reading the tool's
// store read-only. Blocking (it opens other programs' databases): call it off the main thread; it
// must be safe to call from any thread. It never throws: a store that cannot be read gives nothing.
class AgentSessionContextReader {
public:
    virtual ~AgentSessionContextReader() = default;
    // At most `limit` sessions of `target` matching `queries`, best first.
    virtual QList<AgentSessionRecollection> recollections(const QStringList& queries, AgentTarget target,
                                                          qsizetype limit) const = 0;
};

} // namespace vesk
