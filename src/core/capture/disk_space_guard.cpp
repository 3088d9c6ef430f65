#include "core/capture/disk_space_guard.h"

#include "core/base/background.h"
#include "core/base/json.h"
#include "core/base/log.h"
#include "core/config/l10n.h"

#include <QPointer>
#include <QStorageInfo>

#include <cerrno>

namespace vesk {

namespace {
const QString kTag = QStringLiteral("Recording");
}

DiskSpaceGuard::DiskSpaceGuard(QString folder, Clock& clock, QObject* parent)
    : QObject(parent)
    , folder_(std::move(folder))
    , clock_(clock)
{
}

DiskSpaceGuard::~DiskSpaceGuard()
{
    if (polling_)
        polling_->request_stop();
}

QString DiskSpaceGuard::message() const
{
    if (!full_)
        return {};
    return L10n::string(QStringLiteral(
        "磁盘已满，录制无法继续：新的画面和记录都存不下。请清理磁盘空间，空间够用后即可重新开始录制。"));
}

bool DiskSpaceGuard::noteWriteFailure(const QString& error)
{
    if (error != JsonFile::writeErrorText(ENOSPC))
        return false;
    setFull(true);
    return true;
}

void DiskSpaceGuard::check()
{
    QStorageInfo storage(folder_);
    if (!storage.isValid() || !storage.isReady())
        return;  // nothing known: the writes themselves will tell
    const qint64 available = storage.bytesAvailable();
    if (available < 0)
        return;
    if (!full_ && available < fullBelowBytes)
        setFull(true);
    else if (full_ && available >= roomAgainBytes)
        setFull(false);
}

void DiskSpaceGuard::setWatching(bool on)
{
    watching_ = on;
    if (on)
        check();
    updatePolling();
}

void DiskSpaceGuard::setFull(bool full)
{
    if (full_ == full)
        return;
    full_ = full;
    logLine(kTag, full ? QStringLiteral("数据文件夹所在磁盘已满：录制停止") : QStringLiteral("数据文件夹所在磁盘又有空间了"));
    updatePolling();
    emit fullChanged();
}

void DiskSpaceGuard::updatePolling()
{
    const bool wanted = full_ || watching_;
    if (wanted == bool(polling_))
        return;
    if (!wanted) {
        polling_->request_stop();
        polling_.reset();
        return;
    }
    polling_ = std::make_unique<std::stop_source>();
    startDetached(poll(polling_->get_token()), kTag);
}

QCoro::Task<void> DiskSpaceGuard::poll(std::stop_token token)
{
    const QPointer<DiskSpaceGuard> self(this);
    Clock& clock = clock_;
    while (true) {
        co_await clock.sleep(checkInterval, token);
        if (!self || token.stop_requested())
            co_return;
        check();
    }
}

} // namespace vesk
