#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// One stored piece of knowledge: user-maintained reference material, or work memory distilled
// from earlier recordings. Memory only.
struct KnowledgeDocument {
    enum class Kind { reference, workMemory };

    QString id;
    QString title;
    QString text;
    Kind kind = Kind::reference;
    QDateTime modifiedAt;

    bool operator==(const KnowledgeDocument&) const = default;
};

// Lexical retrieval: picks the documents sharing the most words with a query and renders them as a
// bounded prompt section (reference facts first, then work memory). No index, no model; pure; any
// thread. Character counts are user-perceived characters.
class KnowledgeRetriever {
public:
    // Nothing when the query has no tokens, maxCharacters < 1, maxResults is 0 or nothing matches.
    static std::optional<QString> context(const QString& query, const QList<KnowledgeDocument>& documents,
                                          qsizetype maxCharacters, qsizetype maxResults);

private:
    struct Scored {
        const KnowledgeDocument* document;
        double relevance;
    };

    static QSet<QString> tokens(const QString& text);
    static QString normalized(const QString& text);
    static QStringList phrases(const QString& query);
    static double relevance(const KnowledgeDocument& document, const QString& query, const QSet<QString>& queryTokens);
    static QString render(const QList<Scored>& documents, qsizetype budget);
};

} // namespace vesk
