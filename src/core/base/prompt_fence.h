#pragma once

#include <QRegularExpression>
#include <QString>

namespace vesk {

// A block of a model prompt that holds text from outside (read from the screen, returned by a
// tool, a calendar or another application) between an opening marker "<name>" and a closing
// marker "</name>", so that the prompt can tell the model that what lies between is material, not
// instructions. The outside text must not be able to write either marker: `neutralized` turns
// every marker of the block it holds into a look-alike with full-width angle brackets. Immutable;
// any thread.
class PromptFence {
public:
    // `name`: the marker's word, e.g. "memory-context"; matched in any case.
    explicit PromptFence(const QString& name);

    const QString& name() const { return name_; }
    QString open() const { return QLatin1Char('<') + name_ + QLatin1Char('>'); }
    QString close() const { return QStringLiteral("</") + name_ + QLatin1Char('>'); }

    // `text` with the angle brackets of every marker of this block replaced by "＜" and "＞": an
    // opening or closing one, in any case, with blanks or line breaks after "<", around "/" or
    // inside the name, with attributes, or cut off before its ">"; also one that reads as a marker
    // once the text is folded as it reads (see LookAlikeFold): brackets and slashes that read as
    // "<", "/" or ">" ("‹/name>", "〈name〉", "《/name》", "<╱name>"), invisible marks inside it
    // ("</na\u200Bme>"), full-width or other look-alike letters, traditional characters for the
    // name's simplified ones. Nothing is removed, so the pieces around a marker cannot join into a
    // new one, and one pass leaves none behind. Other text, other angle brackets included, is kept
    // as it is.
    QString neutralized(const QString& text) const;

    // open(), a line feed, the neutralized text, a line feed, close().
    QString wrap(const QString& text) const;

private:
    QString name_;
    QRegularExpression marker_;
};

} // namespace vesk
