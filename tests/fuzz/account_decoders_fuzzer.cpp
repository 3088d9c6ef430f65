// The account service's answers and failure bodies, and the failure a model call's HTTP error
// body becomes. Decoders may throw DecodeError; anything else, or a crash, is a finding.
#include "core/base/json.h"
#include "core/config/api_failure.h"
#include "core/gateway/account_service_error.h"
#include "core/gateway/account_service_records.h"
#include "fuzz/fuzz_support.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace vesk;

namespace {

template <class Record>
void decode(const QJsonObject& object)
{
    try {
        Record::fromJson(object);
    } catch (const DecodeError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ensureApplication();  // the failure texts read the build's configuration
    const QByteArray bytes = fuzz::bytesOf(data, size);

    AccountServiceError::fromFailureBody(bytes);
    // The first byte picks the status, so every rule of the failure table is reached.
    const int status = size > 0 ? 400 + data[0] % 200 : 500;
    APIFailure::fromHTTP(status, QString::fromUtf8(bytes.mid(1)));

    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return 0;
    const QJsonObject object = document.object();
    decode<AccountAuthResponse>(object);
    decode<AccountCapabilities>(object);
    decode<AccountProfile>(object);
    decode<PhoneChallenge>(object);
    decode<WebLoginInspection>(object);
    decode<WebLoginApprovalResult>(object);
    decode<WebLoginCancelResult>(object);
    return 0;
}
