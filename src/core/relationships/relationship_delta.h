#pragma once

#include "core/relationships/relationship_records.h"
#include "core/tools/operation_effect.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace vesk {

// The object-kind keys under which relationship records are journalled; the object's id is the
// record's id.
namespace RelationshipObjectKind {
inline const QString person = QStringLiteral("relationshipPerson");
inline const QString project = QStringLiteral("relationshipProject");
inline const QString link = QStringLiteral("relationshipLink");
// Person, project, link.
inline const QStringList all{QStringLiteral("relationshipPerson"), QStringLiteral("relationshipProject"),
                             QStringLiteral("relationshipLink")};
} // namespace RelationshipObjectKind

// What one batch of changes did to the graph, as the operation log keeps it: one journal change
// per person, project or link whose logged fields differ (people first, then projects, then
// links), one readable line per change and a short title of the names involved, both in the
// running language. A record that differs only outside its logged fields (updatedAt, validUntil)
// counts as unchanged. Pure; any thread.
struct RelationshipDelta {
    QList<OperationChange> changes;
    QStringList lines;
    QString title;

    // Only the people, projects and relations of the two graphs are read.
    static RelationshipDelta between(const RelationshipMemorySnapshot& before, const RelationshipMemorySnapshot& after);
    // The forms of the lines as an earlier version wrote them in Chinese, for L10n::fromComposed.
    static const QStringList& lineKeys();

    bool operator==(const RelationshipDelta&) const = default;
};

} // namespace vesk
