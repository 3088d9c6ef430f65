#include "core/conversation/message_attributed_text.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

namespace vesk {

QTextBlockFormat MessageParagraphStyle::toBlockFormat() const
{
    QTextBlockFormat format;
    format.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
    format.setTopMargin(paragraphSpacingBefore);
    format.setBottomMargin(paragraphSpacing);
    format.setLeftMargin(headIndent);
    format.setTextIndent(firstLineHeadIndent - headIndent);
    format.setRightMargin(tailIndent < 0 ? -tailIndent : 0);
    QList<QTextOption::Tab> tabs;
    for (double stop : leftTabStops)
        tabs.append(QTextOption::Tab(stop, QTextOption::LeftTab));
    // Qt keeps the default tab interval per document, not per paragraph; the explicit stops cover
    // the one tab a list marker could need.
    format.setTabPositions(tabs);
    return format;
}

QTextCharFormat MessageTextAttributes::toCharFormat() const
{
    QTextCharFormat format;
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    format.setForeground(foreground);
    if (background)
        format.setBackground(*background);
    if (kern) {
        format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        format.setFontLetterSpacing(*kern);
    }
    return format;
}

QString MessageAttributedText::string() const
{
    QString text;
    for (const MessageTextRun& run : runs_)
        text += run.text;
    return text;
}

void MessageAttributedText::append(const QString& text, const MessageTextAttributes& attributes)
{
    if (text.isEmpty())
        return;
    if (!runs_.isEmpty() && runs_.last().attributes == attributes)
        runs_.last().text += text;
    else
        runs_.append({text, attributes});
}

void MessageAttributedText::append(const MessageAttributedText& other)
{
    for (const MessageTextRun& run : other.runs_)
        append(run.text, run.attributes);
}

std::optional<MessageTextAttributes> MessageAttributedText::attributesAt(qsizetype index) const
{
    if (index < 0)
        return std::nullopt;
    for (const MessageTextRun& run : runs_) {
        if (index < run.text.size())
            return run.attributes;
        index -= run.text.size();
    }
    return std::nullopt;
}

std::unique_ptr<QTextDocument> MessageAttributedText::toDocument() const
{
    auto document = std::make_unique<QTextDocument>();
    document->setDocumentMargin(0);
    document->setUndoRedoEnabled(false);
    fill(*document);
    return document;
}

void MessageAttributedText::fill(QTextDocument& document) const
{
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    cursor.setBlockFormat(QTextBlockFormat());
    cursor.setBlockCharFormat(QTextCharFormat());
    if (runs_.isEmpty()) {
        cursor.endEditBlock();
        return;
    }
    document.setDefaultFont(runs_.first().attributes.font);

    // Cut the runs into lines; a line feed ends its line and carries that line's last attributes.
    struct Piece {
        QString text;
        const MessageTextAttributes* attributes;
    };
    QList<QList<Piece>> lines{{}};
    for (const MessageTextRun& run : runs_) {
        const QStringList parts = run.text.split(u'\n');
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i > 0)
                lines.append(QList<Piece>());
            if (!parts.at(i).isEmpty())
                lines.last().append({parts.at(i), &run.attributes});
        }
    }
    const auto blockFormat = [](const QList<Piece>& line) {
        for (const Piece& piece : line) {
            if (piece.attributes->paragraphStyle)
                return piece.attributes->paragraphStyle->toBlockFormat();
        }
        return QTextBlockFormat();
    };

    const QTextCharFormat firstFormat = runs_.first().attributes.toCharFormat();
    cursor.setBlockFormat(blockFormat(lines.first()));
    cursor.setBlockCharFormat(firstFormat);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            const QTextCharFormat separator = lines.at(i).isEmpty() ? cursor.charFormat()
                                                                      : lines.at(i).first().attributes->toCharFormat();
            cursor.insertBlock(blockFormat(lines.at(i)), separator);
        }
        for (const Piece& piece : lines.at(i))
            cursor.insertText(piece.text, piece.attributes->toCharFormat());
    }
    cursor.endEditBlock();
}

} // namespace vesk
