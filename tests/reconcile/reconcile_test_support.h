#pragma once

#include "core/base/text_units.h"
#include "core/identity/task_catalog_item.h"
#include "core/identity/task_observation.h"
#include "core/identity/task_reconciliation_decision.h"
#include "core/reconcile/task_relation_classifier.h"

#include <QDateTime>

#include <ostream>

// Readable failures.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace vesk {
inline void PrintTo(const TaskRelationAssessment& a, std::ostream* out)
{
    *out << "{" << toRaw(a.relation).toStdString() << ", " << a.reason.toStdString() << ", ["
         << a.sharedTokens.join(QStringLiteral(", ")).toStdString() << "]}";
}
inline void PrintTo(const TaskReconciliationDecision& d, std::ostream* out)
{
    *out << "{" << d.observationID.toStdString() << " " << toRaw(d.action).toStdString() << " -> "
         << d.targetID.value_or(QStringLiteral("-")).toStdString() << " group " << d.groupID.value_or(QStringLiteral("-")).toStdString()
         << " (" << toRaw(d.basis).toStdString() << ") " << d.reason.toStdString() << " live "
         << d.carriedLiveID.value_or(QStringLiteral("-")).toStdString() << "}";
}
} // namespace vesk

namespace vesk::test {

using text::u;

inline const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'736'150'400, Qt::UTC); // 2025-01-06T08:00:00Z

inline TaskObservation observation(const char* id, const char* title)
{
    TaskObservation o;
    o.id = u(id);
    o.title = u(title);
    return o;
}

inline TaskCatalogItem item(const char* id, const char* title, const char* status = "pending",
                            TaskCatalogProvenance provenance = TaskCatalogProvenance::openPending)
{
    TaskCatalogItem i;
    i.id = u(id);
    i.title = u(title);
    i.status = u(status);
    i.provenance = provenance;
    return i;
}

inline TaskCatalogItem handled(const char* id, const char* title, const char* status = "done")
{
    return item(id, title, status, TaskCatalogProvenance::handledTimeline);
}

inline TaskObservationSource liveSource(const char* session = "S1", qint64 window = 3)
{
    TaskObservationSource source;
    source.kind = TaskObservationSource::Kind::live;
    source.sessionID = u(session);
    source.windowIndex = window;
    return source;
}

inline TaskObservationSource finalSource(const char* session = "S1")
{
    TaskObservationSource source;
    source.kind = TaskObservationSource::Kind::final;
    source.sessionID = u(session);
    return source;
}

inline QStringList list(std::initializer_list<const char*> texts)
{
    QStringList out;
    for (const char* text : texts)
        out.append(u(text));
    return out;
}

} // namespace vesk::test
