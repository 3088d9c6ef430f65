#include "core/execution/execution_json.h"

#include "core/base/date_coding.h"

namespace vesk::executionjson {

namespace {

// Reads exactly "YYYY-MM-DDTHH:MM:SSZ"; nothing for any other text.
std::optional<QDateTime> wholeSecondUtc(QStringView text)
{
    if (text.size() != 20 || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':'
        || text[16] != u':' || text[19] != u'Z')
        return std::nullopt;
    int value[6] = {};
    const int starts[6] = {0, 5, 8, 11, 14, 17};
    const int widths[6] = {4, 2, 2, 2, 2, 2};
    for (int field = 0; field < 6; ++field) {
        for (int i = starts[field]; i < starts[field] + widths[field]; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value[field] = value[field] * 10 + (c - u'0');
        }
    }
    const QDate date(value[0], value[1], value[2]);
    const QTime time(value[3], value[4], value[5]);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

std::optional<QDateTime> readDate(const QJsonObject& object, const QString& key, bool required)
{
    const std::optional<QString> text = recordjson::optionalString(object, key);
    if (!text) {
        if (required)
            throw DecodeError("missing key \"" + key.toStdString() + "\"");
        return std::nullopt;
    }
    if (auto fast = wholeSecondUtc(*text))
        return fast;
    if (auto parsed = dates::fromJson(QJsonValue(*text), DateEncoding::iso8601))
        return parsed;
    throw DecodeError("no ISO-8601 date for key \"" + key.toStdString() + "\"");
}

} // namespace

QDateTime requiredDate(const QJsonObject& object, const QString& key)
{
    return *readDate(object, key, true);
}

std::optional<QDateTime> optionalDate(const QJsonObject& object, const QString& key)
{
    return readDate(object, key, false);
}

} // namespace vesk::executionjson
