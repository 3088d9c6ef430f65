#include "core/vision/vlm_client_factory.h"

#include "core/config/settings_store.h"
#include "core/gateway/api_key_resolver.h"

namespace vesk {

VLMClientFactory::VLMClientFactory(const SettingsStore& settings, const APIKeyResolver& keys, QUrl endpoint)
    : settings_(settings)
    , keys_(keys)
    , endpoint_(std::move(endpoint))
{
}

std::optional<VLMClientChoice> VLMClientFactory::createVLMClient(const std::optional<QString>&) const
{
    const ResolvedAPIKey resolved = keys_.resolveAPIKey();
    if (resolved.key.isEmpty())
        return std::nullopt;
    const QUrl endpoint = endpoint_.isEmpty() ? VLMClient::defaultBaseURL() : endpoint_;
    return VLMClientChoice{std::make_unique<VLMClient>(resolved.key, settings_.vlmModel(), true, endpoint),
                           resolved.mode};
}

} // namespace vesk
