#pragma once

#include <QString>

#include <memory>

namespace vesk {

// An exclusive advisory lock (flock) on a file, held while the object lives and dropped by the
// kernel when the process ends, however it ends: nothing stale is left to clean up. Claiming with a
// lock is atomic where "is anyone there? then I am" is not: of two processes that try at the same
// instant, exactly one holds it. The lock file itself stays in place (removing it would let a
// later process lock a new file while an earlier one still holds the old). Any thread.
class ExclusiveFileLock {
public:
    ~ExclusiveFileLock();
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

    // What one try to take the lock gave.
    struct Attempt {
        std::unique_ptr<ExclusiveFileLock> lock;  // set when taken
        // Not taken because another holder has it: another process, or another lock object in this
        // one (each opens the file anew).
        bool heldElsewhere = false;
        QString error;  // why it was not taken
    };

    // Takes the lock on `path` without waiting, creating the file 0600 when it is missing. A link
    // in place of the file is not followed.
    static Attempt tryTake(const QString& path);

    const QString& path() const { return path_; }

private:
    ExclusiveFileLock(QString path, int fd);

    QString path_;
    int fd_ = -1;
};

} // namespace vesk
