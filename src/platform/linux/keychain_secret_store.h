#pragma once

#include "core/base/secret_store.h"

namespace vesk {

// Secrets in the desktop keyring (Secret Service over D-Bus) through qtkeychain. Every call runs
// on one keychain thread of the process and the caller waits for its answer. Without a running keyring every call fails with a clear
// error; nothing falls back to a plain file.
class KeychainSecretStore final : public SecretStore {
public:
    SecretLookup read(const QString& service, const QString& account) override;
    bool write(const QString& service, const QString& account, const QByteArray& value,
               QString* error = nullptr) override;
    bool remove(const QString& service, const QString& account, QString* error = nullptr) override;
};

} // namespace vesk
