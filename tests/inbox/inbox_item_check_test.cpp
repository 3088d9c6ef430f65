#include "core/inbox/inbox_item_check.h"

#include "inbox/inbox_fixtures.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::inboxItem;
using test::inboxT0;
using test::u;

// A writer reuses an item's text when its check is the one it wrote: an item equal to the written
// one but made anew (read again, rebuilt by a merge) must get the same value, whatever its texts'
// storage or its dates' zone; a change of only where one text ends and the next begins must not.
TEST(InboxItemCheckTest, EqualItemsAgreeAndAMovedBoundaryDoesNot)
{
    PendingActionsSnapshotItem item = inboxItem("a", "整理周报");
    item.detail = u("ab");
    item.deliverable = u("c");
    item.acceptanceCriteria = QStringList{u("x")};
    item.createdAt = inboxT0;
    PendingActionsSnapshotItem rebuilt = inboxItem("a", "整理周报");
    rebuilt.detail = u("a") + u("b");
    rebuilt.deliverable = u("c");
    rebuilt.acceptanceCriteria = QStringList{u("x")};
    rebuilt.createdAt = inboxT0.toTimeZone(QTimeZone("Asia/Shanghai"));
    ASSERT_NE(item.detail->constData(), rebuilt.detail->constData());
    ASSERT_EQ(item, rebuilt);

    InboxItemCheck check;
    EXPECT_EQ(check(item), check(rebuilt));
    PendingActionsSnapshotItem moved = item;
    moved.detail = u("a");
    moved.deliverable = u("bc");
    EXPECT_NE(check(moved), check(item));
    EXPECT_EQ(check(item), check(rebuilt)); // the buffer reused between items holds nothing over
}

} // namespace
} // namespace vesk
