#include "core/vision/vlm_client_factory.h"

#include "core/config/settings_store.h"
#include "core/gateway/api_key_resolver.h"

namespace vesk {

VLMClientFactory::VLMClientFactory(const SettingsStore& settings, const APIKeyResolver& keys)
    : settings_(settings)
    , keys_(keys)
{
}

std::optional<VLMClientChoice> VLMClientFactory::createVLMClient(const std::optional<QString>&) const
{
    const ResolvedAPIKey resolved = keys_.resolveAPIKey();
    if (resolved.key.isEmpty())
        return std::nullopt;
    return VLMClientChoice{std::make_unique<VLMClient>(resolved.key, settings_.vlmModel(), true), resolved.mode};
}

} // namespace vesk
