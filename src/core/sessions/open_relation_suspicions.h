#pragma once

#include "core/identity/relation_review.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// The open suspected duplicates as the inbox shows them: the list read from the archive, and the
// hint a card carries. Main thread.
class OpenRelationSuspicions {
public:
    const QList<SuspectedRelation>& all() const { return open_; }
    // False when `relations` equals what is held.
    bool assign(const QList<SuspectedRelation>& relations);

    // The most recent open suspect of the suggestion, as the candidate or as the live card it
    // carried, that names another task. A suspect whose target is the suggestion itself (a live
    // card's own restatement, the only form a carried suspect takes) is no hint: it would offer
    // to file the card under itself.
    std::optional<SuspectedRelation> forSuggestion(const QString& suggestionID) const;

private:
    QList<SuspectedRelation> open_;
};

} // namespace vesk
