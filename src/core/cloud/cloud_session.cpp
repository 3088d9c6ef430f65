#include "core/cloud/cloud_session.h"

#include "core/base/date_coding.h"
#include "core/base/json.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vesk {

namespace {

const QString kDefaultAccountName = QStringLiteral("Vesk 用户");

} // namespace

QByteArray CloudSession::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("accessToken"), accessToken);
    object.insert(QStringLiteral("refreshToken"), refreshToken);
    object.insert(QStringLiteral("expiresAt"), dates::toIso8601(expiresAt));
    object.insert(QStringLiteral("userID"), userID);
    json::insertIfPresent(object, QStringLiteral("displayName"), displayName);
    json::insertIfPresent(object, QStringLiteral("email"), email);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

CloudSession CloudSession::fromJson(const QByteArray& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw DecodeError("the account session is not a JSON object");
    const QJsonObject object = document.object();
    CloudSession session;
    session.accessToken = json::string(object, QStringLiteral("accessToken")).required();
    session.refreshToken = json::string(object, QStringLiteral("refreshToken")).required();
    session.expiresAt = json::date(object, QStringLiteral("expiresAt"), DateEncoding::iso8601).required();
    session.userID = json::string(object, QStringLiteral("userID")).required();
    session.displayName = json::string(object, QStringLiteral("displayName")).optional();
    session.email = json::string(object, QStringLiteral("email")).optional();
    return session;
}

QString CloudSession::signedInLabel() const
{
    if (displayName)
        return *displayName;
    if (email)
        return *email;
    return kDefaultAccountName;
}

QString CloudSession::displayLabel() const
{
    if (displayName && !displayName->isEmpty())
        return *displayName;
    if (email) {
        const QStringList pieces = email->split(QLatin1Char('@'), Qt::SkipEmptyParts);
        if (!pieces.isEmpty())
            return pieces.first();
    }
    return kDefaultAccountName;
}

} // namespace vesk
