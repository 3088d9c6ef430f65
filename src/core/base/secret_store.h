#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <mutex>
#include <utility>

namespace vesk {

// Outcome of looking a secret up.
struct SecretLookup {
    enum class Status { found, notFound, failed };
    Status status = Status::notFound;
    QByteArray value;   // set when found
    QString error;      // set when failed; never contains the secret

    bool found() const { return status == Status::found; }
};

// Store of small secrets (tokens, keys) addressed by service and account, like a keychain's
// generic-password items. Implementations never log a secret. Calls block until the backend
// answers; they may be made from any thread.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    virtual SecretLookup read(const QString& service, const QString& account) = 0;
    // Adds or replaces the item. Returns false with `error` set when it could not be stored.
    virtual bool write(const QString& service, const QString& account, const QByteArray& value,
                       QString* error = nullptr) = 0;
    // Deletes the item; deleting a missing item succeeds.
    virtual bool remove(const QString& service, const QString& account, QString* error = nullptr) = 0;
};

// Keeps secrets in process memory only: for tests and for runs that must not touch the keyring.
class InMemorySecretStore final : public SecretStore {
public:
    SecretLookup read(const QString& service, const QString& account) override;
    bool write(const QString& service, const QString& account, const QByteArray& value,
               QString* error = nullptr) override;
    bool remove(const QString& service, const QString& account, QString* error = nullptr) override;

private:
    std::mutex mutex_;
    QMap<std::pair<QString, QString>, QByteArray> items_;
};

} // namespace vesk
