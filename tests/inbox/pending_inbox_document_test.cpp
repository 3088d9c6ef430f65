#include "core/inbox/pending_inbox_document.h"

#include "inbox/inbox_fixtures.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {
namespace {

using test::inboxItem;
using test::u;
using Items = QList<PendingActionsSnapshotItem>;
using P = PendingInboxPersistence;
using inboxfile::OpenInboxFile;

class OpenInboxFileTest : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    void write(const QString& at, const QByteArray& text, QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Truncate) const
    {
        QFile file(at);
        ASSERT_TRUE(file.open(mode));
        ASSERT_EQ(file.write(text), text.size());
    }
    std::unique_ptr<OpenInboxFile> open(const QString& at) const
    {
        const int descriptor = ::open(QFile::encodeName(at).constData(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(descriptor, 0);
        return std::make_unique<OpenInboxFile>(descriptor);
    }
    // Sets the modification time, so that a change that keeps the size is told apart whatever the
    // clock's grain.
    static void setModified(const QString& at, time_t seconds)
    {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(at).constData(), times, 0), 0);
    }

    test::TempDir dir;
};

// The bytes are those the file held when opened: a replace of the path does not change them, a
// change of the file itself (its size, or its time with the same size) makes them unreadable, and
// so does a slice past its end. A read leaves room after the bytes for a parser to read past them.
TEST_F(OpenInboxFileTest, ReadsTheFileAsOpenedOrNothing)
{
    const QString at = path("inbox.json");
    write(at, "[1,2,3]");
    setModified(at, 1'700'000'000);
    const auto replaced = open(at);
    write(path("next.json"), "[4,5,6,7]");
    ASSERT_EQ(::rename(QFile::encodeName(path("next.json")).constData(), QFile::encodeName(at).constData()), 0);
    const std::optional<QByteArray> read = replaced->read(1, 5);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, QByteArray("1,2,3"));
    EXPECT_GE(const_cast<QByteArray&>(*read).data_ptr().freeSpaceAtEnd(), JsonFile::readSpare);
    EXPECT_EQ(replaced->read(0, 7), QByteArray("[1,2,3]"));
    EXPECT_EQ(replaced->read(1, 7), std::nullopt);
    EXPECT_EQ(replaced->read(-1, 2), std::nullopt);

    setModified(at, 1'700'000'000);
    const auto sameSize = open(at);
    write(at, "[9,9,9,9]", QIODevice::ReadWrite);
    setModified(at, 1'700'000'001);
    EXPECT_EQ(sameSize->read(0, 9), std::nullopt);

    const auto grown = open(at);
    write(at, "]", QIODevice::Append);
    EXPECT_EQ(grown->read(0, 9), std::nullopt);
}

// The texts that recur across items are decoded once and shared; every item still reads back with
// its own values, repeated or not, in every field that shares them.
TEST(PendingInboxDocumentTest, RecurringTextsReadBackAsWritten)
{
    test::TempDir dir;
    Items items;
    for (int i = 0; i < 6; ++i) {
        auto item = inboxItem(QByteArray::number(i).constData(), "整理周报", i % 2 ? "done" : "pending");
        item.actionType = i % 3 ? u("action") : u("communication");
        item.relatedApp = i % 2 ? u("飞书") : u("Feishu");
        item.projectID = QStringLiteral("project-%1").arg(i % 4);
        item.recipientName = i % 3 ? std::optional<QString>(u("张经理")) : std::nullopt;
        item.resolvedBy = i % 2 ? std::optional<QString>(u("auto")) : std::optional<QString>(u("user"));
        item.deliverable = i == 5 ? u("更新后的方案文档，比别的都长一些") : u("更新后的方案文档");
        item.groupID = QStringLiteral("group:live:%1").arg(i / 2);
        item.acceptanceCriteria = QStringList{u("文档已更新"), i % 2 ? u("已确认") : u("文档已更新")};
        item.confirmationNotes = QStringList{u("已确认")};
        items.append(item);
    }
    const QString at = dir.filePath(P::fileName);
    P(at).save(items);
    EXPECT_EQ(P(at).load(), items);
}

// The files this process holds open whose path now names another file (or none): disk space no
// one sees.
int replacedFilesHeld(const QString& path)
{
    int held = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        const QByteArray link = QFile::encodeName(QStringLiteral("/proc/self/fd/") + entry);
        const ssize_t n = ::readlink(link.constData(), target, sizeof target);
        if (n > 0 && QByteArray(target, qsizetype(n)) == QFile::encodeName(path) + " (deleted)")
            ++held;
    }
    return held;
}

// A bulk change's list read from the file is read again from the file each write leaves, saves one
// after another and saves still on their way alike, so no replaced file stays held; the undo then
// restores the items as they were taken.
TEST(PendingInboxDocumentTest, AListReadFromTheFileFollowsEachWrite)
{
    test::TempDir dir;
    const QString at = dir.filePath(P::fileName);
    const Items taken = {inboxItem("a", "整理周报"), inboxItem("b", "回复邮件"), inboxItem("c", "提交报销")};
    Items current = taken;
    current[1] = current[1].withStatus(QStringLiteral("done"));
    {
        P seed(at);
        const auto token = seed.takeSnapshot(taken, {}, test::inboxT0, P::completionKind);
        seed.finish(current, {}, {}, token);
    }
    P store(at);
    ASSERT_TRUE(store.hasAppliedBatch());
    current.append(inboxItem("d", "新的"));
    store.save(current);
    current[0].title += u("（已改）");
    store.saveInBackground(current);
    current.append(inboxItem("e", "又一个"));
    store.saveInBackground(current);
    store.flush();
    EXPECT_EQ(replacedFilesHeld(at), 0);
    const auto restored = store.undo(current);
    ASSERT_TRUE(restored);
    EXPECT_EQ(*restored, P::restore(taken, current, {}));
    EXPECT_EQ(P(at).load(), *restored);
}

} // namespace
} // namespace vesk
