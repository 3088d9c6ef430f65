#include "core/base/json_tree.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

using namespace vesk;

// The records read from a tree are kept (a recording's frames and decisions): Qt's decoder
// reserves a unit for every byte, three for each Chinese character, and the tree's texts do not
// keep that reserve.
TEST(JsonTreeTexts, AreHeldAtTheirOwnSize)
{
    const struct {
        const char* name;
        QByteArray json;
        QString expected;
    } cases[] = {
        {"ascii", R"(["quarterly report"])", QStringLiteral("quarterly report")},
        {"chinese", R"(["整理季度报告"])", QStringLiteral("整理季度报告")},
        {"mixed", R"(["Review 季度报告 v2"])", QStringLiteral("Review 季度报告 v2")},
        {"escaped", R"(["报告\n\u6574\u7406 \"引用\""])", QStringLiteral("报告\n整理 \"引用\"")},
        {"bad utf-8", QByteArray("[\"\xE6\x95\xB4 \xFF x\"]"), QString::fromUtf8("\xE6\x95\xB4 \xFF x")},
        {"empty", R"([""])", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const jsontree::Tree tree(c.json);
        QString text;
        tree.root().forEachElement([&text](const jsontree::Value& value) { text = value.string(); });
        EXPECT_EQ(text, c.expected);
        EXPECT_LE(text.capacity(), text.size()) << "the decoder's reserve is kept";
    }
}
