#pragma once

#include "core/conversation/message_attributed_text.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// Prepares a chat message for display: cuts it into blocks (one per line, long lines in pieces of
// a bounded number of user-perceived characters) and turns blocks into styled text, either plain
// or through the small Markdown subset the chat model writes: fenced code blocks, headings of
// levels 1 to 4, bulleted and numbered items with hanging indents, inline code and bold. Anything
// else (links, italics, quotes, tables, rules) stays as typed. Our own renderer: Qt's Markdown
// reader speaks a different dialect. Pure; needs a QGuiApplication for the fonts.
namespace MessageTextBlocks {

inline constexpr qsizetype defaultMaxCharactersPerBlock = 400;

// Lines end at a line feed character (a CR LF pair is one character and no line feed); every line
// but the last keeps its line feed. With a limit of at least 1, a longer line is cut into pieces of
// exactly `limit` characters, the line feed going with the last piece. Joined, the blocks give the
// text back.
QStringList blocks(const QString& text, std::optional<qsizetype> maxCharactersPerBlock);

MessageAttributedText attributedText(const QStringList& blocks, const QFont& baseFont, const QColor& baseColor,
                                     bool rendersMarkdown);

// The steps of the Markdown path, open for tests.
struct Heading {
    int level = 0;
    QString content;
    bool operator==(const Heading&) const = default;
};
struct ListItemMatch {
    QString marker; // what is drawn before the item, ending in one space
    QString content;
    bool isNested = false;
    bool operator==(const ListItemMatch&) const = default;
};
std::optional<Heading> parseHeading(const QString& line);
std::optional<ListItemMatch> parseListItem(const QString& line);
// The font's bold counterpart: the same family made bold when such a face exists, else the system
// font of the same size in bold.
QFont boldVariant(const QFont& font);

} // namespace MessageTextBlocks

} // namespace vesk
