#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace vesk {

class Preferences;

// The fixed facts of the product-event upload. The address and the client tag belong to the
// deployment (CMake cache variables VESK_TELEMETRY_URL and VESK_TELEMETRY_APP_TOKEN); the rest is
// what the log store's web-tracking interface expects of this client.
namespace TelemetryEndpoint {

inline const QString trackPath = QStringLiteral("/logstores/product-events/track");
inline const QString topic = QStringLiteral("vesk-macos");
inline const QString source = QStringLiteral("vesk-macos-client");
inline const QString apiVersion = QStringLiteral("0.6.0");

// The configured address as text; empty when the build names none.
QString trackURLString();
// The address, absent when it is empty or does not parse as an absolute URL.
std::optional<QUrl> trackURL();
QString appToken();

} // namespace TelemetryEndpoint

// The anonymous subject every uploaded record carries.
namespace TelemetryIdentity {

// The preferences key of the install identifier (upper-case UUID text).
inline const QString installIDKey = QStringLiteral("vesk_telemetry_install_id");

// The first 32 lower-case hex digits of SHA-256 over the install identifier, which is created and
// stored first when it is missing or empty. The service never sees the identifier itself.
QString subjectHash(Preferences& preferences);

} // namespace TelemetryIdentity

} // namespace vesk
