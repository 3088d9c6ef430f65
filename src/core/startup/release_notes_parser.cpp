#include "core/startup/release_notes_parser.h"

#include <QSet>

#include <algorithm>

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

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

bool isHexDigitChar(QChar c)
{
    return isAsciiDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// The white space that ends a tag name in HTML.
bool isHtmlSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\f')
           || c == QLatin1Char('\r');
}

// Where the character reference that starts at `at` (an "&") ends: "&name;", "&#digits;" or
// "&#xhex;"; -1 when none starts there.
qsizetype entityEnd(const QString& text, qsizetype at)
{
    const qsizetype size = text.size();
    qsizetype i = at + 1;
    auto run = [&](auto accepts, qsizetype most) {
        const qsizetype start = i;
        while (i < size && i - start < most && accepts(text[i]))
            ++i;
        return i - start;
    };
    if (i < size && text[i] == QLatin1Char('#')) {
        ++i;
        if (i < size && (text[i] == QLatin1Char('x') || text[i] == QLatin1Char('X'))) {
            ++i;
            if (run(isHexDigitChar, 6) == 0)
                return -1;
        } else if (run(isAsciiDigit, 7) == 0) {
            return -1;
        }
    } else {
        if (i >= size || !isAsciiLetter(text[i]))
            return -1;
        run([](QChar c) { return isAsciiLetter(c) || isAsciiDigit(c); }, 32);
    }
    return i < size && text[i] == QLatin1Char(';') ? i + 1 : -1;
}

struct HtmlTag {
    QString name;       // lower case when ASCII letters and digits only; else as written
    QString text;       // the whole tag
    bool closing = false;
    qsizetype end = 0;  // just past its ">"
};

// The tag that starts at `at` (a "<"): "<" or "</", an ASCII letter, the rest of the name up to
// white space, "/" or ">", and anything up to the next ">". None when it is not one, or when
// nothing closes it. `nextClose` carries the position of the next ">" (or the size) from call to
// call, so that a text full of unclosed "<" is still read in one pass.
std::optional<HtmlTag> tagAt(const QString& text, qsizetype at, qsizetype& nextClose)
{
    const qsizetype size = text.size();
    HtmlTag tag;
    qsizetype i = at + 1;
    if (i < size && text[i] == QLatin1Char('/')) {
        tag.closing = true;
        ++i;
    }
    if (i >= size || !isAsciiLetter(text[i]))
        return std::nullopt;
    if (nextClose < i) {
        nextClose = text.indexOf(QLatin1Char('>'), i);
        if (nextClose < 0)
            nextClose = size;
    }
    const qsizetype close = nextClose;
    if (close == size)
        return std::nullopt;
    const qsizetype nameStart = i;
    while (i < close && !isHtmlSpace(text[i]) && text[i] != QLatin1Char('/'))
        ++i;
    tag.name = text.mid(nameStart, i - nameStart);
    if (std::all_of(tag.name.cbegin(), tag.name.cend(), [](QChar c) { return isAsciiLetter(c) || isAsciiDigit(c); }))
        tag.name = tag.name.toLower();
    tag.text = text.mid(at, close + 1 - at);
    tag.end = close + 1;
    return tag;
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

    // One pass over the text, so that nothing removed can join its neighbours into a new tag: a
    // well-formed tag is rebuilt when allowed and dropped otherwise, and every other "<" and every
    // "&" that starts no entity is escaped. The only "<" of the result are the rebuilt tags.
    QString out;
    out.reserve(paragraphs.size());
    const qsizetype size = paragraphs.size();
    qsizetype nextClose = -1;
    for (qsizetype at = 0; at < size;) {
        const QChar c = paragraphs[at];
        if (c == QLatin1Char('&')) {
            const qsizetype end = entityEnd(paragraphs, at);
            if (end < 0) {
                out += QStringLiteral("&amp;");
                ++at;
            } else {
                out += QStringView(paragraphs).mid(at, end - at);
                at = end;
            }
            continue;
        }
        if (c != QLatin1Char('<')) {
            out += c;
            ++at;
            continue;
        }
        const std::optional<HtmlTag> tag = tagAt(paragraphs, at, nextClose);
        if (!tag) {
            out += QStringLiteral("&lt;");
            ++at;
            continue;
        }
        at = tag->end;
        if (!allowedTags().contains(tag->name))
            continue;
        if (tag->closing)
            out += QStringLiteral("</") + tag->name + QStringLiteral(">");
        else if (tag->name == QStringLiteral("br"))
            out += QStringLiteral("<br>");
        else if (tag->name == QStringLiteral("p") && tag->text.contains(QStringLiteral("class=\"cl-sub\"")))
            out += QStringLiteral("<p class=\"cl-sub\">");
        else
            out += QStringLiteral("<") + tag->name + QStringLiteral(">");
    }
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
