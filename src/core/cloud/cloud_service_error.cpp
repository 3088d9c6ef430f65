#include "core/cloud/cloud_service_error.h"

#include "core/base/cancellation.h"
#include "core/base/json.h"
#include "core/base/text_units.h"
#include "core/config/api_failure.h"
#include "core/config/l10n.h"
#include "core/config/url_error.h"
#include "core/gateway/account_service_error.h"
#include "core/gateway/http_exchange.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vesk {

CloudServiceError::CloudServiceError(int code, QString description)
    : code_(code)
    , description_(std::move(description))
    , utf8_(description_.toUtf8())
{
}

void CloudServiceError::requireSuccess(std::optional<int> statusCode, const QByteArray& body)
{
    if (statusCode && *statusCode >= 200 && *statusCode <= 299)
        return;
    QString code;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject()) {
        const QJsonValue value = document.object().value(QStringLiteral("error"));
        if (value.isString())
            code = value.toString();
    }
    const QString message = AccountServiceError::messageFor(code);
    throw CloudServiceError(statusCode.value_or(-1), text::graphemePrefix(message, maxDescriptionCharacters));
}

void CloudServiceError::requireSuccess(const HttpResponse& response)
{
    requireSuccess(response.head.statusCode, response.body);
}

namespace {

// Qt's text of a transport failure is English whatever the language ("Connection refused"): the
// failures a user can tell apart get a sentence in the running language. Without a closing full
// stop, as the texts they go into add their own.
QString transportDescription(const URLError& failure)
{
    switch (failure.code()) {
    case URLError::cannotConnectToHost:
        return L10n::string(QStringLiteral("无法连接到服务器"));
    case URLError::timedOut:
        return L10n::string(QStringLiteral("请求超时"));
    case URLError::cannotFindHost:
    case URLError::dnsLookupFailed:
        return L10n::string(QStringLiteral("找不到服务器"));
    case URLError::networkConnectionLost:
        return L10n::string(QStringLiteral("与服务器的连接中断了"));
    case URLError::notConnectedToInternet:
    case URLError::dataNotAllowed:
        return L10n::string(QStringLiteral("当前没有可用网络"));
    case URLError::secureConnectionFailed:
    case URLError::serverCertificateHasBadDate:
    case URLError::serverCertificateUntrusted:
    case URLError::serverCertificateHasUnknownRoot:
    case URLError::serverCertificateNotYetValid:
    case URLError::clientCertificateRejected:
        return L10n::string(QStringLiteral("无法建立安全连接"));
    case URLError::cancelled:
        return L10n::string(QStringLiteral("操作已取消。"));
    default:
        // Vesk's own descriptions are written in Chinese; the rest are the transport's.
        return L10n::string(failure.localizedDescription());
    }
}

} // namespace

QString cloudErrorDescription(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CloudServiceError& failure) {
        return failure.localizedDescription();
    } catch (const AccountServiceError& failure) {
        return failure.message();
    } catch (const URLError& failure) {
        return transportDescription(failure);
    } catch (const APIFailure& failure) {
        return failure.errorDescription();
    } catch (const CancellationError&) {
        return L10n::string(QStringLiteral("操作已取消。"));
    } catch (const DecodeError&) {
        return L10n::string(QStringLiteral("账号服务的回复无法读取。"));
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return L10n::string(QStringLiteral("未知错误。"));
    }
}

} // namespace vesk
