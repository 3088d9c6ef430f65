#include "core/config/date_formatter.h"

#include "core/base/date_coding.h"

#include <QRegularExpression>

namespace vesk {

namespace {

// Translates a Unicode date pattern into Qt's format syntax.
QString toQtFormat(const QString& pattern)
{
    QString out;
    QString literal;
    auto flushLiteral = [&] {
        if (literal.isEmpty())
            return;
        out += QLatin1Char('\'') + QString(literal).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
        literal.clear();
    };
    qsizetype i = 0;
    while (i < pattern.size()) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('\'')) {
            // Quoted literal, or '' for a quote.
            if (i + 1 < pattern.size() && pattern.at(i + 1) == QLatin1Char('\'')) {
                literal += QLatin1Char('\'');
                i += 2;
                continue;
            }
            ++i;
            while (i < pattern.size()) {
                if (pattern.at(i) == QLatin1Char('\'')) {
                    if (i + 1 < pattern.size() && pattern.at(i + 1) == QLatin1Char('\'')) {
                        literal += QLatin1Char('\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                literal += pattern.at(i++);
            }
            continue;
        }
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern.at(i + run) == c)
            ++run;
        QString token;
        switch (c.toLatin1()) {
        case 'y':
            token = run == 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
            break;
        case 'M':
        case 'L':
            token = QString(std::min<qsizetype>(run, 4), QLatin1Char('M'));
            break;
        case 'd':
            token = QString(std::min<qsizetype>(run, 2), QLatin1Char('d'));
            break;
        case 'E':
            token = run >= 4 ? QStringLiteral("dddd") : QStringLiteral("ddd");
            break;
        case 'H':
        case 'h':
        case 'm':
        case 's':
            token = QString(std::min<qsizetype>(run, 2), c);
            break;
        case 'S':
            token = QStringLiteral("zzz");
            break;
        case 'a':
            token = QStringLiteral("AP");
            break;
        default:
            break;
        }
        if (token.isEmpty()) {
            literal += QString(run, c);
        } else {
            flushLiteral();
            out += token;
        }
        i += run;
    }
    flushLiteral();
    return out;
}

} // namespace

DateFormatter::DateFormatter(QString pattern, std::optional<QLocale> locale, std::optional<QTimeZone> timeZone,
                             std::optional<QCalendar> calendar)
    : pattern_(std::move(pattern))
    , qtFormat_(toQtFormat(pattern_))
    , locale_(locale.value_or(QLocale()))
    , timeZone_(std::move(timeZone))
    , calendar_(calendar.value_or(QCalendar()))
{
}

QString DateFormatter::string(const QDateTime& date) const
{
    const QDateTime shown = timeZone_ ? date.toTimeZone(*timeZone_) : date.toLocalTime();
    return locale_.toString(shown, qtFormat_, calendar_);
}

std::optional<QDateTime> DateFormatter::date(const QString& text) const
{
    QDateTime parsed = locale_.toDateTime(text, qtFormat_, calendar_);
    if (!parsed.isValid())
        return std::nullopt;
    if (timeZone_)
        parsed = QDateTime(parsed.date(), parsed.time(), *timeZone_);
    return parsed;
}

ISO8601DateFormatter::ISO8601DateFormatter(ISO8601Options options)
    : options_(options)
{
}

QString ISO8601DateFormatter::string(const QDateTime& date) const
{
    return options_.hasFractionalSeconds() ? dates::toIso8601Fractional(date) : dates::toIso8601(date);
}

namespace {

// Whether the text holds "T<hh>:<mm>:<ss>.<digit>" anywhere, as the fractional form does.
bool hasFractionalSeconds(QStringView text)
{
    const auto digit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    for (qsizetype at = 0; at + 10 < text.size(); ++at) {
        if (text[at] == QLatin1Char('T') && digit(text[at + 1]) && digit(text[at + 2]) && text[at + 3] == QLatin1Char(':')
            && digit(text[at + 4]) && digit(text[at + 5]) && text[at + 6] == QLatin1Char(':') && digit(text[at + 7])
            && digit(text[at + 8]) && text[at + 9] == QLatin1Char('.') && digit(text[at + 10]))
            return true;
    }
    return false;
}

} // namespace

std::optional<QDateTime> ISO8601DateFormatter::date(const QString& text) const
{
    if (hasFractionalSeconds(text) != options_.hasFractionalSeconds())
        return std::nullopt;
    return dates::fromIso8601(text);
}

} // namespace vesk
