#include "core/episodes/task_episode_sanitizer.h"

#include "core/base/text_units.h"

namespace vesk::taskmemory {

const QList<QRegularExpression>& Sanitizer::patterns()
{
    static const QList<QRegularExpression> list = [] {
        const auto caseless = QRegularExpression::CaseInsensitiveOption;
        return QList<QRegularExpression>{
            // "Authorization: Bearer <token>", quoted or not, the scheme word optional.
            QRegularExpression(QStringLiteral(R"(["']?authorization["']?\s*[:=]\s*["']?(?:basic|bearer)?\s*[^\s,;"']+["']?)"),
                               caseless),
            // A key word, then ":", "=", "is" or "是", and the value up to the line end, a comma, a
            // semicolon or a quote (spaces included).
            QRegularExpression(
                QStringLiteral(
                    R"(["']?(?:api[_ -]?key|access[_ -]?token|auth[_ -]?token|password|passwd|密码|token)["']?\s*(?::|=|\bis\b|是)\s*["']?[^"'\r\n,;]+["']?)"),
                caseless),
            QRegularExpression(QStringLiteral(R"(bearer\s+[A-Za-z0-9._~+/-]+)"), caseless),
            // OpenAI-style secret keys and GitHub classic, GitHub fine-grained and GitLab personal
            // access tokens, whichever of "-" and "_" follows the prefix.
            QRegularExpression(QStringLiteral(R"(\b(?:sk|ghp|github_pat|glpat)[-_][A-Za-z0-9_-]{12,}\b)")),
            QRegularExpression(QStringLiteral(R"(\beyJ[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\b)")),
        };
    }();
    return list;
}

QString Sanitizer::redacted(const QString& text)
{
    QString out = text;
    for (const QRegularExpression& pattern : patterns()) {
        if (pattern.isValid())
            out.replace(pattern, redaction);
    }
    return out;
}

std::optional<QString> Sanitizer::text(const std::optional<QString>& value, qsizetype limit)
{
    if (!value)
        return std::nullopt;
    const QString trimmed = text::trimmed(*value);
    if (trimmed.isEmpty())
        return std::nullopt;
    return text::graphemePrefix(redacted(trimmed), limit);
}

QStringList Sanitizer::strings(const QStringList& values, qsizetype maxEntries, qsizetype limit)
{
    QStringList out;
    for (const QString& value : values.mid(0, std::max<qsizetype>(0, maxEntries))) {
        if (auto clean = text(value, limit))
            out.append(*clean);
    }
    return out;
}

QStringList Sanitizer::references(const QStringList& references)
{
    return strings(references, 12, 240);
}

TaskEpisodeContext Sanitizer::context(const TaskEpisodeContext& c)
{
    return {text(c.project, 160),
            strings(c.people, 20, 120),
            strings(c.documents, 20, 240),
            strings(c.applications, 20, 120),
            text(c.currentState, 1000),
            strings(c.goalClues, 12, 300),
            strings(c.evidenceExcerpts, 12, 500)};
}

TaskEpisodeTask Sanitizer::task(const TaskEpisodeTask& t)
{
    return {text(t.title, 240).value_or(QString()), text(t.detail, 2000), text(t.deliverable, 1000), t.scheduledAt,
            t.estimatedMinutes, text(t.category, 80), t.priority};
}

TaskEpisodeProvenance Sanitizer::provenance(const TaskEpisodeProvenance& s)
{
    return {text(s.kind, 80).value_or(QStringLiteral("unknown")),
            text(s.reference, 240).value_or(QStringLiteral("unknown")),
            s.authority,
            s.observedAt,
            s.outcome,
            text(s.summary, 500)};
}

} // namespace vesk::taskmemory
