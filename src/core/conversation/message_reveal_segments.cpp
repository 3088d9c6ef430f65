#include "core/conversation/message_reveal_segments.h"

#include "core/base/text_units.h"

#include <QTextBoundaryFinder>

namespace vesk {

QList<qsizetype> MessageRevealSegments::utf16Offsets(const QString& text)
{
    QList<qsizetype> offsets;
    if (text.isEmpty())
        return offsets;
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    while (words.toNextBoundary() >= 0) {
        if (!(words.boundaryReasons() & QTextBoundaryFinder::EndOfItem))
            continue;
        const qsizetype end = words.position();
        if ((offsets.isEmpty() && end >= 1) || (!offsets.isEmpty() && end > offsets.last()))
            offsets.append(end);
    }
    if (offsets.isEmpty()) {
        qsizetype total = 0;
        for (const QString& character : text::graphemes(text)) {
            total += character.size();
            offsets.append(total);
        }
        return offsets;
    }
    if (offsets.last() != text.size())
        offsets.append(text.size());
    return offsets;
}

} // namespace vesk
