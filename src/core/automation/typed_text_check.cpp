#include "core/automation/typed_text_check.h"

#include "core/base/text_units.h"

#include <QSet>

namespace vesk::TypedTextCheck {

namespace {

// The text in its compatibility form (full-width digits and letters as plain ones, ligatures
// apart) and case-folded, without white space: what a field's formatting leaves of a text apart
// from its separators.
QString folded(const QString& text)
{
    const QString normal = text.normalized(QString::NormalizationForm_KC).toCaseFolded();
    QString kept;
    kept.reserve(normal.size());
    for (const QChar c : normal) {
        if (!c.isSpace())
            kept.append(c);
    }
    return kept;
}

// Of a folded text, its letters and digits (with their marks), in order.
QString lettersAndDigits(const QString& folded)
{
    QString kept;
    kept.reserve(folded.size());
    for (qsizetype i = 0; i < folded.size(); ++i) {
        char32_t c = folded.at(i).unicode();
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < folded.size() && folded.at(i + 1).isLowSurrogate();
        if (pair)
            c = QChar::surrogateToUcs4(folded.at(i).unicode(), folded.at(i + 1).unicode());
        if (text::isAlphanumeric(c)) {
            kept.append(folded.at(i));
            if (pair)
                kept.append(folded.at(i + 1));
        }
        if (pair)
            ++i;
    }
    return kept;
}

QString withoutSpace(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace())
            kept.append(c);
    }
    return kept;
}

} // namespace

Holds of(const QString& typed, const std::optional<QString>& before, const QString& now)
{
    const QString whole = withoutSpace(typed);
    if (whole.isEmpty())
        return Holds::asTyped;
    const QString held = withoutSpace(now);
    if (held == whole)
        return Holds::asTyped;
    qsizetype lastBreak = -1;
    for (qsizetype i = 0; i < typed.size(); ++i) {
        if (text::isLineBreak(typed.at(i)))
            lastBreak = i;
    }
    const QString lastLine = withoutSpace(typed.mid(lastBreak + 1));
    // A text that ends with a line break may have been sent whole by its last Return.
    if (lastLine.isEmpty())
        return Holds::asTyped;
    if (held.contains(whole) || held.contains(lastLine))
        return Holds::taken;

    // Compared by letters and digits where the text has any, else by all it holds.
    const auto keys = [onlySymbols = lettersAndDigits(folded(typed)).isEmpty()](const QString& text) {
        const QString plain = folded(text);
        return onlySymbols ? plain : lettersAndDigits(plain);
    };
    const QString typedKeys = keys(typed);
    const QString lastLineKeys = keys(typed.mid(lastBreak + 1));
    const QString heldKeys = keys(now);
    if (!lastLineKeys.isEmpty() && heldKeys.contains(lastLineKeys))
        return Holds::taken;

    // What the typing changed: a field that reads as before took none of it; one that kept its
    // text and took keys after it holds them after that text.
    if (before && withoutSpace(*before) == held)
        return Holds::none;
    QString changed = heldKeys;
    if (before) {
        const QString beforeKeys = keys(*before);
        if (!beforeKeys.isEmpty() && changed.startsWith(beforeKeys))
            changed = changed.mid(beforeKeys.size());
    }
    const QSet<QChar> typedChars(typedKeys.cbegin(), typedKeys.cend());
    for (const QChar c : std::as_const(changed)) {
        if (typedChars.contains(c))
            return Holds::part;
    }
    return Holds::none;
}

} // namespace vesk::TypedTextCheck
