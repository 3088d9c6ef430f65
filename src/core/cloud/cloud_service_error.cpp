#include "core/cloud/cloud_service_error.h"

#include "core/base/cancellation.h"
#include "core/base/json.h"
#include "core/base/text_units.h"
#include "core/config/api_failure.h"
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

QString cloudErrorDescription(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CloudServiceError& failure) {
        return failure.localizedDescription();
    } catch (const AccountServiceError& failure) {
        return failure.message();
    } catch (const URLError& failure) {
        return failure.localizedDescription();
    } catch (const APIFailure& failure) {
        return failure.errorDescription();
    } catch (const CancellationError&) {
        return QStringLiteral("操作已取消。");
    } catch (const DecodeError&) {
        return QStringLiteral("账号服务的回复无法读取。");
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return QStringLiteral("未知错误。");
    }
}

} // namespace vesk
