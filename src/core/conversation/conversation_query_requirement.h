#pragma once

#include "core/conversation/turn_evidence_ledger.h"
#include "core/tools/task_query_scope.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace vesk {

// What an agent turn must have queried before its answer can stand. The runner sees it only
// through this interface.
class ConversationQueryVerifying {
public:
    virtual ~ConversationQueryVerifying() = default;
    // The required scopes, sorted by raw value.
    virtual QList<TaskQueryScope> requestedScopes() const = 0;
    // The required scopes that the evidence does not cover, sorted by raw value.
    virtual QList<TaskQueryScope> uncoveredScopes(const QList<QueryEvidence>& evidence) const = 0;
    // The text sent to the model as the user when scopes are uncovered; contains the marker.
    virtual QString correction() const = 0;
    // Recognises a correction already sent, also in the messages of a resumed turn.
    virtual QString correctionMarker() const = 0;
};

// The query scopes a user question about tasks obliges the turn to cover, read from the question's
// text alone. Pure.
class ConversationQueryRequirement final : public ConversationQueryVerifying {
public:
    enum class Coverage { all, any };

    ConversationQueryRequirement(QSet<TaskQueryScope> scopes, Coverage coverage)
        : scopes_(std::move(scopes))
        , coverage_(coverage)
    {
    }

    // Nothing for a text without a question cue, or without a scope keyword and a task word.
    static std::optional<ConversationQueryRequirement> required(const QString& userText);
    // today, pending, uncompleted, future, unscheduled (not execution).
    static const QSet<TaskQueryScope>& allTaskScopes();

    const QSet<TaskQueryScope>& scopes() const { return scopes_; }
    Coverage coverage() const { return coverage_; }

    QList<TaskQueryScope> requestedScopes() const override;
    // all: the scopes no succeeded evidence names; any: every scope when none is covered, else none.
    QList<TaskQueryScope> uncoveredScopes(const QList<QueryEvidence>& evidence) const override;
    QString correction() const override;
    QString correctionMarker() const override { return QStringLiteral("还没有查询"); }

    bool operator==(const ConversationQueryRequirement&) const = default;

private:
    QSet<TaskQueryScope> scopes_;
    Coverage coverage_;
};

} // namespace vesk
