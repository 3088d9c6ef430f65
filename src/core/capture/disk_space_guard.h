#pragma once

#include "core/base/clock.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <stop_token>

namespace vesk {

// Whether the disk of the data folder has room for what a recording writes (screenshots, the
// frames manifest, the analysis). It is full once a write of the recording was refused for want
// of room, or when less than `fullBelowBytes` are free; it stays full until `roomAgainBytes` are
// free again, so that a sliver of space does not let a recording start that fails at once. The
// free space is read every `checkInterval` while it is full and while the owner watches (a
// recording runs). Main thread; the clock must outlive it.
class DiskSpaceGuard final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isFull READ isFull NOTIFY fullChanged)

public:
    static constexpr qint64 fullBelowBytes = qint64(1) << 20;
    static constexpr qint64 roomAgainBytes = qint64(8) << 20;
    static constexpr std::chrono::seconds checkInterval{10};

    DiskSpaceGuard(QString folder, Clock& clock, QObject* parent = nullptr);
    ~DiskSpaceGuard() override;

    bool isFull() const { return full_; }
    // What the user is told while the disk is full, in the running language; empty otherwise.
    QString message() const;
    // A write of the recording failed with the writer's cause `error` (JsonFile::writeErrorText):
    // true, and full from now on, when the disk had no room for it.
    bool noteWriteFailure(const QString& error);
    // Reads the free space now.
    void check();
    // While on (and whenever full) the free space is read every interval; turning it on reads it
    // at once.
    void setWatching(bool on);

signals:
    void fullChanged();

private:
    void setFull(bool full);
    void updatePolling();
    QCoro::Task<void> poll(std::stop_token token);

    QString folder_;
    Clock& clock_;
    bool full_ = false;
    bool watching_ = false;
    std::unique_ptr<std::stop_source> polling_;
};

} // namespace vesk
