#include "core/organizer/task_history_organizer.h"

#include "core/base/json.h"
#include "core/identity/record_json.h"

namespace vesk {

TaskHistoryOrganizer::MergedSource TaskHistoryOrganizer::MergedSource::of(const TaskHistoryRecord& record)
{
    return {record.item.id, record.item.title, record.item.detail, record.item.deliverable, record.item.status,
            record.executionRunIDs};
}

TaskHistoryOrganizer::MergedSource TaskHistoryOrganizer::MergedSource::fromJson(const QJsonObject& object)
{
    MergedSource source;
    source.id = recordjson::requiredString(object, QStringLiteral("id"));
    source.title = recordjson::requiredString(object, QStringLiteral("title"));
    source.detail = recordjson::optionalString(object, QStringLiteral("detail"));
    source.deliverable = recordjson::optionalString(object, QStringLiteral("deliverable"));
    source.status = recordjson::requiredString(object, QStringLiteral("status"));
    source.executionRunIDs = recordjson::requiredStringList(object, QStringLiteral("executionRunIDs"));
    return source;
}

QJsonObject TaskHistoryOrganizer::MergedSource::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), id);
    object.insert(QStringLiteral("title"), title);
    json::insertIfPresent(object, QStringLiteral("detail"), detail);
    json::insertIfPresent(object, QStringLiteral("deliverable"), deliverable);
    object.insert(QStringLiteral("status"), status);
    object.insert(QStringLiteral("executionRunIDs"), recordjson::toArray(executionRunIDs));
    return object;
}

TaskHistoryOrganizer::Held TaskHistoryOrganizer::Held::fromJson(const QJsonObject& object)
{
    return {recordjson::requiredString(object, QStringLiteral("id")),
            recordjson::requiredString(object, QStringLiteral("title")),
            recordjson::requiredString(object, QStringLiteral("reason"))};
}

QJsonObject TaskHistoryOrganizer::Held::toJson() const
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("title"), title}, {QStringLiteral("reason"), reason}};
}

TaskHistoryOrganizer::Report TaskHistoryOrganizer::Report::fromJson(const QJsonObject& object)
{
    Report report;
    report.clusterID = recordjson::requiredString(object, QStringLiteral("clusterID"));
    report.scanned = recordjson::requiredInteger(object, QStringLiteral("scanned"));
    report.merged = recordjson::requiredInteger(object, QStringLiteral("merged"));
    report.kept = recordjson::requiredInteger(object, QStringLiteral("kept"));
    report.primaryID = recordjson::optionalString(object, QStringLiteral("primaryID"));
    report.primaryTitle = recordjson::optionalString(object, QStringLiteral("primaryTitle"));
    report.absorbedTitles = recordjson::requiredStringList(object, QStringLiteral("absorbedTitles"));
    report.held = recordjson::decodeAll<Held>(recordjson::requiredArray(object, QStringLiteral("held")),
                                              QStringLiteral("held"), &Held::fromJson);
    report.sources = recordjson::decodeAll<MergedSource>(recordjson::requiredArray(object, QStringLiteral("sources")),
                                                         QStringLiteral("sources"), &MergedSource::fromJson);
    report.groupedTitles = recordjson::optionalStringList(object, QStringLiteral("groupedTitles"));
    report.independentTitles = recordjson::optionalStringList(object, QStringLiteral("independentTitles"));
    report.removedScheduleIDs = recordjson::optionalStringList(object, QStringLiteral("removedScheduleIDs"));
    report.createdGroupID = recordjson::optionalString(object, QStringLiteral("createdGroupID"));
    return report;
}

QJsonObject TaskHistoryOrganizer::Report::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("clusterID"), clusterID);
    object.insert(QStringLiteral("scanned"), double(scanned));
    object.insert(QStringLiteral("merged"), double(merged));
    object.insert(QStringLiteral("kept"), double(kept));
    json::insertIfPresent(object, QStringLiteral("primaryID"), primaryID);
    json::insertIfPresent(object, QStringLiteral("primaryTitle"), primaryTitle);
    object.insert(QStringLiteral("absorbedTitles"), recordjson::toArray(absorbedTitles));
    object.insert(QStringLiteral("held"), recordjson::encodeAll(held, [](const Held& h) { return h.toJson(); }));
    object.insert(QStringLiteral("sources"),
                  recordjson::encodeAll(sources, [](const MergedSource& s) { return s.toJson(); }));
    recordjson::insertIfPresent(object, QStringLiteral("groupedTitles"), groupedTitles);
    recordjson::insertIfPresent(object, QStringLiteral("independentTitles"), independentTitles);
    recordjson::insertIfPresent(object, QStringLiteral("removedScheduleIDs"), removedScheduleIDs);
    json::insertIfPresent(object, QStringLiteral("createdGroupID"), createdGroupID);
    return object;
}

TaskHistoryOrganizer::Absorbed TaskHistoryOrganizer::Absorbed::fromJson(const QJsonObject& object, DateEncoding encoding)
{
    return {TaskHistoryRecord::fromJson(recordjson::requiredObject(object, QStringLiteral("record")), encoding),
            recordjson::requiredDate(object, QStringLiteral("mergedAt"), encoding)};
}

QJsonObject TaskHistoryOrganizer::Absorbed::toJson(DateEncoding encoding) const
{
    return {{QStringLiteral("record"), record.toJson(encoding)},
            {QStringLiteral("mergedAt"), dates::toJson(mergedAt, encoding)}};
}

} // namespace vesk
