#include "platform/linux/keychain_secret_store.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace vesk {

namespace {

void runJob(QKeychain::Job& job)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
}

} // namespace

SecretLookup KeychainSecretStore::read(const QString& service, const QString& account)
{
    QKeychain::ReadPasswordJob job(service);
    job.setKey(account);
    runJob(job);
    if (job.error() == QKeychain::NoError)
        return {SecretLookup::Status::found, job.binaryData(), {}};
    if (job.error() == QKeychain::EntryNotFound)
        return {};
    return {SecretLookup::Status::failed, {}, job.errorString()};
}

bool KeychainSecretStore::write(const QString& service, const QString& account, const QByteArray& value,
                                QString* error)
{
    QKeychain::WritePasswordJob job(service);
    job.setKey(account);
    job.setBinaryData(value);
    runJob(job);
    if (job.error() == QKeychain::NoError)
        return true;
    if (error)
        *error = job.errorString();
    return false;
}

bool KeychainSecretStore::remove(const QString& service, const QString& account, QString* error)
{
    QKeychain::DeletePasswordJob job(service);
    job.setKey(account);
    runJob(job);
    if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound)
        return true;
    if (error)
        *error = job.errorString();
    return false;
}

} // namespace vesk
