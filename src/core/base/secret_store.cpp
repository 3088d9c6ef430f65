#include "core/base/secret_store.h"

namespace vesk {

SecretLookup InMemorySecretStore::read(const QString& service, const QString& account)
{
    std::lock_guard lock(mutex_);
    const auto it = items_.constFind({service, account});
    if (it == items_.constEnd())
        return {};
    return {SecretLookup::Status::found, *it, {}};
}

bool InMemorySecretStore::write(const QString& service, const QString& account, const QByteArray& value,
                                QString*)
{
    std::lock_guard lock(mutex_);
    items_.insert({service, account}, value);
    return true;
}

bool InMemorySecretStore::remove(const QString& service, const QString& account, QString*)
{
    std::lock_guard lock(mutex_);
    items_.remove({service, account});
    return true;
}

} // namespace vesk
