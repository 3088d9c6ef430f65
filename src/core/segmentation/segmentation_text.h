#pragma once

#include <QString>
#include <QStringList>

// Text helpers shared by the segmentation passes. Lengths and cuts are in user-perceived characters
// (see core/base/text_units.h); "canonical" comparisons treat canonically equivalent Unicode text
// (a precomposed letter and its decomposed spelling) as equal.
namespace vesk::segtext {

// The canonical composed form (NFC); two texts are canonically equivalent when these are equal.
QString canonical(const QString& text);
bool canonicallyEqual(const QString& a, const QString& b);
// The user-perceived characters of the canonical form, so that equal elements are equivalent ones.
QStringList canonicalGraphemes(const QString& text);

// A duration for task descriptions: rounded to whole seconds (halves away from zero); above 59 s
// "m 分钟" or "m 分 r 秒" (no hour unit), else "s 秒" with at least 1.
QString formatDuration(double seconds);

} // namespace vesk::segtext
