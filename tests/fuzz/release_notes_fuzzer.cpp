// The update feed and its HTML release notes, which come from the network. Whatever the text, the
// cleaned HTML holds no markup but the allowed tags as the filter rebuilds them and no "&" but
// character references, and the texts drawn from it hold no markup at all.
#include "core/startup/release_notes_parser.h"
#include "fuzz/fuzz_support.h"

using namespace vesk;

namespace {

bool isAsciiAlnum(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// Every "<" opens one of the tags the filter writes; every "&" opens "&name;" or "&#...;".
bool onlyAllowedMarkup(const QString& clean)
{
    static const QStringList tags = [] {
        QStringList out{QStringLiteral("<br>"), QStringLiteral("<p class=\"cl-sub\">")};
        for (const char* name : {"h3", "p", "b", "strong", "ul", "ol", "li", "code", "div", "br"}) {
            out.append(QStringLiteral("<%1>").arg(QLatin1String(name)));
            out.append(QStringLiteral("</%1>").arg(QLatin1String(name)));
        }
        return out;
    }();
    const QStringView text(clean);
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (text[at] == QLatin1Char('<')) {
            if (std::none_of(tags.begin(), tags.end(), [&](const QString& tag) { return text.mid(at).startsWith(tag); }))
                return false;
        } else if (text[at] == QLatin1Char('&')) {
            qsizetype i = at + 1;
            if (i < text.size() && text[i] == QLatin1Char('#'))
                ++i;
            const qsizetype start = i;
            while (i < text.size() && isAsciiAlnum(text[i]))
                ++i;
            if (i == start || i >= text.size() || text[i] != QLatin1Char(';'))
                return false;
        }
    }
    return true;
}

bool markupFree(const QString& text) { return !text.contains(QLatin1Char('<')); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));
    fuzz::require(onlyAllowedMarkup(ReleaseNotesParser::sanitize(text)), "sanitized notes hold only allowed markup");

    const ReleaseNote note = ReleaseNotesParser::note(ReleaseNotesParser::RawItem{7, QStringLiteral("1.0"), false, text});
    fuzz::require(markupFree(note.plainText) && markupFree(note.headline.value_or(QString()))
                      && std::all_of(note.bullets.begin(), note.bullets.end(), markupFree),
                  "texts drawn from the notes hold no markup");

    // The input as a whole feed, too: items, versions and builds come from the same text.
    for (const ReleaseNotesParser::RawItem& item : ReleaseNotesParser::releasedItems(text)) {
        const auto found = ReleaseNotesParser::note(item.build, text);
        fuzz::require(found.has_value(), "a released item's build finds a note");
        fuzz::require(onlyAllowedMarkup(ReleaseNotesParser::sanitize(item.notes)), "feed notes hold only allowed markup");
    }
    return 0;
}
