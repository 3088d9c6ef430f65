#include "core/engine/conversation_context_brief.h"

#include "core/base/text_units.h"

namespace vesk {

namespace {

constexpr int briefTitleLimit = 80;
constexpr int briefStatusLimit = 24;
constexpr int briefQuoteTitleLimit = 30;
constexpr int briefSpeakerLimit = 12;
constexpr qsizetype briefBlobLength = 40;

const QString& omissionNote()
{
    static const QString note = QStringLiteral("（其余已省略）");
    return note;
}

QStringList spaceSeparatedTokens(const QString& text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Punctuation that wraps a pasted blob ("(…)", "[…]," "'…'") and is not part of it.
bool isBlobWrapper(QChar c)
{
    switch (c.unicode()) {
    case '.': case ',': case ';': case ':': case '(': case ')': case '[': case ']':
    case '{': case '}': case '<': case '>': case '"': case '\'':
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<QString> ConversationContextBriefBuilder::clean(const std::optional<QString>& value, int max)
{
    if (!value)
        return std::nullopt;
    QString text = text::trimmed(*value);
    if (text.isEmpty())
        return std::nullopt;
    // Every kind of line break, not only line feeds: a lone carriage return would still break the
    // brief's one-entry-per-line layout.
    for (QChar& c : text) {
        if (text::isLineBreak(c))
            c = QLatin1Char(' ');
    }
    text = removeLocalPaths(text);
    QStringList kept;
    for (const QString& token : spaceSeparatedTokens(text)) {
        qsizetype start = 0;
        qsizetype end = token.size();
        while (start < end && isBlobWrapper(token.at(start)))
            ++start;
        while (end > start && isBlobWrapper(token.at(end - 1)))
            --end;
        if (!looksLikeBase64(token.sliced(start, end - start)))
            kept.append(token);
    }
    text = text::trimmed(kept.join(QLatin1Char(' ')));
    if (text.isEmpty())
        return std::nullopt;
    return text::graphemePrefix(text, max);
}

QString ConversationContextBriefBuilder::removeLocalPaths(const QString& text)
{
    QStringList kept;
    for (const QString& token : spaceSeparatedTokens(text)) {
        const bool isPath = token.startsWith(QLatin1Char('/')) || token.startsWith(QLatin1String("~/"))
                            || token.contains(QLatin1String("/Users/")) || token.contains(QLatin1String("file://"));
        if (!isPath)
            kept.append(token);
    }
    return kept.join(QLatin1Char(' '));
}

bool ConversationContextBriefBuilder::looksLikeBase64(const QString& token)
{
    // Every accepted character is one UTF-16 unit and one user-perceived character, so the unit
    // count is the character count once all of them passed.
    if (token.size() < briefBlobLength)
        return false;
    for (const QChar c : token) {
        const char16_t unit = c.unicode();
        const bool accepted = (unit >= 'A' && unit <= 'Z') || (unit >= 'a' && unit <= 'z') || (unit >= '0' && unit <= '9')
                              || unit == '+' || unit == '/' || unit == '=' || unit == '_' || unit == '-';
        if (!accepted)
            return false;
    }
    return true;
}

std::optional<QString> ConversationContextBriefBuilder::entryLine(const QString& title, const std::optional<QString>& status,
                                                                   std::optional<int> estimatedMinutes)
{
    const std::optional<QString> cleanedTitle = clean(title, briefTitleLimit);
    if (!cleanedTitle)
        return std::nullopt;
    QStringList parts{*cleanedTitle};
    if (const std::optional<QString> cleanedStatus = clean(status, briefStatusLimit))
        parts.append(QStringLiteral("状态：") + *cleanedStatus);
    if (estimatedMinutes && *estimatedMinutes >= 1)
        parts.append(QStringLiteral("预计：") + QString::number(*estimatedMinutes) + QStringLiteral(" 分钟"));
    return parts.join(QStringLiteral("；"));
}

std::optional<QString> ConversationContextBriefBuilder::section(const QString& title, const QStringList& lines)
{
    if (lines.isEmpty())
        return std::nullopt;
    QStringList out{QStringLiteral("【") + title + QStringLiteral("】")};
    for (const QString& line : lines)
        out.append(QStringLiteral("- ") + line);
    return out.join(QLatin1Char('\n'));
}

QString ConversationContextBriefBuilder::build(const QList<ConversationContextTask>& tasks,
                                               const QList<ConversationContextDraft>& drafts,
                                               const QList<ConversationContextQuote>& quotes,
                                               const QList<ConversationContextSummary>& summaries, int budget)
{
    if (budget < 1)
        return {};

    QStringList taskLines;
    for (const ConversationContextTask& task : tasks) {
        if (const std::optional<QString> line = entryLine(task.title, task.status, task.estimatedMinutes))
            taskLines.append(*line);
    }
    QStringList draftLines;
    for (const ConversationContextDraft& draft : drafts) {
        if (const std::optional<QString> line = entryLine(draft.title, draft.status, draft.estimatedMinutes))
            draftLines.append(*line);
    }
    QStringList quoteLines;
    for (const ConversationContextQuote& quote : quotes) {
        const std::optional<QString> text = clean(quote.text, maxQuoteCharacters);
        if (!text)
            continue;
        QString prefix;
        if (const std::optional<QString> title = clean(quote.sessionTitle, briefQuoteTitleLimit))
            prefix += QStringLiteral("「") + *title + QStringLiteral("」");
        if (const std::optional<QString> speaker = clean(quote.speaker, briefSpeakerLimit))
            prefix += *speaker + QStringLiteral("：");
        quoteLines.append(prefix + *text);
    }
    QStringList summaryLines;
    for (const ConversationContextSummary& summary : summaries) {
        if (const std::optional<QString> text = clean(summary.text, maxSummaryCharacters))
            summaryLines.append(*text);
    }

    QStringList sections;
    for (const std::optional<QString>& built :
         {section(QStringLiteral("今日与未完成任务"), taskLines), section(QStringLiteral("未确认草案"), draftLines),
          section(QStringLiteral("最近对话原文"), quoteLines), section(QStringLiteral("最近会话摘要"), summaryLines)}) {
        if (built)
            sections.append(*built);
    }

    const QString separator = QStringLiteral("\n\n");
    const qsizetype noteLength = text::graphemeCount(omissionNote());
    QString brief;
    qsizetype length = 0; // of `brief`, in characters
    for (const QString& next : sections) {
        const qsizetype separatorLength = brief.isEmpty() ? 0 : separator.size();
        const qsizetype nextLength = text::graphemeCount(next);
        if (length + separatorLength + nextLength <= budget) {
            if (!brief.isEmpty())
                brief += separator;
            brief += next;
            length += separatorLength + nextLength;
            continue;
        }
        const qsizetype room = budget - length - separatorLength;
        if (room > noteLength) {
            if (!brief.isEmpty())
                brief += separator;
            brief += text::graphemePrefix(next, room - noteLength) + omissionNote();
        } else if (brief.isEmpty() && budget >= noteLength) {
            brief = omissionNote();
        } else if (!brief.endsWith(omissionNote()) && length + noteLength <= budget) {
            brief += omissionNote();
        }
        break;
    }
    return brief;
}

} // namespace vesk
