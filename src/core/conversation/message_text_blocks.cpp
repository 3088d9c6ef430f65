#include "core/conversation/message_text_blocks.h"

#include "core/base/text_units.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {

const QString lineFeed = QStringLiteral("\n");

// Lines at line feed characters, empty lines kept: n line feeds give n + 1 lines. A carriage
// return followed by a line feed is one user-perceived character and ends no line.
QStringList splitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'\n' && (i == 0 || text.at(i - 1) != u'\r')) {
            lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    lines.append(text.mid(start));
    return lines;
}

double sizeOf(const QFont& font)
{
    return font.pointSizeF() > 0 ? font.pointSizeF() : double(font.pixelSize());
}

// A font of `size` in the base font's unit (points, or pixels for a pixel-sized base).
QFont sized(QFont font, double size, const QFont& base)
{
    if (base.pointSizeF() > 0)
        font.setPointSizeF(size);
    else
        font.setPixelSize(std::max(1, int(std::lround(size))));
    return font;
}

QFont systemFont(QFontDatabase::SystemFont which, double size, QFont::Weight weight, const QFont& base)
{
    QFont font = QFontDatabase::systemFont(which);
    font.setWeight(weight);
    return sized(font, size, base);
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

bool isWhiteSpaceNoBreak(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmedSpaces(const QString& line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && isWhiteSpaceNoBreak(line.at(start)))
        ++start;
    while (end > start && isWhiteSpaceNoBreak(line.at(end - 1)))
        --end;
    return line.mid(start, end - start);
}

bool isWholeNumberCharacter(const QString& character)
{
    const QList<uint> scalars = character.toUcs4();
    return scalars.size() == 1 && QChar::digitValue(char32_t(scalars.first())) >= 0;
}

MessageParagraphStyle paragraph(double lineSpacing, double before, double after, double firstLine = 0, double head = 0)
{
    MessageParagraphStyle style;
    style.lineSpacing = lineSpacing;
    style.paragraphSpacingBefore = before;
    style.paragraphSpacing = after;
    style.firstLineHeadIndent = firstLine;
    style.headIndent = head;
    return style;
}

// Appends one line's text with inline code and bold spans; spans do not nest and unpaired markers
// stay as typed.
void appendInlineMarkdown(const QString& text, const QFont& font, const QColor& color,
                          const std::optional<MessageParagraphStyle>& style, MessageAttributedText& target)
{
    if (text.isEmpty())
        return;
    const MessageTextAttributes plain{font, color, std::nullopt, style, std::nullopt};
    // Without a grave accent or an asterisk there is no span: the line is one plain run.
    if (!text.contains(u'`') && !text.contains(u'*')) {
        target.append(text, plain);
        return;
    }
    const MessageTextAttributes code{systemFont(QFontDatabase::FixedFont, std::max(sizeOf(font) - 1, 11.5), QFont::Medium, font),
                                     color, withAlpha(color, 0.09), style, std::nullopt};
    MessageTextAttributes bold = plain;
    bold.font = MessageTextBlocks::boldVariant(font);

    const QStringList characters = text::graphemes(text);
    const auto at = [&](qsizetype i) -> const QString& { return characters.at(i); };
    const auto isPair = [&](qsizetype i) {
        return i + 1 < characters.size() && at(i) == QLatin1String("*") && at(i + 1) == QLatin1String("*");
    };
    QString buffer;
    const auto flush = [&] {
        target.append(buffer, plain);
        buffer.clear();
    };
    const auto join = [&](qsizetype from, qsizetype to) {
        QString joined;
        for (qsizetype i = from; i < to; ++i)
            joined += at(i);
        return joined;
    };
    qsizetype i = 0;
    while (i < characters.size()) {
        if (at(i) == QLatin1String("`") && i + 1 < characters.size()) {
            qsizetype close = i + 1;
            while (close < characters.size() && at(close) != QLatin1String("`"))
                ++close;
            if (close < characters.size() && close > i + 1) {
                flush();
                target.append(join(i + 1, close), code);
                i = close + 1;
                continue;
            }
        } else if (isPair(i) && i + 2 < characters.size()) {
            qsizetype close = i + 2;
            while (close < characters.size() && !isPair(close))
                ++close;
            if (close < characters.size() && close > i + 2) {
                flush();
                target.append(join(i + 2, close), bold);
                i = close + 2;
                continue;
            }
        }
        buffer += at(i);
        ++i;
    }
    flush();
}

} // namespace

QStringList MessageTextBlocks::blocks(const QString& text, std::optional<qsizetype> maxCharactersPerBlock)
{
    const bool cutting = maxCharactersPerBlock && *maxCharactersPerBlock >= 1;
    const QStringList lines = splitLines(text);
    QStringList result;
    for (qsizetype l = 0; l < lines.size(); ++l) {
        const QString& line = lines.at(l);
        const QString terminator = l + 1 < lines.size() ? lineFeed : QString();
        // A line no longer in UTF-16 units than the limit has no more characters than it either.
        if (!cutting || line.size() <= *maxCharactersPerBlock) {
            result.append(line + terminator);
            continue;
        }
        const QStringList characters = text::graphemes(line);
        if (characters.size() <= *maxCharactersPerBlock) {
            result.append(line + terminator);
            continue;
        }
        for (qsizetype start = 0; start < characters.size(); start += *maxCharactersPerBlock) {
            const qsizetype end = std::min(characters.size(), start + *maxCharactersPerBlock);
            result.append(characters.mid(start, end - start).join(QString()) + (end == characters.size() ? terminator : QString()));
        }
    }
    return result;
}

std::optional<MessageTextBlocks::Heading> MessageTextBlocks::parseHeading(const QString& line)
{
    qsizetype i = 0;
    while (i < line.size() && line.at(i) == u' ')
        ++i;
    if (i == line.size())
        return std::nullopt;
    qsizetype signs = 0;
    while (i + signs < line.size() && line.at(i + signs) == u'#')
        ++signs;
    if (signs == 0 || signs >= 5 || i + signs == line.size() || line.at(i + signs) != u' ')
        return std::nullopt;
    qsizetype start = i + signs + 1;
    while (start < line.size() && line.at(start) == u' ')
        ++start;
    if (start == line.size())
        return std::nullopt;
    return Heading{int(signs), line.mid(start)};
}

std::optional<MessageTextBlocks::ListItemMatch> MessageTextBlocks::parseListItem(const QString& line)
{
    qsizetype indentation = 0;
    qsizetype i = 0;
    for (; i < line.size(); ++i) {
        if (line.at(i) == u' ')
            indentation += 1;
        else if (line.at(i) == u'\t')
            indentation += 4;
        else
            break;
    }
    const bool nested = indentation > 1;
    const QString rest = line.mid(i);
    for (const char16_t* bullet : {u"- ", u"* ", u"• "}) {
        if (rest.startsWith(QStringView(bullet)))
            return ListItemMatch{nested ? QStringLiteral("◦ ") : QStringLiteral("• "), rest.mid(2), nested};
    }
    const QStringList characters = text::graphemes(rest);
    qsizetype digits = 0;
    while (digits < characters.size() && isWholeNumberCharacter(characters.at(digits)))
        ++digits;
    if (digits == 0 || digits + 1 >= characters.size())
        return std::nullopt;
    const QString& punctuation = characters.at(digits);
    if ((punctuation != QLatin1String(".") && punctuation != QLatin1String(")")) || characters.at(digits + 1) != QLatin1String(" "))
        return std::nullopt;
    qsizetype start = digits + 2;
    while (start < characters.size() && characters.at(start) == QLatin1String(" "))
        ++start;
    return ListItemMatch{characters.mid(0, digits + 1).join(QString()) + u' ', characters.mid(start).join(QString()), nested};
}

QFont MessageTextBlocks::boldVariant(const QFont& font)
{
    QFont bold = font;
    bold.setWeight(QFont::Bold);
    if (QFontInfo(bold).weight() >= QFont::Bold)
        return bold;
    return systemFont(QFontDatabase::GeneralFont, sizeOf(font), QFont::Bold, font);
}

MessageAttributedText MessageTextBlocks::attributedText(const QStringList& blocks, const QFont& baseFont,
                                                        const QColor& baseColor, bool rendersMarkdown)
{
    MessageAttributedText result;
    const MessageTextAttributes base{baseFont, baseColor, std::nullopt, std::nullopt, std::nullopt};
    if (!rendersMarkdown) {
        for (const QString& block : blocks)
            result.append(block, base);
        return result;
    }
    const QString text = blocks.join(QString());
    if (text.isEmpty())
        return result;

    const double baseSize = sizeOf(baseFont);
    MessageParagraphStyle codeStyle = paragraph(3, 3, 4, 10, 10);
    codeStyle.tailIndent = -10;
    const MessageTextAttributes code{systemFont(QFontDatabase::FixedFont, std::max(baseSize - 1, 11.5), QFont::Normal, baseFont),
                                     baseColor, withAlpha(baseColor, 0.06), codeStyle, std::nullopt};

    QList<MessageAttributedText> paragraphs;
    bool insideCode = false;
    for (const QString& line : splitLines(text)) {
        MessageAttributedText out;
        if (trimmedSpaces(line).startsWith(QLatin1String("```"))) {
            insideCode = !insideCode;
            continue;
        }
        if (insideCode) {
            out.append(line, code);
        } else if (const std::optional<Heading> heading = parseHeading(line)) {
            static const double growth[] = {6.5, 4.5, 2.5, 0.5};
            const QFont font = systemFont(QFontDatabase::GeneralFont, baseSize + growth[heading->level - 1], QFont::DemiBold, baseFont);
            appendInlineMarkdown(heading->content, font, baseColor, paragraph(3, 10, 6), out);
        } else if (const std::optional<ListItemMatch> item = parseListItem(line)) {
            const double firstLine = item->isNested ? 18 : 2;
            const double head = item->isNested ? 34 : 18;
            MessageParagraphStyle style = paragraph(3, 0, 4, firstLine, head);
            style.leftTabStops = {head};
            style.defaultTabInterval = head;
            MessageTextAttributes marker{baseFont, baseColor, std::nullopt, style, std::nullopt};
            // Kern the marker's closing space so the text starts exactly at the head indent and
            // wrapped lines align under it.
            const double gap = head - firstLine - QFontMetricsF(baseFont).horizontalAdvance(item->marker);
            out.append(item->marker.chopped(1), marker);
            if (gap > 0)
                marker.kern = gap;
            out.append(item->marker.right(1), marker);
            appendInlineMarkdown(item->content, baseFont, baseColor, style, out);
        } else {
            appendInlineMarkdown(line, baseFont, baseColor, paragraph(3.5, 0, 5), out);
        }
        paragraphs.append(out);
    }

    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        const MessageAttributedText& current = paragraphs.at(i);
        result.append(current);
        if (i + 1 == paragraphs.size())
            break;
        if (current.isEmpty())
            result.append(lineFeed, base);
        else
            result.append(lineFeed, current.runs().last().attributes);
    }
    return result;
}

} // namespace vesk
