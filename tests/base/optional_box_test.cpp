#include "core/base/optional_box.h"

#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <optional>

using namespace vesk;

// A copy holds a value of its own: changing one box, or the value inside it, never shows in the
// other, whichever way it was copied or assigned.
TEST(OptionalBoxTest, CopiesNeverShareTheirValue)
{
    OptionalBox<QList<int>> original = QList<int>{1, 2};
    OptionalBox<QList<int>> constructed = original;
    OptionalBox<QList<int>> assigned;
    assigned = original;
    OptionalBox<QList<int>> overwritten = QList<int>{9};
    overwritten = original;
    constructed->append(3);
    assigned->clear();
    overwritten.reset();
    EXPECT_EQ(*original, (QList<int>{1, 2}));
    EXPECT_EQ(*constructed, (QList<int>{1, 2, 3}));
    EXPECT_TRUE(assigned && assigned->isEmpty());
    EXPECT_FALSE(overwritten);

    const OptionalBox<QList<int>>& itself = original;
    original = itself; // keeps its value
    EXPECT_EQ(original, (QList<int>{1, 2}));
    OptionalBox<QList<int>> moved = std::move(original);
    EXPECT_EQ(moved, (QList<int>{1, 2}));
}

// It reads, compares and converts as std::optional does: an absent value differs from a present
// empty one, and both survive a trip through std::optional either way.
TEST(OptionalBoxTest, BehavesAsTheOptionalItStandsFor)
{
    const std::optional<QString> cases[] = {std::nullopt, QString(), QStringLiteral(""), QStringLiteral("运行 7")};
    for (const std::optional<QString>& plain : cases) {
        SCOPED_TRACE(plain ? "present: " + plain->toStdString() : std::string("absent"));
        const OptionalBox<QString> box = plain;
        EXPECT_EQ(box.has_value(), plain.has_value());
        EXPECT_EQ(bool(box), plain.has_value());
        EXPECT_TRUE(box == plain);
        EXPECT_EQ(std::optional<QString>(box), plain);
        EXPECT_EQ(box.value_or(QStringLiteral("fallback")), plain.value_or(QStringLiteral("fallback")));
        EXPECT_EQ(box == std::nullopt, !plain);
        if (plain)
            EXPECT_EQ(box.value(), *plain);
        else
            EXPECT_THROW((void)box.value(), std::bad_optional_access);
        for (const std::optional<QString>& other : cases)
            EXPECT_EQ(box == OptionalBox<QString>(other), plain == other);
        // Assigned from an optional, it takes its value or lets go of its own.
        OptionalBox<QString> assigned = QStringLiteral("old");
        assigned = plain;
        EXPECT_EQ(assigned, box);
        assigned = QStringLiteral("old");
        assigned = std::optional<QString>(plain);
        EXPECT_EQ(assigned, box);
    }

    OptionalBox<QList<int>> empty = QList<int>{};
    EXPECT_NE(empty, OptionalBox<QList<int>>());
    EXPECT_EQ(empty, QList<int>{});
    EXPECT_NE(OptionalBox<QList<int>>(), QList<int>{}); // absent is not equal to any value
    empty.emplace(QList<int>{4, 5});
    EXPECT_EQ(empty, (QList<int>{4, 5}));
    empty = std::nullopt;
    EXPECT_FALSE(empty);
    static_assert(sizeof(OptionalBox<QList<int>>) == sizeof(void*));
}
