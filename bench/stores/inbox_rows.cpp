// The pending inbox at 10,000 suggestions (or the size asked for), with the committed batch of its
// last bulk change (a second copy of the inbox) in the file, as after long use: a cold load, one
// edit saved, and the undo of the last bulk change (which waits for its write), in the process that
// made the change and after a restart. Floors: the file read at its known size and parsed with
// simdjson's validating reader (load); the file's bytes written to another file and synced
// (edit+save, undo; copied inside the kernel from a copy of the seeded file).

#include "bench_stores.h"
#include "support/bench_support.h"

#include "core/base/heap.h"
#include "core/inbox/pending_inbox_persistence.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace vesk::bench {

namespace {

// The bytes of `from` written to `to` (replaced) inside the kernel, then synced.
bool copyAndSyncFloor(const QString& from, const QString& to)
{
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = out >= 0;
    for (ssize_t n = 1; ok && n > 0;) {
        n = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
        ok = n >= 0;
    }
    ok = ok && ::fsync(out) == 0;
    if (out >= 0)
        ok = ::close(out) == 0 && ok;
    ::close(in);
    return ok;
}

using Items = QList<PendingActionsSnapshotItem>;

constexpr int defaultItemCount = 10000;

Items inboxOfSize(int count, const QDateTime& now)
{
    static const char* const verbs[] = {"整理", "回复", "提交", "更新", "确认", "准备"};
    static const char* const objects[] = {"季度汇报材料", "客户反馈邮件", "预算调整表", "上线检查清单", "周会纪要", "招聘面试安排"};
    Items items;
    items.reserve(count);
    for (int i = 0; i < count; ++i) {
        PendingActionsSnapshotItem item;
        item.id = QStringLiteral("session-%1:suggestion-%2").arg(i / 40).arg(i);
        item.title = QString::fromUtf8(verbs[i % 6]) + QString::fromUtf8(objects[(i / 6) % 6]) + QString::number(i);
        item.actionType = i % 3 ? QStringLiteral("action") : QStringLiteral("communication");
        item.priority = i % 3 + 1;
        item.sourceTaskName = QStringLiteral("在飞书文档中编辑第 %1 版方案").arg(i % 97);
        item.relatedApp = QStringLiteral("Feishu");
        item.detail = QStringLiteral("根据上午会议的结论，把第 %1 项改动补充进文档，并标注负责人和截止时间，发给相关同事确认。").arg(i);
        item.deliverable = QStringLiteral("更新后的方案文档");
        item.confidence = 0.55 + (i % 40) / 100.0;
        item.projectID = QStringLiteral("project-%1").arg(i % 12);
        item.recipientName = i % 4 ? std::optional<QString>(QStringLiteral("张经理")) : std::nullopt;
        item.acceptanceCriteria = QStringList{QStringLiteral("文档已更新"), QStringLiteral("相关同事已确认")};
        item.status = i % 10 ? QStringLiteral("pending") : QStringLiteral("done");
        item.userEdited = i % 17 == 0;
        item.createdAt = now.addSecs(-3600LL * (i % 2000));
        item.lastActivityAt = now.addSecs(-600LL * (i % 3000));
        if (i % 5 == 0)
            item.groupID = QStringLiteral("group:live:%1").arg(i % 50, 16, 16, QLatin1Char('0'));
        items.append(item);
    }
    return items;
}

struct InboxBench {
    QString path;
    QString floorPath; // the floor's writes go here
    QString seededPath; // a copy of the file as seeded: what a save writes, give or take an edit
    QDateTime now = QDateTime(QDate(2025, 6, 2), QTime(9, 0), Qt::UTC);
    Items items;
    std::unique_ptr<PendingInboxPersistence> cold;
    std::unique_ptr<PendingInboxPersistence> warm;
    int edits = 0;
    double onMainMs = 0;
    bool settledShown = false;
};

} // namespace

StoreRows inboxRows(const QString& folder, int size)
{
    const int itemCount = size > 0 ? size : defaultItemCount;
    auto bench = std::make_shared<InboxBench>();
    bench->path = QDir(folder).filePath(PendingInboxPersistence::fileName);
    bench->items = inboxOfSize(itemCount, bench->now);
    {
        PendingInboxPersistence seed(bench->path);
        const auto token = seed.takeSnapshot(bench->items, QStringLiteral("suggestion-dedup-staleness-v1"), bench->now,
                                             PendingInboxPersistence::backfillKind);
        seed.finish(bench->items, {}, {}, token);
    }
    bench->warm = std::make_unique<PendingInboxPersistence>(bench->path);
    bench->floorPath = QDir(folder).filePath(QStringLiteral("floor.json"));
    bench->seededPath = QDir(folder).filePath(QStringLiteral("seeded.json"));
    expect("inbox", QFile::copy(bench->path, bench->seededPath), "seeded file not copied");
    // The floor writes the seeded file's bytes and syncs them. They are copied by the kernel from
    // the copy's cached pages rather than held in this process, so that the rows' peaks are of the
    // inbox's memory, not of 80 MB the benchmark keeps for its floor.
    const auto writeFloor = [bench] {
        expect("inbox", copyAndSyncFloor(bench->seededPath, bench->floorPath), "floor write failed");
    };

    StoreRows rows;
    rows.size = QStringLiteral("items=%1 file=%2MB").arg(itemCount).arg(QFileInfo(bench->path).size() / 1e6, 0, 'f', 1);
    rows.operations.append({QStringLiteral("load"),
                            [bench] { bench->cold = std::make_unique<PendingInboxPersistence>(bench->path); },
                            [bench, itemCount] { expect("inbox", bench->cold->load()->size() == itemCount, "load lost items"); },
                            [bench] { expect("inbox", readAndParseFloor({bench->path}) > 0, "floor read failed"); }});
    // The save hands the inbox to the writer thread; the row waits for the write to end, and
    // main_thread is the part the caller's thread spent.
    // The load row's persistence is the load's, not the save's: it is let go (and the heap it
    // freed handed back) before the rows that follow, whose peaks are of their own work.
    rows.operations.append({QStringLiteral("edit+save"),
                            [bench, size = rows.size] {
                                if (bench->cold) {
                                    // Once: what the loaded inbox keeps resident, its read's
                                    // buffers handed back (beside the bench's own items).
                                    if (!bench->settledShown) {
                                        releaseFreedHeap();
                                        std::printf("stores: inbox    %-24s %-12s settled_rss=%7.1f MB\n", qPrintable(size), "load",
                                                    residentMegabytes());
                                        bench->settledShown = true;
                                    }
                                    bench->cold.reset();
                                    releaseFreedHeap();
                                }
                            },
                            [bench, itemCount] {
                                const int index = (bench->edits++ * 7919) % itemCount;
                                auto content = bench->items[index].content();
                                content.title += QStringLiteral("（已改）");
                                bench->items[index] = bench->items[index].applying(content, true);
                                QElapsedTimer onMain;
                                onMain.start();
                                bench->warm->saveInBackground(bench->items);
                                bench->onMainMs = onMain.nsecsElapsed() / 1e6;
                                bench->warm->flush();
                            },
                            writeFloor, [bench] { return bench->onMainMs; }});
    rows.operations.append({QStringLiteral("undo"),
                            [bench, itemCount] {
                                // The last bulk change: an automatic completion of ten suggestions.
                                const auto token = bench->warm->takeSnapshot(bench->items, {}, bench->now,
                                                                             PendingInboxPersistence::completionKind);
                                Items after = bench->items;
                                for (int i = 1; i < itemCount; i += std::max(1, itemCount / 10)) {
                                    after[i] = after[i].withStatus(QStringLiteral("done"));
                                    after[i].resolvedBy = QStringLiteral("auto");
                                }
                                bench->warm->finish(after, {}, {}, token);
                                bench->items = after;
                            },
                            [bench, itemCount] {
                                const auto restored = bench->warm->undo(bench->items);
                                expect("inbox", restored && restored->size() == itemCount, "undo lost items");
                                bench->items = *restored;
                            },
                            writeFloor});
    // The same undo after a restart: the batch is read from the file, its items decoded from there.
    rows.operations.append({QStringLiteral("undo, reopened"),
                            [bench, itemCount] {
                                const auto token = bench->warm->takeSnapshot(bench->items, {}, bench->now,
                                                                             PendingInboxPersistence::completionKind);
                                Items after = bench->items;
                                for (int i = 2; i < itemCount; i += std::max(1, itemCount / 10)) {
                                    after[i] = after[i].withStatus(QStringLiteral("done"));
                                    after[i].resolvedBy = QStringLiteral("auto");
                                }
                bench->warm->finish(after, {}, {}, token);
                                bench->items = after;
                                // Read as a start reads it, untimed, with nothing left of the
                                // process that made the change (a restart holds one inbox).
                                bench->warm.reset();
                                releaseFreedHeap();
                                bench->warm = std::make_unique<PendingInboxPersistence>(bench->path);
                                expect("inbox", bench->warm->hasAppliedBatch(), "no batch to undo");
                            },
                            [bench, itemCount] {
                                const auto restored = bench->warm->undo(bench->items);
                                expect("inbox", restored && restored->size() == itemCount, "undo lost items");
                                bench->items = *restored;
                            },
                            writeFloor});
    return rows;
}

} // namespace vesk::bench
