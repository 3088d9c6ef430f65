#include "core/base/look_alike_fold.h"

#include "core/base/text_units.h"

#include <gtest/gtest.h>

using vesk::text::LookAlikeFold;

// Combining marks read as nothing, on their own or carried by a precomposed letter; what has no
// mark (Chinese, a Hangul syllable, which decomposes into letters) reads as before. Each unit of
// the reading still points at the code point it came from.
TEST(LookAlikeFold, CombiningMarksReadAsNothing)
{
    using vesk::text::u;
    const std::pair<const char*, const char*> cases[] = {
        {"u\u0301pload", "upload"},
        {"de\u0301lete", "delete"},
        {"d\u00E9lete", "delete"},
        {"pu\u0308\u0323sh", "push"},
        {"\u01D8", "u"},
        {"\u20DDsend", "send"},
        {"删除 한국", "删除 한국"},
    };
    for (const auto& [written, read] : cases)
        EXPECT_EQ(LookAlikeFold::of(u(written)).text, u(read)) << written;

    const LookAlikeFold fold = LookAlikeFold::of(u("u\u0301pload"));
    EXPECT_EQ(fold.origin, (QList<qsizetype>{0, 2, 3, 4, 5, 6}));
}

// A backslash that ends a line joins it to the next once the text is folded: a full-width
// backslash, or an invisible or combining mark between it and the break, joins as well. Kept
// continuations leave the text as it reads.
TEST(LookAlikeFold, ContinuedLinesJoinOnTheFolding)
{
    using vesk::text::u;
    using C = LookAlikeFold::LineContinuations;
    const std::pair<const char*, const char*> cases[] = {
        {"a \\\nb", "a b"},
        {"a \\\r\nb", "a b"},
        {"a \uFF3C\nb", "a b"},
        {"a \\\u200B\nb", "a b"},
        {"a \\\u0301\nb", "a b"},
        {"a \\ \nb", "a \\ \nb"},
        {"a \\b\n", "a \\b\n"},
    };
    for (const auto& [written, read] : cases) {
        EXPECT_EQ(LookAlikeFold::of(u(written), C::joined).text, u(read)) << written;
        EXPECT_EQ(LookAlikeFold::of(u(written), C::kept).text.contains(u'\n'), u(written).contains(u'\n')) << written;
    }
    const QString written = u("curl x \uFF3C\u200B\n-d y");
    const LookAlikeFold fold = LookAlikeFold::of(written, C::joined);
    ASSERT_EQ(fold.text, u("curl x -d y"));
    EXPECT_EQ(fold.origin[fold.text.indexOf(u'-')], written.indexOf(u'-'));
    EXPECT_EQ(fold.origin.size(), fold.text.size());
}
