#pragma once

#include <QSet>
#include <QString>

#include <optional>

namespace vesk {

// Character-bigram similarity of titles and the duplicate-normalised form of a name; bigrams
// work on user-perceived characters, so Chinese needs no tokenizer. Pure; any thread.
class ActionTextSimilarity {
public:
    ActionTextSimilarity() = delete;

    // The key form (ActionTextRules::dedupKey) without the 39 Chinese stop characters.
    static QString compact(const QString& text);
    // Every pair of adjacent characters; empty for fewer than two characters.
    static QSet<QString> bigrams(const QString& text);
    // 2|a∩b| / (|a|+|b|); 0 when either set is empty.
    static double dice(const QSet<QString>& a, const QSet<QString>& b);
    // |a∩b| / |a∪b|; 0 when either set is empty.
    static double jaccard(const QSet<QString>& a, const QSet<QString>& b);
    // Dice of the bigrams of both compact forms; 0 when either compact form is empty.
    static double titleSimilarity(const QString& a, const QString& b);
    // Absent when the text is absent or blank; otherwise the key form of the trimmed text (which
    // can be empty).
    static std::optional<QString> dedupNormalized(const std::optional<QString>& text);
};

} // namespace vesk
