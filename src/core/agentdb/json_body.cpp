#include "core/agentdb/json_body.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace vesk::jsonbody {

namespace {

std::optional<QJsonDocument> document(const AgentSQLRow& row, const QString& column, bool acceptBlob)
{
    const AgentSQLValue value = row[column];
    QByteArray bytes;
    if (value.type() == AgentSQLValue::Type::text)
        bytes = value.textValue().toUtf8();
    else if (acceptBlob && value.type() == AgentSQLValue::Type::blob)
        bytes = value.blobValue();
    else
        return std::nullopt;
    QJsonParseError error;
    QJsonDocument parsed = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return parsed;
}

} // namespace

QString text(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<QJsonObject> object(const AgentSQLRow& row, const QString& column, bool acceptBlob)
{
    const std::optional<QJsonDocument> parsed = document(row, column, acceptBlob);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    return parsed->object();
}


} // namespace vesk::jsonbody
