#pragma once

#include <QString>

namespace vesk {

// The channel of one model call. Callers hand it back with a failure; never stored.
enum class APIKeyMode {
    userProvided,   // the user's own key, straight to the provider
    builtinGateway, // the gateway marker, through the product's model gateway
    unavailable,    // no call may be made
};

// The key to put into a request's key slot, and the channel it stands for.
struct ResolvedAPIKey {
    QString key;
    APIKeyMode mode = APIKeyMode::unavailable;

    bool operator==(const ResolvedAPIKey&) const = default;
};

} // namespace vesk
