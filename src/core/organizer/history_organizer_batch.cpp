#include "core/organizer/history_organizer_batch.h"

#include "core/base/json.h"
#include "core/identity/record_json.h"

namespace vesk {

namespace {

QList<PendingActionsSnapshotItem> items(const QJsonObject& object, const QString& key, DateEncoding encoding)
{
    return recordjson::decodeAll<PendingActionsSnapshotItem>(
        recordjson::requiredArray(object, key), key,
        [encoding](const QJsonObject& element) { return PendingActionsSnapshotItem::fromJson(element, encoding); });
}

QJsonArray itemsJson(const QList<PendingActionsSnapshotItem>& list, DateEncoding encoding)
{
    return recordjson::encodeAll(list, [encoding](const PendingActionsSnapshotItem& i) { return i.toJson(encoding); });
}

} // namespace

HistoryOrganizerBatch HistoryOrganizerBatch::fromJson(const QJsonObject& object, DateEncoding encoding)
{
    HistoryOrganizerBatch batch;
    batch.batchID = recordjson::requiredString(object, QStringLiteral("batchID"));
    batch.clusterID = recordjson::requiredString(object, QStringLiteral("clusterID"));
    batch.source = recordjson::requiredString(object, QStringLiteral("source"));
    batch.fingerprint = recordjson::requiredString(object, QStringLiteral("fingerprint"));
    batch.createdAt = recordjson::requiredDate(object, QStringLiteral("createdAt"), encoding);
    batch.primaryID = recordjson::requiredString(object, QStringLiteral("primaryID"));
    batch.primaryTitle = recordjson::requiredString(object, QStringLiteral("primaryTitle"));
    batch.inboxBefore = items(object, QStringLiteral("inboxBefore"), encoding);
    batch.inboxAfter = items(object, QStringLiteral("inboxAfter"), encoding);
    batch.absorbed = recordjson::decodeAll<TaskHistoryOrganizer::Absorbed>(
        recordjson::requiredArray(object, QStringLiteral("absorbed")), QStringLiteral("absorbed"),
        [encoding](const QJsonObject& element) { return TaskHistoryOrganizer::Absorbed::fromJson(element, encoding); });
    batch.mappings = recordjson::decodeAll<TaskMergeRecord>(recordjson::requiredArray(object, QStringLiteral("mappings")),
                                                            QStringLiteral("mappings"), &TaskMergeRecord::fromJson);
    batch.report = TaskHistoryOrganizer::Report::fromJson(recordjson::requiredObject(object, QStringLiteral("report")));
    if (const auto placed = recordjson::optionalArray(object, QStringLiteral("placedBefore")))
        batch.placedBefore = recordjson::decodeAll<PlacedRecordSnapshot>(
            *placed, QStringLiteral("placedBefore"),
            [encoding](const QJsonObject& element) { return PlacedRecordSnapshot::fromJson(element, encoding); });
    if (const auto groups = recordjson::optionalArray(object, QStringLiteral("createdGroups")))
        batch.createdGroups = recordjson::decodeAll<TaskGroupRecord>(
            *groups, QStringLiteral("createdGroups"),
            [encoding](const QJsonObject& element) { return TaskGroupRecord::fromJson(element, encoding); });
    if (const auto assignments = recordjson::optionalObject(object, QStringLiteral("groupAssignments"))) {
        QMap<QString, QString> map;
        for (auto it = assignments->begin(); it != assignments->end(); ++it) {
            if (!it.value().isString())
                throw DecodeError("wrong type in \"groupAssignments\"");
            map.insert(it.key(), it.value().toString());
        }
        batch.groupAssignments = map;
    }
    batch.applied = json::boolean(object, QStringLiteral("applied")).required();
    batch.appliedAt = recordjson::optionalDate(object, QStringLiteral("appliedAt"), encoding);
    batch.undoneAt = recordjson::optionalDate(object, QStringLiteral("undoneAt"), encoding);
    return batch;
}

QJsonObject HistoryOrganizerBatch::toJson(DateEncoding encoding) const
{
    QJsonObject object;
    object.insert(QStringLiteral("batchID"), batchID);
    object.insert(QStringLiteral("clusterID"), clusterID);
    object.insert(QStringLiteral("source"), source);
    object.insert(QStringLiteral("fingerprint"), fingerprint);
    object.insert(QStringLiteral("createdAt"), dates::toJson(createdAt, encoding));
    object.insert(QStringLiteral("primaryID"), primaryID);
    object.insert(QStringLiteral("primaryTitle"), primaryTitle);
    object.insert(QStringLiteral("inboxBefore"), itemsJson(inboxBefore, encoding));
    object.insert(QStringLiteral("inboxAfter"), itemsJson(inboxAfter, encoding));
    object.insert(QStringLiteral("absorbed"),
                  recordjson::encodeAll(absorbed, [encoding](const TaskHistoryOrganizer::Absorbed& a) {
                      return a.toJson(encoding);
                  }));
    object.insert(QStringLiteral("mappings"), recordjson::encodeAll(mappings, [](const TaskMergeRecord& r) { return r.toJson(); }));
    object.insert(QStringLiteral("report"), report.toJson());
    if (placedBefore)
        object.insert(QStringLiteral("placedBefore"), recordjson::encodeAll(*placedBefore, [encoding](const PlacedRecordSnapshot& p) {
                          return p.toJson(encoding);
                      }));
    if (createdGroups)
        object.insert(QStringLiteral("createdGroups"),
                      recordjson::encodeAll(*createdGroups, [encoding](const TaskGroupRecord& g) { return g.toJson(encoding); }));
    if (groupAssignments) {
        QJsonObject map;
        for (auto it = groupAssignments->begin(); it != groupAssignments->end(); ++it)
            map.insert(it.key(), it.value());
        object.insert(QStringLiteral("groupAssignments"), map);
    }
    object.insert(QStringLiteral("applied"), applied);
    json::insertIfPresent(object, QStringLiteral("appliedAt"), appliedAt, encoding);
    json::insertIfPresent(object, QStringLiteral("undoneAt"), undoneAt, encoding);
    return object;
}

} // namespace vesk
