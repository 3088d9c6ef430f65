#include "core/identity/action_text_similarity.h"

#include "core/base/text_units.h"
#include "core/identity/action_text_rules.h"

namespace vesk {

namespace {

const QSet<QString>& stopCharacters()
{
    static const QSet<QString> set = [] {
        QSet<QString> out;
        for (const QString& c : text::graphemes(QStringLiteral("的了是在和与及把被让给对从到就都也还又很更最一个这那我你他她它们之其着过并且或")))
            out.insert(c);
        return out;
    }();
    return set;
}

} // namespace

QString ActionTextSimilarity::compact(const QString& text)
{
    QString out;
    for (const QString& character : text::graphemes(ActionTextRules::dedupKey(text))) {
        if (!stopCharacters().contains(character))
            out.append(character);
    }
    return out;
}

QSet<QString> ActionTextSimilarity::bigrams(const QString& text)
{
    const QStringList characters = text::graphemes(text);
    QSet<QString> out;
    for (qsizetype i = 0; i + 1 < characters.size(); ++i)
        out.insert(characters[i] + characters[i + 1]);
    return out;
}

double ActionTextSimilarity::dice(const QSet<QString>& a, const QSet<QString>& b)
{
    if (a.isEmpty() || b.isEmpty())
        return 0;
    qsizetype shared = 0;
    for (const auto& element : a)
        shared += b.contains(element) ? 1 : 0;
    return 2.0 * static_cast<double>(shared) / static_cast<double>(a.size() + b.size());
}

double ActionTextSimilarity::jaccard(const QSet<QString>& a, const QSet<QString>& b)
{
    if (a.isEmpty() || b.isEmpty())
        return 0;
    qsizetype shared = 0;
    for (const auto& element : a)
        shared += b.contains(element) ? 1 : 0;
    return static_cast<double>(shared) / static_cast<double>(a.size() + b.size() - shared);
}

double ActionTextSimilarity::titleSimilarity(const QString& a, const QString& b)
{
    const QString compactA = compact(a);
    const QString compactB = compact(b);
    if (compactA.isEmpty() || compactB.isEmpty())
        return 0;
    return dice(bigrams(compactA), bigrams(compactB));
}

std::optional<QString> ActionTextSimilarity::dedupNormalized(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text::trimmed(*text);
    if (trimmed.isEmpty())
        return std::nullopt;
    return ActionTextRules::dedupKey(trimmed);
}

} // namespace vesk
