#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>

#include <memory>
#include <optional>

class QTextDocument;

namespace vesk {

// The paragraph settings of rendered message text, in the text system's logical units (the same
// units as the fonts' metrics). Indents are measured from the leading edge; a negative tail indent
// is a distance from the trailing edge.
struct MessageParagraphStyle {
    double lineSpacing = 0;           // extra space between the lines of the paragraph
    double paragraphSpacingBefore = 0;
    double paragraphSpacing = 0;      // after the paragraph
    double firstLineHeadIndent = 0;
    double headIndent = 0;            // the other lines
    double tailIndent = 0;
    QList<double> leftTabStops;
    double defaultTabInterval = 0;

    bool operator==(const MessageParagraphStyle&) const = default;

    // Qt's block format: margins from the indents, line distance from the spacing, tab stops.
    QTextBlockFormat toBlockFormat() const;
};

// The attributes of one run: font and colour always; background, paragraph style and kern (extra
// advance after each character) only where the renderer sets them.
struct MessageTextAttributes {
    QFont font;
    QColor foreground;
    std::optional<QColor> background;
    std::optional<MessageParagraphStyle> paragraphStyle;
    std::optional<double> kern;

    bool operator==(const MessageTextAttributes&) const = default;

    QTextCharFormat toCharFormat() const;
};

struct MessageTextRun {
    QString text;
    MessageTextAttributes attributes;
    bool operator==(const MessageTextRun&) const = default;
};

// Styled message text: runs of text with their attributes, neighbours with equal attributes
// merged. The chat view shows it through toDocument(); the measurer lays the same document out.
class MessageAttributedText {
public:
    const QList<MessageTextRun>& runs() const { return runs_; }
    QString string() const;
    bool isEmpty() const { return runs_.isEmpty(); }

    void append(const QString& text, const MessageTextAttributes& attributes);
    void append(const MessageAttributedText& other);
    // The attributes of the character at this UTF-16 index; none outside the text.
    std::optional<MessageTextAttributes> attributesAt(qsizetype index) const;

    // A new document with margin 0: one block per line, each block formatted by the paragraph
    // style of its first styled character, every run with its character format.
    std::unique_ptr<QTextDocument> toDocument() const;
    // Replaces the whole content of `document` (a view's own) the same way, in one edit. The runs
    // go in as plain text with their formats: nothing in them is read as markup.
    void fill(QTextDocument& document) const;

    bool operator==(const MessageAttributedText&) const = default;

private:
    QList<MessageTextRun> runs_;
};

} // namespace vesk
