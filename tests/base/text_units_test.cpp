#include "core/base/text_units.h"

#include <string_view>
#include <vector>

#include <gtest/gtest.h>

using namespace vesk;

// Texts handed out of one block read as Qt decodes them, end with a zero as Qt's own texts
// do, and each stays its own: one changed, or the last left, never touches the others' characters.
TEST(TextBlock, TextsShareOneBlockAndStayEachTheirOwn)
{
    const std::string_view inputs[] = {"2025-03-14_09-30-05", "", "/用户/录屏", "a\xff" "b", "/Users/me/Library/x"};
    std::vector<QString> texts;
    {
        text::TextBlock block(4);  // grows past its first reserve
        std::vector<text::TextBlock::Place> places;
        for (const std::string_view input : inputs)
            places.push_back(block.add(input));
        block.seal();
        for (const auto& place : places)
            texts.push_back(block.text(place));
    }
    ASSERT_EQ(texts.size(), std::size(inputs));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i], QString::fromUtf8(inputs[i].data(), qsizetype(inputs[i].size()))) << i;
        EXPECT_FALSE(texts[i].isNull()) << i;
        EXPECT_EQ(texts[i].utf16()[texts[i].size()], u'\0') << i;
    }
    EXPECT_EQ(texts[0].constData() + texts[0].size() + 2, texts[2].constData()) << "one block, in order";

    texts[2].append(QStringLiteral("/更多"));
    texts[0][0] = u'1';
    EXPECT_EQ(texts[2], QStringLiteral("/用户/录屏/更多"));
    EXPECT_EQ(texts[0], QStringLiteral("1025-03-14_09-30-05"));
    EXPECT_EQ(texts[3], QString::fromUtf8("a\xef\xbf\xbd" "b"));
    EXPECT_EQ(texts[4], QStringLiteral("/Users/me/Library/x"));
    // The last holder of the block may grow where the others were.
    QString last = texts[3];
    texts.clear();
    last.append(QStringLiteral("cdefghijklmnopqrstuvwxyz"));
    EXPECT_EQ(last, QString::fromUtf8("a\xef\xbf\xbd" "bcdefghijklmnopqrstuvwxyz"));
}
