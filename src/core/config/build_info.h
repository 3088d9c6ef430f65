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
    // Base URL of the model provider's OpenAI-compatible API ("https://<host>/"); every model
    // client sends its direct requests to providerChatCompletionsURL(), below it.
    QString providerBaseURL;
    // Host name of the product's website, on which the browser sign-in page must lie. Empty when
    // the build names none, and then every sign-in page is refused.
    QString loginHost;

    // Path of the chat-completions endpoint below the provider's base URL.
    static inline const QString providerChatCompletionsPath = QStringLiteral("compatible-mode/v1/chat/completions");

    // The host of providerBaseURL.
    QString providerHost() const;
    // The one address of the provider's chat-completions endpoint: providerBaseURL whole (scheme,
    // host, port and path prefix) with providerChatCompletionsPath below it; invalid when the base
    // is no URL with a scheme and a host.
    QUrl providerChatCompletionsURL() const;
    // The same as text, also when the base is no URL (for messages).
    QString providerChatCompletionsText() const;

    // The values configured into this build (CMake cache variables VESK_BUNDLE_IDENTIFIER,
    // VESK_CLOUD_API_URL, VESK_TEST_DATA_DIRECTORY, VESK_PROVIDER_BASE_URL, VESK_LOGIN_HOST). Any thread.
    static const BuildInfo& compiledIn();
};

} // namespace vesk
