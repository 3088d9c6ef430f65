#pragma once

#include "core/config/api_key_mode.h"
#include "core/vision/vlm_client.h"

#include <QString>

#include <memory>
#include <optional>

namespace vesk {

class APIKeyResolver;
class SettingsStore;

// A built vision client and the channel its key stands for.
struct VLMClientChoice {
    std::unique_ptr<VLMClient> client;
    APIKeyMode mode = APIKeyMode::unavailable;
};

// Makes the vision clients of the analysis side: each with the key the resolver chooses at that
// moment and the model of the settings, streaming on. Main thread; the settings store and the
// resolver must outlive it.
class VLMClientFactory {
public:
    // `endpoint`: where the requests go; empty for the provider's chat-completions endpoint.
    VLMClientFactory(const SettingsStore& settings, const APIKeyResolver& keys, QUrl endpoint = {});

    // A new client; nothing when no key resolves. `purpose` names the analysis-side use asking for
    // it; every use gets the same key and model.
    std::optional<VLMClientChoice> createVLMClient(const std::optional<QString>& purpose = std::nullopt) const;

private:
    const SettingsStore& settings_;
    const APIKeyResolver& keys_;
    const QUrl endpoint_;
};

} // namespace vesk
