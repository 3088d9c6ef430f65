#include "core/gateway/api_key_resolver.h"

#include "core/config/settings_store.h"
#include "core/gateway/model_gateway_session.h"
#include "core/gateway/model_transport.h"

#include <QThread>
#include <QTimer>

namespace vesk {

APIKeyResolver::APIKeyResolver(SettingsStore& settings, QObject* parent)
    : QObject(parent)
    , settings_(settings)
{
    // The failure belongs to the key it was recorded for: a new key starts with a clean slate.
    connect(&settings_, &SettingsStore::apiKeyChanged, this, [this] {
        setRejectedUserKey(std::nullopt);
        setRejectedUserKeyFailure(std::nullopt);
    });
}

template <class T, class Signal>
void APIKeyResolver::assign(T& field, const T& value, Signal changed)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (field == value)
        return;
    field = value;
    emit(this->*changed)();
}

void APIKeyResolver::setRejectedUserKey(const std::optional<QString>& value)
{
    assign(rejectedUserKey_, value, &APIKeyResolver::rejectedUserKeyChanged);
}

void APIKeyResolver::setRejectedUserKeyFailure(const std::optional<APIFailure>& value)
{
    assign(rejectedUserKeyFailure_, value, &APIKeyResolver::rejectedUserKeyFailureChanged);
}

void APIKeyResolver::setSharedAIFailure(const std::optional<APIFailure>& value)
{
    assign(sharedAIFailure_, value, &APIKeyResolver::sharedAIFailureChanged);
}

ResolvedAPIKey APIKeyResolver::resolveAPIKey() const
{
    const QString key = settings_.apiKey().trimmed();
    if (!key.isEmpty()) {
        if (rejectedUserKey_ == key)
            return {QString(), APIKeyMode::unavailable};
        return {key, APIKeyMode::userProvided};
    }
    if (sharedAIFailure_ || !ModelTransport::endpoint())
        return {QString(), APIKeyMode::unavailable};
    return {ModelTransport::gatewayMarker, APIKeyMode::builtinGateway};
}

std::variant<ResolvedAPIKey, APIFailure> APIKeyResolver::resolveKeyOrFailure() const
{
    const ResolvedAPIKey resolved = resolveAPIKey();
    if (resolved.mode != APIKeyMode::unavailable)
        return resolved;
    if (rejectedUserKeyFailure_ && rejectedUserKey_ && *rejectedUserKey_ == settings_.apiKey().trimmed())
        return *rejectedUserKeyFailure_;
    if (sharedAIFailure_)
        return *sharedAIFailure_;
    return APIFailure::noKey();
}

APIFailure APIKeyResolver::noteAPIFailure(const APIFailure& failure, std::optional<APIKeyMode> mode,
                                          const std::optional<QString>& usedKey)
{
    Q_ASSERT(QThread::currentThread() == thread());
    const QString key = settings_.apiKey().trimmed();
    const bool builtinChannel = mode ? *mode == APIKeyMode::builtinGateway : key.isEmpty();
    const auto kind = failure.kind().value;
    if (!builtinChannel) {
        const bool rejection = kind == APIFailureKind::invalidKey || kind == APIFailureKind::arrearage;
        // A failure of a call made with an older key says nothing about the key in use now.
        const bool aboutCurrentKey = !usedKey || usedKey->trimmed() == key;
        if (rejection && aboutCurrentKey && !key.isEmpty() && rejectedUserKey_ != key) {
            setRejectedUserKey(key);
            setRejectedUserKeyFailure(failure);
        }
        return failure;
    }
    if (kind == APIFailureKind::noKey || kind == APIFailureKind::invalidKey || kind == APIFailureKind::arrearage)
        setSharedAIFailure(failure);
    QTimer::singleShot(0, this, [failure] { ModelGatewaySession::shared()->noteFailure(failure, std::nullopt); });
    return failure;
}

void APIKeyResolver::resumeSharedAI()
{
    setSharedAIFailure(std::nullopt);
    QTimer::singleShot(0, this, [] { ModelGatewaySession::shared()->clearCooldown(); });
}

} // namespace vesk
