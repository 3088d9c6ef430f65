#pragma once

#include <QList>
#include <QSet>
#include <QString>

namespace vesk {

// Latin-script tokens (identifiers, product and file names) in mixed Chinese and English text.
// Pure; any thread.
class ActionTextTokens {
public:
    ActionTextTokens() = delete;

    struct Token {
        QString token;   // lower-cased
        QString display; // as written
        bool operator==(const Token&) const = default;
    };

    // The 53 built-in English stop words, lower case.
    static const QSet<QString>& latinStop();

    // Every match of "[A-Za-z][A-Za-z0-9]*(?:[._-][A-Za-z0-9]+)*" in text order, repeats kept.
    // With `trimmingEdges` the token loses ".", "_" and "-" at both ends. A token shorter than
    // `minimumLength` characters, or a stop word (built-in or extra), is skipped.
    static QList<Token> latinTokens(const QString& text, qsizetype minimumLength, bool trimmingEdges,
                                    const QSet<QString>& extraStop);
};

} // namespace vesk
