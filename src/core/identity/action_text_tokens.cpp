#include "core/identity/action_text_tokens.h"

#include "core/base/text_units.h"

#include <QRegularExpression>

namespace vesk {

const QSet<QString>& ActionTextTokens::latinStop()
{
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const char* word :
             {"http", "https", "www",   "com",     "the",   "and",   "for",    "with",   "from",  "this", "that",
              "task", "tasks", "todo",  "done",    "work",  "week",  "today",  "tomorrow", "using", "into", "your",
              "you",  "are",   "was",   "will",    "can",   "not",   "but",    "all",    "any",   "our",  "its",
              "via",  "per",   "config", "setup",  "default", "file", "code",  "test",   "tests", "data", "user",
              "team", "plan",  "read",  "write",   "check", "verify", "build", "fix",    "app"})
            set.insert(QString::fromLatin1(word));
        return set;
    }();
    return words;
}

QList<ActionTextTokens::Token> ActionTextTokens::latinTokens(const QString& text, qsizetype minimumLength,
                                                             bool trimmingEdges, const QSet<QString>& extraStop)
{
    static const QRegularExpression pattern(QStringLiteral("[A-Za-z][A-Za-z0-9]*(?:[._-][A-Za-z0-9]+)*"));
    Q_ASSERT(pattern.isValid());
    QList<Token> out;
    auto matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        const auto match = matches.next();
        const QString display = match.captured(0);
        QString token = display.toLower();
        if (trimmingEdges) {
            const auto isEdge = [](QChar c) { return c == QLatin1Char('.') || c == QLatin1Char('_') || c == QLatin1Char('-'); };
            qsizetype begin = 0;
            qsizetype end = token.size();
            while (begin < end && isEdge(token.at(begin)))
                ++begin;
            while (end > begin && isEdge(token.at(end - 1)))
                --end;
            token = token.mid(begin, end - begin);
        }
        if (text::graphemeCount(token) < minimumLength || latinStop().contains(token) || extraStop.contains(token))
            continue;
        out.append({token, display});
    }
    return out;
}

} // namespace vesk
