#include "core/connectors/telemetry_endpoint.h"

#include "core/config/build_info_values.h"
#include "core/base/preferences.h"

#include <QCryptographicHash>
#include <QUuid>

namespace vesk {

QString TelemetryEndpoint::trackURLString()
{
    return QString::fromUtf8(VESK_BUILD_TELEMETRY_URL).trimmed();
}

std::optional<QUrl> TelemetryEndpoint::trackURL()
{
    const QString text = trackURLString();
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QString TelemetryEndpoint::appToken()
{
    return QString::fromUtf8(VESK_BUILD_TELEMETRY_APP_TOKEN);
}

QString TelemetryIdentity::subjectHash(Preferences& preferences)
{
    QString installID = preferences.stringValue(installIDKey).value_or(QString());
    if (installID.isEmpty()) {
        installID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        preferences.setString(installIDKey, installID);
    }
    const QByteArray digest = QCryptographicHash::hash(installID.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex()).left(32);
}

} // namespace vesk
