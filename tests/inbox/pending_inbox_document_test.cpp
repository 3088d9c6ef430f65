#include "core/inbox/pending_inbox_document.h"

#include "inbox/inbox_fixtures.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::inboxItem;
using test::u;
using Items = QList<PendingActionsSnapshotItem>;
using P = PendingInboxPersistence;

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

} // namespace
} // namespace vesk
