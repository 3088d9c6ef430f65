#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace vesk {

// Facts a packaged build carries with it (the bundle identifier and the information-list keys),
// fixed when the build is configured. Tests build their own record instead of reading the
// compiled-in one.
struct BuildInfo {
    // Identifier of the application; also the name of its main preferences suite.
    QString bundleIdentifier;
    // Information-list key VESK_CLOUD_API_URL: base URL of the account service and model gateway.
    // Absent when the build names none.
    std::optional<QString> cloudApiUrl;
    // Information-list key VESK_TEST_DATA_DIRECTORY: data folder of an isolated test build.
    // Absent when the build names none.
    std::optional<QString> testDataDirectory;
    // Base URL of the model provider's OpenAI-compatible API ("https://<host>/"); model clients
    // send their direct requests to "compatible-mode/v1/chat/completions" below it.
    QString providerBaseURL;
    // Host name of the product's website, on which the browser sign-in page must lie. Empty when
    // the build names none, and then every sign-in page is refused.
    QString loginHost;

    // The host of providerBaseURL.
    QString providerHost() const;
    // providerBaseURL + "compatible-mode/v1/chat/completions"; invalid when the base is no URL.
    QUrl providerChatCompletionsURL() const;

    // The values configured into this build (CMake cache variables VESK_BUNDLE_IDENTIFIER,
    // VESK_CLOUD_API_URL, VESK_TEST_DATA_DIRECTORY, VESK_PROVIDER_BASE_URL, VESK_LOGIN_HOST). Any thread.
    static const BuildInfo& compiledIn();
};

} // namespace vesk
