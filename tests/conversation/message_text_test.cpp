#include "core/base/text_units.h"
#include "core/conversation/message_reveal_segments.h"
#include "core/conversation/message_text_blocks.h"
#include "core/conversation/message_text_measurer.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vesk;
using MessageTextBlocks::attributedText;
using MessageTextBlocks::blocks;

namespace {

QFont baseFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(13);
    return font;
}

const QColor ink(30, 30, 30);

MessageAttributedText markdown(const QString& text)
{
    return attributedText(blocks(text, MessageTextBlocks::defaultMaxCharactersPerBlock), baseFont(), ink, true);
}

// The attributes at the first character of `fragment` in the rendered text.
MessageTextAttributes at(const MessageAttributedText& text, const QString& fragment)
{
    const qsizetype index = text.string().indexOf(fragment);
    EXPECT_GE(index, 0) << fragment.toStdString();
    return text.attributesAt(index).value_or(MessageTextAttributes());
}

} // namespace

TEST(MessageRevealSegments, StopsAtWordEnds)
{
    using MessageRevealSegments::utf16Offsets;
    EXPECT_TRUE(utf16Offsets(QString()).isEmpty());
    EXPECT_EQ(utf16Offsets(QStringLiteral("Hello world.")), (QList<qsizetype>{5, 11, 12}));
    EXPECT_EQ(utf16Offsets(QStringLiteral("Hello world")), (QList<qsizetype>{5, 11}));
    EXPECT_EQ(utf16Offsets(QStringLiteral("...")), (QList<qsizetype>{1, 2, 3}));
    const QString family = QStringLiteral("👨‍👩‍👧");
    EXPECT_EQ(utf16Offsets(family), QList<qsizetype>{family.size()}) << "a character is never split";

    const QString chinese = QStringLiteral("你好，世界。");
    const QList<qsizetype> offsets = utf16Offsets(chinese);
    ASSERT_GE(offsets.size(), 2);
    EXPECT_EQ(offsets.last(), chinese.size());
    EXPECT_LT(offsets.at(offsets.size() - 2), chinese.size()) << "the final full stop comes in the last step";
    for (qsizetype i = 1; i < offsets.size(); ++i)
        EXPECT_LT(offsets.at(i - 1), offsets.at(i));
}

TEST(MessageTextBlocks, CutsLinesIntoBoundedBlocks)
{
    const QString line = QString(1000, u'x');
    EXPECT_EQ(blocks(line + "\nend", 400), (QStringList{QString(400, u'x'), QString(400, u'x'), QString(200, u'x') + "\n", "end"}));
    for (const std::optional<qsizetype> off : {std::optional<qsizetype>(), std::optional<qsizetype>(0), std::optional<qsizetype>(-1)})
        EXPECT_EQ(blocks(line + "\nb", off), (QStringList{line + "\n", "b"}));
    EXPECT_EQ(blocks(QString(), 400), QStringList{QString()});
    const QStringList trailing = blocks(QStringLiteral("a\n\nb\n"), 400);
    EXPECT_EQ(trailing, (QStringList{"a\n", "\n", "b\n", ""}));
    EXPECT_EQ(trailing.join(QString()), QStringLiteral("a\n\nb\n"));

    const QString emoji = QStringLiteral("👍🏽");
    const QStringList pieces = blocks(emoji.repeated(401), 400);
    ASSERT_EQ(pieces.size(), 2);
    EXPECT_EQ(pieces.at(1), emoji);
    EXPECT_EQ(blocks(QStringLiteral("one\r\ntwo"), 400), QStringList{"one\r\ntwo"}) << "CR LF is one character, not a line feed";
}

TEST(MessageTextBlocks, PlainRenderingIsOneStyle)
{
    const MessageAttributedText plain = attributedText({"a **b**\n", "`c`"}, baseFont(), ink, false);
    ASSERT_EQ(plain.runs().size(), 1);
    EXPECT_EQ(plain.string(), QStringLiteral("a **b**\n`c`"));
    EXPECT_EQ(plain.runs().first().attributes, (MessageTextAttributes{baseFont(), ink, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_TRUE(attributedText({}, baseFont(), ink, false).isEmpty());
    EXPECT_TRUE(attributedText({}, baseFont(), ink, true).isEmpty());
    EXPECT_TRUE(attributedText({"", ""}, baseFont(), ink, true).isEmpty());
}

TEST(MessageTextBlocks, RecognisesHeadingsAndListItems)
{
    using MessageTextBlocks::parseHeading;
    using MessageTextBlocks::parseListItem;
    using Heading = MessageTextBlocks::Heading;
    using Item = MessageTextBlocks::ListItemMatch;
    EXPECT_EQ(parseHeading("  ## 标题  "), (Heading{2, "标题  "}));
    EXPECT_EQ(parseHeading("#### x"), (Heading{4, "x"}));
    for (const char* none : {"##### five", "#x", "###", "### ", "", "   ", "\t# tab"})
        EXPECT_FALSE(parseHeading(QString::fromUtf8(none))) << none;
    EXPECT_EQ(parseHeading("## - item"), (Heading{2, "- item"}));

    EXPECT_EQ(parseListItem("- a"), (Item{"• ", "a", false}));
    EXPECT_EQ(parseListItem(" *  a"), (Item{"• ", " a", false}));
    EXPECT_EQ(parseListItem("\t• a"), (Item{"◦ ", "a", true}));
    EXPECT_EQ(parseListItem("  - a"), (Item{"◦ ", "a", true}));
    EXPECT_EQ(parseListItem("12)   step"), (Item{"12) ", "step", false}));
    EXPECT_EQ(parseListItem("３. 全角"), (Item{"３. ", "全角", false}));
    for (const char* none : {"1.x", "1.", "1 . x", "-a", "a. b", ".) x"})
        EXPECT_FALSE(parseListItem(QString::fromUtf8(none))) << none;
}

TEST(MessageTextBlocks, RendersTheMarkdownSubset)
{
    const QFont base = baseFont();
    const MessageAttributedText text = markdown(QStringLiteral(
        "# 周报\n正文 **重点** 与 `code` 和 **未闭合\n```swift\n  let x = **1**\n```\n- 第一项\n\t2. 嵌套\n\n##### 不是标题\n#### 四级 **粗**"));
    EXPECT_EQ(text.string(), QStringLiteral("周报\n正文 重点 与 code 和 **未闭合\n  let x = **1**\n• 第一项\n2. 嵌套\n\n##### 不是标题\n四级 粗"));

    const MessageTextAttributes h1 = at(text, "周报");
    EXPECT_DOUBLE_EQ(h1.font.pointSizeF(), 13 + 6.5);
    EXPECT_EQ(h1.font.weight(), QFont::DemiBold);
    EXPECT_EQ(h1.paragraphStyle->paragraphSpacingBefore, 10);
    EXPECT_EQ(h1.paragraphStyle->paragraphSpacing, 6);

    const MessageTextAttributes plain = at(text, "正文");
    EXPECT_EQ(plain.font, base);
    EXPECT_EQ(plain.foreground, ink);
    EXPECT_EQ(plain.paragraphStyle->lineSpacing, 3.5);
    EXPECT_EQ(plain.paragraphStyle->paragraphSpacing, 5);
    EXPECT_GE(QFontInfo(at(text, "重点").font).weight(), QFont::Bold);
    const MessageTextAttributes code = at(text, "code");
    EXPECT_TRUE(QFontInfo(code.font).fixedPitch());
    EXPECT_DOUBLE_EQ(code.font.pointSizeF(), 12);
    EXPECT_EQ(code.font.weight(), QFont::Medium);
    EXPECT_NEAR(code.background->alphaF(), 0.09, 0.01);
    EXPECT_EQ(at(text, "**未闭合").font, base) << "an unpaired marker stays as typed";

    // The fence lines vanish; the lines between keep their spaces and stay literal.
    const MessageTextAttributes block = at(text, "  let x");
    EXPECT_TRUE(QFontInfo(block.font).fixedPitch());
    EXPECT_DOUBLE_EQ(block.font.pointSizeF(), 12);
    EXPECT_NEAR(block.background->alphaF(), 0.06, 0.01);
    MessageParagraphStyle codeStyle{3, 3, 4, 10, 10, -10, {}, 0};
    EXPECT_EQ(block.paragraphStyle, codeStyle);
    EXPECT_EQ(at(text, "1**").font, block.font);

    // List items hang: the marker's space is kerned so the text starts at the head indent.
    const MessageTextAttributes bullet = at(text, "• ");
    EXPECT_EQ(bullet.paragraphStyle, (MessageParagraphStyle{3, 0, 4, 2, 18, 0, {18}, 18}));
    const qsizetype space = text.string().indexOf(QStringLiteral("• ")) + 1;
    const double markerWidth = QFontMetricsF(base).horizontalAdvance(QStringLiteral("• "));
    EXPECT_NEAR(*text.attributesAt(space)->kern, 18 - 2 - markerWidth, 1e-9);
    EXPECT_FALSE(bullet.kern);
    EXPECT_EQ(at(text, "2. 嵌套").paragraphStyle, (MessageParagraphStyle{3, 0, 4, 18, 34, 0, {34}, 34}));

    // The line feed after a list item carries its style; after an empty line only font and colour.
    EXPECT_EQ(text.attributesAt(text.string().indexOf(QStringLiteral("第一项\n")) + 3)->paragraphStyle, bullet.paragraphStyle);
    const qsizetype afterEmpty = text.string().indexOf(QStringLiteral("\n\n")) + 1;
    EXPECT_EQ(*text.attributesAt(afterEmpty), (MessageTextAttributes{base, ink, std::nullopt, std::nullopt, std::nullopt}));

    EXPECT_EQ(at(text, "##### 不是标题").font, base);
    const MessageTextAttributes h4 = at(text, "四级");
    EXPECT_DOUBLE_EQ(h4.font.pointSizeF(), 13.5);
    const QFont headingBold = at(text, "粗").font;
    EXPECT_DOUBLE_EQ(headingBold.pointSizeF(), 13.5) << "bold inside a heading is the heading font made bold";
    EXPECT_GE(QFontInfo(headingBold).weight(), QFont::Bold);

    // An unclosed fence makes everything after it code.
    const MessageAttributedText open = markdown(QStringLiteral("  ```\n# 不是标题"));
    EXPECT_EQ(open.string(), QStringLiteral("# 不是标题"));
    EXPECT_TRUE(QFontInfo(open.runs().first().attributes.font).fixedPitch());

    // Literal markers: a lone accent, an empty pair, a lone pair of asterisks.
    for (const QString& literal : {QStringLiteral("a ` b"), QStringLiteral("a `` b"), QStringLiteral("a ** b"), QStringLiteral("****")})
        EXPECT_EQ(markdown(literal).string(), literal) << literal.toStdString();
    EXPECT_EQ(markdown(QStringLiteral("a ` b `` c")).string(), QStringLiteral("a  b ` c")) << "the first pair makes a span";
    EXPECT_EQ(markdown(QStringLiteral("a\r\n# b")).string(), QStringLiteral("a\r\n# b")) << "no line feed, one plain line";
}

TEST(MessageAttributedText, BecomesADocumentWithBlocksPerLine)
{
    const MessageAttributedText text = markdown(QStringLiteral("# 标题\n- 项\n正文"));
    const std::unique_ptr<QTextDocument> document = text.toDocument();
    EXPECT_EQ(document->blockCount(), 3);
    EXPECT_EQ(document->toPlainText(), text.string().replace(u'\n', QChar::ParagraphSeparator).replace(QChar::ParagraphSeparator, u'\n'));
    const QTextBlock item = document->findBlockByNumber(1);
    EXPECT_DOUBLE_EQ(item.blockFormat().leftMargin(), 18);
    EXPECT_DOUBLE_EQ(item.blockFormat().textIndent(), -16);
    EXPECT_DOUBLE_EQ(document->findBlockByNumber(0).blockFormat().topMargin(), 10);
}

TEST(MessageTextMeasurer, MeasuresAndCachesPerWidth)
{
    const QFont font = baseFont();
    const QFontMetricsF metrics(font);
    const double oneLine = std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());

    MessageTextMeasurer empty;
    const QSizeF nothing = empty.fittingSize(600, font, 520);
    EXPECT_GE(nothing.width(), 1);
    EXPECT_GE(nothing.height(), oneLine);

    MessageTextMeasurer measurer;
    measurer.setText(attributedText({"Short note"}, font, ink, false));
    const QSizeF shortSize = measurer.fittingSize(600, font, 520);
    EXPECT_DOUBLE_EQ(shortSize.width(), std::ceil(metrics.horizontalAdvance(QStringLiteral("Short note"))) + 4)
        << "a short text does not take the whole width";
    EXPECT_NEAR(shortSize.height(), std::ceil(metrics.height()) + 2, 1);

    const int passes = measurer.layoutPasses();
    EXPECT_EQ(measurer.fittingSize(600, font, 520), shortSize);
    EXPECT_EQ(measurer.layoutPasses(), passes) << "the same width comes from the cache";
    measurer.setText(attributedText({"Short note"}, font, ink, false));
    measurer.fittingSize(600, font, 520);
    EXPECT_GT(measurer.layoutPasses(), passes) << "a new text lays out again";

    measurer.setText(attributedText({QStringLiteral("很长的一段话，").repeated(30)}, font, ink, false));
    const QSizeF wrapped = measurer.fittingSize(300, font, 520);
    EXPECT_LE(wrapped.width(), 300);
    EXPECT_GT(wrapped.width(), 250) << "wrapped lines fill the width up to one character";
    EXPECT_GT(wrapped.height(), 3 * oneLine);
    EXPECT_DOUBLE_EQ(measurer.fittingSize(5, font, 520).width(), 5) << "text that needs the whole width keeps it";

    for (const std::optional<double> bad : {std::optional<double>(), std::optional<double>(0), std::optional<double>(-5),
                                            std::optional<double>(std::numeric_limits<double>::infinity())})
        EXPECT_EQ(measurer.fittingSize(bad, font, 410), measurer.fittingSize(410, font, 0));
    EXPECT_EQ(MessageTextMeasurer::resolvedWidth(std::nan(""), 7), 7);
    EXPECT_GE(measurer.height(0, 40), 40);
    EXPECT_DOUBLE_EQ(measurer.height(0, 0), measurer.height(520, 0));
    EXPECT_DOUBLE_EQ(measurer.height(-1, 100000), 100000);

    MessageTextMeasurer fresh;
    fresh.setText(attributedText({"x"}, font, ink, false));
    for (int width = 100; width < 164; ++width)
        fresh.height(width, 0);
    EXPECT_EQ(fresh.cachedWidths(), 64);
    fresh.height(999, 0);
    EXPECT_EQ(fresh.cachedWidths(), 1) << "the 65th width empties the cache";
}
