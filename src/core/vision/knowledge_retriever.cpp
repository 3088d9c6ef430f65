#include "core/vision/knowledge_retriever.h"

#include "core/base/text_units.h"

#include <algorithm>

namespace vesk {

namespace {

const QString kReferenceHeading = QStringLiteral(
    "【知识库：产品与项目事实（高优先级）】\n以下内容来自用户维护的资料。涉及产品能力、术语、流程时，以这里为准；截图推断与其冲突时，不得编造功能，应保守指出信息不足。\n");
const QString kMemoryHeading = QStringLiteral(
    "【跨次工作记忆（只用于判断工作连续性）】\n以下内容来自过去录制的分析，可能含旧推断。可用于识别用户近期在推进什么，不可用来覆盖上面的产品事实。\n");

// Splits at every code point that is not a letter, mark or number; empty pieces are dropped.
QStringList alphanumericPieces(const QString& text)
{
    QStringList pieces;
    QString current;
    const auto flush = [&] {
        if (!current.isEmpty())
            pieces.append(current);
        current.clear();
    };
    for (const char32_t codePoint : text.toUcs4()) {
        if (text::isAlphanumeric(codePoint))
            current.append(QString::fromUcs4(&codePoint, 1));
        else
            flush();
    }
    flush();
    return pieces;
}

// Adds every run of 2 and (when long enough) 3 consecutive characters.
void addGrams(QSet<QString>& out, const QStringList& characters)
{
    const qsizetype n = characters.size();
    for (qsizetype i = 0; i + 2 <= n; ++i)
        out.insert(characters[i] + characters[i + 1]);
    for (qsizetype i = 0; i + 3 <= n; ++i)
        out.insert(characters[i] + characters[i + 1] + characters[i + 2]);
}

bool isIdeograph(const QString& character)
{
    const auto codePoints = character.toUcs4();
    return !codePoints.isEmpty() && std::all_of(codePoints.begin(), codePoints.end(), [](char32_t c) {
        return c >= 0x4E00 && c <= 0x9FFF;
    });
}

} // namespace

QSet<QString> KnowledgeRetriever::tokens(const QString& text)
{
    const QString lower = text.toLower();
    QSet<QString> out;

    for (const auto& piece : alphanumericPieces(lower)) {
        const QStringList characters = text::graphemes(piece);
        if (characters.size() < 2)
            continue;
        out.insert(piece);
        addGrams(out, characters);
    }

    QStringList run;
    const auto flushRun = [&] {
        if (!run.isEmpty() && run.size() <= 8)
            out.insert(run.join(QString()));
        addGrams(out, run);
        run.clear();
    };
    for (const auto& character : text::graphemes(lower)) {
        if (isIdeograph(character))
            run.append(character);
        else
            flushRun();
    }
    flushRun();
    return out;
}

QString KnowledgeRetriever::normalized(const QString& text)
{
    QString out;
    for (const QChar c : text.toLower()) {
        if (!c.isSpace())
            out.append(c);
    }
    return out;
}

QStringList KnowledgeRetriever::phrases(const QString& query)
{
    QStringList out;
    for (const auto& piece : alphanumericPieces(query.toLower())) {
        const qsizetype length = text::graphemeCount(piece);
        if (length >= 2 && length <= 40)
            out.append(piece);
    }
    return out;
}

double KnowledgeRetriever::relevance(const KnowledgeDocument& document, const QString& query,
                                     const QSet<QString>& queryTokens)
{
    const QSet<QString> documentTokens = tokens(document.title + QLatin1Char('\n') + document.text);
    double score = 0;
    bool shared = false;
    for (const auto& token : documentTokens) {
        if (!queryTokens.contains(token))
            continue;
        shared = true;
        score += text::graphemeCount(token) >= 4 ? 2.5 : 1.0;
    }
    if (!shared)
        return 0;

    const QString title = normalized(document.title);
    const QString body = normalized(document.text);
    for (const auto& phrase : phrases(query)) {
        if (text::graphemeCount(phrase) < 3)
            continue;
        if (title.contains(phrase))
            score += 8.0;
        else if (body.contains(phrase))
            score += 3.0;
    }
    if (document.kind == KnowledgeDocument::Kind::reference)
        score += 1.5;
    return score;
}

QString KnowledgeRetriever::render(const QList<Scored>& documents, qsizetype budget)
{
    QString section;
    qsizetype written = 0;
    for (const auto& scored : documents) {
        const QString body = scored.document->text.trimmed();
        if (body.isEmpty())
            continue;
        const qsizetype remaining = budget - written;
        if (remaining <= 80)
            break;
        const QString excerpt = text::graphemePrefix(body, std::min<qsizetype>(remaining, 1240) - 40);
        const QString line = QStringLiteral("- [") + scored.document->title + QStringLiteral("] ") + excerpt
            + QLatin1Char('\n');
        section += line;
        written += text::graphemeCount(line);
    }
    return section.trimmed();
}

std::optional<QString> KnowledgeRetriever::context(const QString& query, const QList<KnowledgeDocument>& documents,
                                                   qsizetype maxCharacters, qsizetype maxResults)
{
    const QSet<QString> queryTokens = tokens(query);
    if (queryTokens.isEmpty() || maxCharacters < 1)
        return std::nullopt;

    QList<Scored> scored;
    for (const auto& document : documents) {
        const double score = relevance(document, query, queryTokens);
        if (score > 0)
            scored.append({&document, score});
    }
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
        if (a.relevance != b.relevance)
            return a.relevance > b.relevance;
        if (a.document->kind != b.document->kind)
            return a.document->kind == KnowledgeDocument::Kind::reference;
        return a.document->modifiedAt > b.document->modifiedAt;
    });
    if (maxResults < scored.size())
        scored = scored.first(std::max<qsizetype>(maxResults, 0));

    QList<Scored> references;
    QList<Scored> memories;
    for (const auto& entry : scored)
        (entry.document->kind == KnowledgeDocument::Kind::reference ? references : memories).append(entry);
    if (references.isEmpty() && memories.isEmpty())
        return std::nullopt;

    QStringList sections;
    if (!references.isEmpty())
        sections.append(kReferenceHeading + render(references, 2 * maxCharacters / 3));
    if (!memories.isEmpty())
        sections.append(kMemoryHeading + render(memories, maxCharacters / 3));
    return text::graphemePrefix(sections.join(QStringLiteral("\n\n")), maxCharacters);
}

} // namespace vesk
