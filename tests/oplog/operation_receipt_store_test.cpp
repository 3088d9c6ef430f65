#include "core/oplog/operation_receipt_store.h"

#include "execution/execution_test_support.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

const QUuid receiptSession = QUuid::fromString(QStringLiteral("11111111-2222-3333-4444-555555555555"));

OperationReceipt receiptOf(const QString& title, OperationReceipt::Kind kind, qint64 minute,
                           std::optional<QString> itemID = std::nullopt, std::optional<QString> runID = std::nullopt)
{
    OperationReceipt r;
    r.id = QUuid::createUuid();
    r.sessionID = receiptSession;
    r.kind = kind;
    r.itemTitle = title;
    r.itemID = std::move(itemID);
    r.status = kind == OperationReceipt::Kind::dispatch ? OperationReceiptStatus::handoffPending : OperationReceiptStatus::scheduled;
    r.runID = std::move(runID);
    r.createdAt = t0.addSecs(60 * minute);
    return r;
}

AgentExecutionRun runTo(const QString& id, AgentExecutionStatus status, const std::optional<QString>& note)
{
    AgentExecutionPackage package;
    package.taskID = QStringLiteral("task");
    package.createdAt = t0;
    AgentExecutionRun run(id, QStringLiteral("task"), AgentTarget::qoder, std::nullopt, std::nullopt, package, t0);
    int minute = 0;
    for (const AgentExecutionStatus step : pathTo(status))
        run.transition(step, AgentExecutionEvidenceSource::adapter, note, std::nullopt, std::nullopt, t0.addSecs(60 * ++minute));
    return run;
}

class OperationReceiptStoreTest : public ::testing::Test {
protected:
    QString path() const { return dir.filePath(QStringLiteral("support/operation-receipts.json")); }
    QByteArray fileText() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void writeFile(const QByteArray& text)
    {
        QDir().mkpath(dir.filePath(QStringLiteral("support")));
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    TempDir dir;
};

} // namespace

TEST_F(OperationReceiptStoreTest, RecordsMergeByIdOrRunAndWriteTheDocumentedFile)
{
    OperationReceiptStore store(path());
    store.record(QList<OperationReceipt>{});
    EXPECT_FALSE(QFile::exists(path()));

    OperationReceipt first = receiptOf(QStringLiteral("写周报"), OperationReceipt::Kind::schedule, 0, QStringLiteral("T1"));
    first.id = QUuid::fromString(QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001"));
    first.turn = 2;
    const OperationReceipt dispatch = receiptOf(QStringLiteral("修复登录"), OperationReceipt::Kind::dispatch, 1, {}, QStringLiteral("R1"));
    const OperationReceipt third = receiptOf(QStringLiteral("买票"), OperationReceipt::Kind::createInstance, 2);
    store.record({first, dispatch, third});

    OperationReceipt replaced = first;
    replaced.status = OperationReceiptStatus::updated;
    replaced.kind = OperationReceipt::Kind::edit;
    OperationReceipt sameRun = receiptOf(QStringLiteral("修复登录"), OperationReceipt::Kind::dispatch, 5, {}, QStringLiteral("R1"));
    sameRun.status = OperationReceiptStatus::running;
    store.record({replaced, sameRun});
    EXPECT_EQ(store.receipts(receiptSession), (QList<OperationReceipt>{replaced, third, sameRun}));

    OperationReceiptStore reread(path());
    EXPECT_EQ(reread.receipts(receiptSession), store.receipts(receiptSession));
    EXPECT_TRUE(fileText().startsWith(
        "[\n  {\n    \"createdAt\" : \"2026-03-01T09:00:00Z\",\n    \"id\" : \"AAAAAAAA-0000-0000-0000-000000000001\",\n"
        "    \"itemID\" : \"T1\",\n    \"itemTitle\" : \"写周报\",\n    \"kind\" : \"edit\",\n"
        "    \"sessionID\" : \"11111111-2222-3333-4444-555555555555\",\n    \"status\" : \"updated\",\n    \"turn\" : 2\n  },\n"))
        << fileText().constData();
}

TEST_F(OperationReceiptStoreTest, AReceiptOfANewerBuildCostsOnlyItselfAndTheFileIsKeptAside)
{
    OperationReceiptStore(path()).record({receiptOf(QStringLiteral("甲"), OperationReceipt::Kind::schedule, 0),
                                         receiptOf(QStringLiteral("乙"), OperationReceipt::Kind::schedule, 1)});
    QByteArray text = fileText();
    const qsizetype second = text.lastIndexOf("\"scheduled\"");
    ASSERT_GT(second, 0);
    text.replace(second, 11, "\"teleported\"");
    writeFile(text);

    OperationReceiptStore store(path());
    const QList<OperationReceipt> loaded = store.receipts(receiptSession);
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].itemTitle, QStringLiteral("甲"));

    store.record(receiptOf(QStringLiteral("丙"), OperationReceipt::Kind::schedule, 2));
    const QStringList aside = QDir(dir.filePath(QStringLiteral("support"))).entryList({QStringLiteral("operation-receipts.json.corrupt-*")});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(dir.filePath(QStringLiteral("support/") + aside[0]));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), text);
    EXPECT_EQ(OperationReceiptStore(path()).receipts(receiptSession).size(), 2);
}

TEST_F(OperationReceiptStoreTest, SummaryKeepsTheNewestPerItemAndKind)
{
    OperationReceiptStore store(path());
    EXPECT_EQ(store.summaryText(receiptSession), std::nullopt);
    OperationReceipt failed = receiptOf(QStringLiteral("写周报"), OperationReceipt::Kind::dispatch, 3, QStringLiteral("T1"), QStringLiteral("R"));
    failed.status = OperationReceiptStatus::failed;
    failed.failureReason = QStringLiteral("找不到输入框");
    OperationReceipt other = receiptOf(QStringLiteral("写周报"), OperationReceipt::Kind::schedule, 1);
    other.sessionID = QUuid::createUuid();
    store.record({
        receiptOf(QStringLiteral("写周报"), OperationReceipt::Kind::schedule, 0, QStringLiteral("T1")),
        failed, // listed before the newer schedule, but later by time
        receiptOf(QStringLiteral("写周报"), OperationReceipt::Kind::schedule, 2, QStringLiteral("T1")),
        receiptOf(QStringLiteral("开会"), OperationReceipt::Kind::schedule, 4),
        receiptOf(QStringLiteral("开会"), OperationReceipt::Kind::schedule, 5), // another item, same title: one line
        other,
    });
    EXPECT_EQ(store.summaryText(receiptSession),
              QStringLiteral("「写周报」已加入日程。\n「写周报」失败：找不到输入框。\n「开会」已加入日程。"));
    EXPECT_EQ(store.latest(QStringLiteral("写周报"), std::nullopt)->sessionID, other.sessionID);
    EXPECT_EQ(store.latest(QStringLiteral("写周报"), receiptSession)->createdAt, t0.addSecs(120));
    EXPECT_EQ(store.latest(QStringLiteral("写"), std::nullopt), std::nullopt);
}

TEST_F(OperationReceiptStoreTest, RefreshFollowsRunsAndWritesOnlyOnChange)
{
    OperationReceipt running = receiptOf(QStringLiteral("乙"), OperationReceipt::Kind::dispatch, 1, {}, QStringLiteral("R2"));
    running.status = OperationReceiptStatus::failed;
    running.failureReason = QStringLiteral("旧原因");
    OperationReceiptStore store(path());
    store.record({receiptOf(QStringLiteral("甲"), OperationReceipt::Kind::dispatch, 0, {}, QStringLiteral("R1")), running,
                  receiptOf(QStringLiteral("丙"), OperationReceipt::Kind::dispatch, 2, {}, QStringLiteral("R3"))});
    const QList<AgentExecutionRun> runs = {runTo(QStringLiteral("R1"), AgentExecutionStatus::failed, QStringLiteral("粘贴失败")),
                                           runTo(QStringLiteral("R2"), AgentExecutionStatus::running, QStringLiteral("在跑"))};
    store.refresh(runs);
    const QList<OperationReceipt> after = store.receipts(receiptSession);
    EXPECT_EQ(after[0].text(), QStringLiteral("「甲」失败：粘贴失败。"));
    EXPECT_EQ(after[1].text(), QStringLiteral("「乙」执行中。"));
    EXPECT_EQ(after[2].status, OperationReceiptStatus::handoffPending); // no run: untouched

    ASSERT_TRUE(QFile::remove(path()));
    store.refresh(runs);
    EXPECT_FALSE(QFile::exists(path()));

    store.updateDispatch(QStringLiteral("R3"), OperationReceiptStatus::filledIn, std::nullopt, AgentDispatchStage::submit,
                         QStringLiteral("E1"));
    store.updateDispatch(QStringLiteral("R9"), OperationReceiptStatus::failed, std::nullopt, std::nullopt, std::nullopt);
    const OperationReceipt updated = OperationReceiptStore(path()).receipts(receiptSession).at(2);
    EXPECT_EQ(updated.status, OperationReceiptStatus::filledIn);
    EXPECT_EQ(updated.failureStage, AgentDispatchStage::submit);
    EXPECT_EQ(updated.failureCode, QStringLiteral("E1"));
}

// A full disk: the caller hears of it, the file keeps what it had, and the receipts stay in memory
// for the next write, which keeps them all.
TEST_F(OperationReceiptStoreTest, AFullDiskIsReportedAndTheNextWriteKeepsEveryReceipt)
{
    OperationReceiptStore store(path());
    const OperationReceipt first = receiptOf(QStringLiteral("写周报"), OperationReceipt::Kind::schedule, 0);
    const OperationReceipt second = receiptOf(QStringLiteral("买票"), OperationReceipt::Kind::createInstance, 1);
    const OperationReceipt third = receiptOf(QStringLiteral("修复登录"), OperationReceipt::Kind::edit, 2);
    EXPECT_EQ(store.record(first), std::nullopt);
    const QByteArray before = fileText();
    std::optional<QString> failure;
    {
        const ScopedFileSizeLimit diskFull(before.size());
        failure = store.record(second);
    }
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(*failure, QStringLiteral("Unknown error"));
    EXPECT_EQ(fileText(), before);
    EXPECT_EQ(OperationReceiptStore(path()).receipts(receiptSession), (QList<OperationReceipt>{first}));

    EXPECT_EQ(store.record(third), std::nullopt);
    EXPECT_EQ(OperationReceiptStore(path()).receipts(receiptSession), (QList<OperationReceipt>{first, second, third}));
}
