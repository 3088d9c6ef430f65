#include "core/base/exclusive_file_lock.h"

#include "support/test_helpers.h"

#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace vesk {
namespace {

// One holder at a time, also within one process; free again when the holder goes; a link planted
// in place of the lock file is not followed.
TEST(ExclusiveFileLockTest, OneHolderAtATime)
{
    test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("name.lock"));
    ExclusiveFileLock::Attempt first = ExclusiveFileLock::tryTake(path);
    ASSERT_TRUE(first.lock);
    EXPECT_EQ(test::fileMode(path), 0600);
    const ExclusiveFileLock::Attempt second = ExclusiveFileLock::tryTake(path);
    EXPECT_FALSE(second.lock);
    EXPECT_TRUE(second.heldElsewhere);
    first.lock.reset();
    EXPECT_TRUE(ExclusiveFileLock::tryTake(path).lock);

    const QString planted = dir.filePath(QStringLiteral("planted.lock"));
    ASSERT_EQ(::symlink(QFile::encodeName(dir.filePath(QStringLiteral("victim"))).constData(),
                        QFile::encodeName(planted).constData()),
              0);
    const ExclusiveFileLock::Attempt linked = ExclusiveFileLock::tryTake(planted);
    EXPECT_FALSE(linked.lock);
    EXPECT_FALSE(linked.heldElsewhere);
    EXPECT_FALSE(linked.error.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("victim"))));
}

} // namespace
} // namespace vesk
