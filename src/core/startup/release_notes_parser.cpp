#include "core/startup/release_notes_parser.h"

#include <QSet>

namespace vesk {

namespace {

using RE = QRegularExpression;

RE pattern(const QString& text, RE::PatternOptions options = RE::NoPatternOption)
{
    return RE(text, options | RE::UseUnicodePropertiesOption);
}

struct Patterns {
    RE comment = pattern(QStringLiteral(R"(<!--[\s\S]*?-->)"));
    RE item = pattern(QStringLiteral(R"(<item>([\s\S]*?)</item>)"));
    RE description = pattern(QStringLiteral(R"(<description>\s*<!\[CDATA\[([\s\S]*?)\]\]>\s*</description>)"));
    RE build = pattern(QStringLiteral(R"(<sparkle:version[^>]*>([\s\S]*?)</sparkle:version>)"));
    RE version = pattern(QStringLiteral(R"(<sparkle:shortVersionString[^>]*>([\s\S]*?)</sparkle:shortVersionString>)"));
    RE paragraphOpen = pattern(QStringLiteral(R"(<p([^>]*)>)"), RE::CaseInsensitiveOption);
    RE boldStyle = pattern(QStringLiteral(R"(font-weight\s*:\s*600\b)"), RE::CaseInsensitiveOption);
    RE anyTag = pattern(QStringLiteral(R"(</?([a-zA-Z][a-zA-Z0-9]*)\b[^>]*>)"));
    RE leadingHeading = pattern(QStringLiteral(R"(^(\s*<div>)?\s*<h3>([\s\S]*?)</h3>)"), RE::CaseInsensitiveOption);
    RE versionLine = pattern(QStringLiteral(R"(^Vesk\s*\d[\d.]*(\s*[（(][^（）()]*[)）])?$)"));
    RE tagStrip = pattern(QStringLiteral(R"(<[^>]*>)"));
    RE entity = pattern(QStringLiteral(R"(&[a-z]+;)"), RE::CaseInsensitiveOption);
    RE subHeading = pattern(QStringLiteral(R"(<p class="cl-sub">([\s\S]*?)</p>)"), RE::CaseInsensitiveOption);
    RE listItem = pattern(QStringLiteral(R"(<li>([\s\S]*?)</li>)"),
                          RE::CaseInsensitiveOption | RE::DotMatchesEverythingOption);
    RE listItemOpening = pattern(QStringLiteral("<li>"));
    RE whitespace = pattern(QStringLiteral(R"(\s+)"));
    RE signedDecimal = pattern(QStringLiteral(R"(^[+-]?[0-9]+$)"));
};

const Patterns& patterns()
{
    static const Patterns compiled;
    return compiled;
}

const QSet<QString>& allowedTags()
{
    static const QSet<QString> tags{QStringLiteral("h3"),   QStringLiteral("p"),  QStringLiteral("b"),
                                    QStringLiteral("strong"), QStringLiteral("ul"), QStringLiteral("ol"),
                                    QStringLiteral("li"),   QStringLiteral("code"), QStringLiteral("div"),
                                    QStringLiteral("br")};
    return tags;
}

QString firstGroup(const RE& re, const QString& text)
{
    const auto match = re.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

// Tags replaced by one space, whitespace runs collapsed, trimmed.
QString flattened(const QString& html)
{
    QString text = html;
    text.replace(patterns().tagStrip, QStringLiteral(" "));
    return ReleaseNotesParser::normalized(text);
}

} // namespace

std::optional<QString> ReleaseNote::summaryLine() const
{
    if (headline)
        return headline;
    if (!bullets.isEmpty())
        return bullets.first();
    return std::nullopt;
}

QList<ReleaseNotesParser::RawItem> ReleaseNotesParser::rawItems(const QString& xml)
{
    const Patterns& p = patterns();
    QString text = xml;
    text.remove(p.comment);
    QList<RawItem> items;
    for (const QString& body : allCapture(p.item, text, 1)) {
        RawItem item;
        item.version = firstGroup(p.version, body).trimmed();
        const QString buildText = firstGroup(p.build, body).trimmed();
        if (p.signedDecimal.match(buildText).hasMatch()) {
            bool ok = false;
            const qint64 value = buildText.toLongLong(&ok);
            item.build = ok ? value : 0;
        }
        item.beta = item.version.contains(QStringLiteral("beta"));
        item.notes = firstGroup(p.description, body);
        items.append(item);
    }
    return items;
}

QList<ReleaseNotesParser::RawItem> ReleaseNotesParser::releasedItems(const QString& xml)
{
    QList<RawItem> released;
    for (const RawItem& item : rawItems(xml)) {
        if (item.build > 0 && !item.version.isEmpty() && !item.beta)
            released.append(item);
    }
    return released;
}

std::optional<ReleaseNote> ReleaseNotesParser::note(qint64 build, const QString& xml)
{
    for (const RawItem& item : releasedItems(xml)) {
        if (item.build == build)
            return note(item);
    }
    return std::nullopt;
}

ReleaseNote ReleaseNotesParser::note(const RawItem& item)
{
    const QString clean = dropVersionLine(sanitize(item.notes));
    ReleaseNote note;
    note.build = item.build;
    note.version = item.version;
    note.headline = headline(clean);
    note.bullets = bullets(clean);
    note.liCount = int(allCapture(patterns().listItemOpening, clean, 0).size());
    note.plainText = plainText(clean);
    note.bodyHTML = item.notes;
    return note;
}

QString ReleaseNotesParser::sanitize(const QString& html)
{
    const Patterns& p = patterns();
    QString paragraphs;
    qsizetype last = 0;
    for (auto it = p.paragraphOpen.globalMatch(html); it.hasNext();) {
        const auto match = it.next();
        paragraphs += html.mid(last, match.capturedStart() - last);
        paragraphs += p.boldStyle.match(match.captured(1)).hasMatch() ? QStringLiteral("<p class=\"cl-sub\">")
                                                                      : QStringLiteral("<p>");
        last = match.capturedEnd();
    }
    paragraphs += html.mid(last);

    QString out;
    last = 0;
    for (auto it = p.anyTag.globalMatch(paragraphs); it.hasNext();) {
        const auto match = it.next();
        out += paragraphs.mid(last, match.capturedStart() - last);
        last = match.capturedEnd();
        const QString name = match.captured(1).toLower();
        const QString tag = match.captured(0);
        if (!allowedTags().contains(name))
            continue;
        if (tag.startsWith(QStringLiteral("</")))
            out += QStringLiteral("</") + name + QStringLiteral(">");
        else if (name == QStringLiteral("br"))
            out += QStringLiteral("<br>");
        else if (name == QStringLiteral("p") && tag.contains(QStringLiteral("class=\"cl-sub\"")))
            out += QStringLiteral("<p class=\"cl-sub\">");
        else
            out += QStringLiteral("<") + name + QStringLiteral(">");
    }
    out += paragraphs.mid(last);
    return out;
}

QString ReleaseNotesParser::dropVersionLine(const QString& clean)
{
    const Patterns& p = patterns();
    const auto heading = firstMatchResult(clean, p.leadingHeading);
    if (!heading || heading->start != 0)
        return clean;
    QString content = heading->groups.count(2) ? heading->groups.at(2) : QString();
    content.remove(p.tagStrip);
    content.replace(p.entity, QStringLiteral(" "));
    content = normalized(content);
    if (!p.versionLine.match(content).hasMatch())
        return clean;
    const QString kept = heading->groups.count(1) ? heading->groups.at(1) : QString();
    return kept + clean.mid(heading->end);
}

std::optional<QString> ReleaseNotesParser::headline(const QString& clean)
{
    const auto match = patterns().subHeading.match(clean);
    if (!match.hasMatch())
        return std::nullopt;
    const QString text = flattened(match.captured(1));
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

QStringList ReleaseNotesParser::bullets(const QString& clean)
{
    QStringList out;
    for (const QString& item : allCapture(patterns().listItem, clean, 1)) {
        const QString text = flattened(item);
        if (!text.isEmpty())
            out.append(text);
    }
    return out;
}

QString ReleaseNotesParser::plainText(const QString& clean) { return flattened(clean); }

QString ReleaseNotesParser::normalized(const QString& text)
{
    QString out = text;
    out.replace(patterns().whitespace, QStringLiteral(" "));
    return out.trimmed();
}

QStringList ReleaseNotesParser::allCapture(const QRegularExpression& re, const QString& text, int group)
{
    QStringList out;
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        if (match.capturedStart(group) >= 0)
            out.append(match.captured(group));
    }
    return out;
}

std::optional<ReleaseNotesParser::MatchResult> ReleaseNotesParser::firstMatchResult(const QString& text,
                                                                                  const QRegularExpression& re)
{
    const auto match = re.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    MatchResult result{match.capturedStart(), match.capturedEnd(), {}};
    for (int i = 0; i <= match.lastCapturedIndex(); ++i) {
        if (match.capturedStart(i) >= 0)
            result.groups.emplace(i, match.captured(i));
    }
    return result;
}

} // namespace vesk
