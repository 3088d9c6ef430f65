#include "platform/linux/keychain_secret_store.h"

#include "core/config/l10n.h"

#include <QEventLoop>
#include <QThread>
#include <future>
#include <qt6keychain/keychain.h>

namespace vesk {

namespace {

struct JobOutcome {
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QByteArray data;
};

// The keychain library runs its jobs one after another through one executor of the whole
// process, which lives on the thread that used it first and hands each next job over through that
// thread's event loop. Were that the main thread, a worker's second call would wait for as long as
// the main thread waits for the worker (a launch that reads the account session hung so). Every job
// therefore runs on one thread of its own, whose event loop never waits for anybody.
class KeychainThread {
public:
    // The context object living on the keychain thread, made with the first call. The thread runs
    // until the process ends: the executor stays on it, so no later job can find it gone.
    static QObject* context()
    {
        static KeychainThread* instance = new KeychainThread;
        return instance->context_;
    }

private:
    KeychainThread()
    {
        thread_ = new QThread;
        thread_->setObjectName(QStringLiteral("keychain"));
        context_ = new QObject;
        context_->moveToThread(thread_);
        thread_->start();
    }

    QThread* thread_ = nullptr;
    QObject* context_ = nullptr;
};

// Starts the job made by `make` and waits until it has finished; `make` runs on the thread that
// starts the job.
template <typename Make>
JobOutcome runJob(Make make)
{
    const auto start = [make](std::function<void(const JobOutcome&)> done) {
        QKeychain::Job* job = make();
        job->setAutoDelete(false);
        job->setInsecureFallback(false);
        QObject::connect(job, &QKeychain::Job::finished, job, [job, done] {
            JobOutcome outcome{job->error(), job->errorString(), {}};
            if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(job))
                outcome.data = read->binaryData();
            job->deleteLater();
            done(outcome);
        });
        job->start();
    };

    QObject* context = KeychainThread::context();
    if (QThread::currentThread() == context->thread()) {
        JobOutcome outcome;
        QEventLoop loop;
        start([&](const JobOutcome& finished) {
            outcome = finished;
            loop.quit();
        });
        loop.exec();
        return outcome;
    }
    auto promise = std::make_shared<std::promise<JobOutcome>>();
    std::future<JobOutcome> future = promise->get_future();
    QMetaObject::invokeMethod(context, [start, promise] {
        start([promise](const JobOutcome& finished) { promise->set_value(finished); });
    }, Qt::QueuedConnection);
    return future.get();
}

// Why the keyring refused, in words the user can act on and in the running language: the settings
// page shows it. The library's own text where it says more than the kind.
QString refusal(const JobOutcome& outcome)
{
    switch (outcome.error) {
    case QKeychain::NoBackendAvailable: return L10n::string(QStringLiteral("桌面上没有运行中的钥匙串服务（Secret Service）"));
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser: return L10n::string(QStringLiteral("钥匙串已锁定，或拒绝了访问"));
    default: break;
    }
    // Without a Secret Service the bus answers that nothing owns its name, an ordinary error to
    // the library; a write into a locked collection is one as well.
    if (outcome.errorString.contains(QLatin1String("org.freedesktop.secrets")))
        return L10n::string(QStringLiteral("桌面上没有运行中的钥匙串服务（Secret Service）"));
    if (outcome.errorString.contains(QLatin1String("locked"), Qt::CaseInsensitive))
        return L10n::string(QStringLiteral("钥匙串已锁定，或拒绝了访问"));
    return outcome.errorString;
}

} // namespace

SecretLookup KeychainSecretStore::read(const QString& service, const QString& account)
{
    const JobOutcome outcome = runJob([service, account]() -> QKeychain::Job* {
        auto* job = new QKeychain::ReadPasswordJob(service);
        job->setKey(account);
        return job;
    });
    if (outcome.error == QKeychain::NoError)
        return {SecretLookup::Status::found, outcome.data, {}};
    if (outcome.error == QKeychain::EntryNotFound)
        return {};
    return {SecretLookup::Status::failed, {}, refusal(outcome)};
}

bool KeychainSecretStore::write(const QString& service, const QString& account, const QByteArray& value,
                                QString* error)
{
    const JobOutcome outcome = runJob([service, account, value]() -> QKeychain::Job* {
        auto* job = new QKeychain::WritePasswordJob(service);
        job->setKey(account);
        job->setBinaryData(value);
        return job;
    });
    if (outcome.error == QKeychain::NoError)
        return true;
    if (error)
        *error = refusal(outcome);
    return false;
}

bool KeychainSecretStore::remove(const QString& service, const QString& account, QString* error)
{
    const JobOutcome outcome = runJob([service, account]() -> QKeychain::Job* {
        auto* job = new QKeychain::DeletePasswordJob(service);
        job->setKey(account);
        return job;
    });
    if (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound)
        return true;
    if (error)
        *error = refusal(outcome);
    return false;
}

} // namespace vesk
