#pragma once

#include <QList>
#include <QString>

namespace vesk {

// The stopping points at which the chat view reveals a new answer word by word.
namespace MessageRevealSegments {
// UTF-16 offsets after which a prefix may be shown: strictly increasing, each above 0, the last the
// text's full length. Word ends (so spaces and punctuation come with the next word, a trailing run
// in the last step); a text without words steps by user-perceived characters. Empty for "".
QList<qsizetype> utf16Offsets(const QString& text);
} // namespace MessageRevealSegments

} // namespace vesk
