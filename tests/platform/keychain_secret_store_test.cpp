// The keyring backend on a desktop without a Secret Service: the test desktop's session bus starts
// nothing by activation, so nothing answers under the Secret Service's name.

#include "core/config/vesk_language.h"
#include "platform/linux/keychain_secret_store.h"

#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace vesk {
namespace {

bool secretServiceRunning()
{
    QProcess probe;
    probe.start(QStringLiteral("dbus-send"),
                {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.freedesktop.DBus"),
                 QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                 QStringLiteral("string:org.freedesktop.secrets")});
    return probe.waitForFinished(10000) && probe.readAllStandardOutput().contains("true");
}

// Every call fails and says, in the running language, that no keyring is running; nothing falls
// back to a file.
TEST(KeychainSecretStoreTest, WithoutASecretServiceEveryCallSaysNoKeyringIsRunning)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || secretServiceRunning())
        GTEST_SKIP() << "needs a session bus without a Secret Service (tests/desktop-session.sh)";
    const auto restore = qScopeGuard([] { VeskLanguage::setCurrent(VeskLanguage::zhHans); });
    for (const auto& [language, why] :
         {std::pair{VeskLanguage::zhHans, QStringLiteral("桌面上没有运行中的钥匙串服务（Secret Service）")},
          std::pair{VeskLanguage::en, QStringLiteral("no keyring service (Secret Service) is running on this desktop")}}) {
        VeskLanguage::setCurrent(language);
        KeychainSecretStore keychain;
        QString error;
        EXPECT_FALSE(keychain.write(QStringLiteral("vesk.test"), QStringLiteral("vesk_api_key"), "sk-test", &error));
        EXPECT_EQ(error, why);
        const SecretLookup lookup = keychain.read(QStringLiteral("vesk.test"), QStringLiteral("vesk_api_key"));
        EXPECT_EQ(lookup.status, SecretLookup::Status::failed);
        EXPECT_EQ(lookup.error, why);
    }
}

} // namespace
} // namespace vesk
