#include "core/config/build_info.h"

#include "core/config/build_info_values.h"

namespace vesk {

namespace {

// An empty cache variable means the build did not set the key at all.
std::optional<QString> optionalValue(const char* text)
{
    const QString value = QString::fromUtf8(text);
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

} // namespace

const BuildInfo& BuildInfo::compiledIn()
{
    static const BuildInfo info{
        QString::fromUtf8(VESK_BUILD_BUNDLE_IDENTIFIER),
        optionalValue(VESK_BUILD_CLOUD_API_URL),
        optionalValue(VESK_BUILD_TEST_DATA_DIRECTORY),
        QString::fromUtf8(VESK_BUILD_PROVIDER_BASE_URL),
        QString::fromUtf8(VESK_BUILD_LOGIN_HOST),
    };
    return info;
}

QString BuildInfo::providerHost() const
{
    return QUrl(providerBaseURL).host();
}

QUrl BuildInfo::providerChatCompletionsURL() const
{
    QUrl base(providerBaseURL, QUrl::StrictMode);
    if (!base.isValid() || base.scheme().isEmpty() || base.host().isEmpty())
        return {};
    QString path = base.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    base.setPath(path + providerChatCompletionsPath);
    return base;
}

QString BuildInfo::providerChatCompletionsText() const
{
    return providerBaseURL + providerChatCompletionsPath;
}

} // namespace vesk
