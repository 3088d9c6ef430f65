#include "core/recovery/store_reading.h"

#include <QRegularExpression>

namespace vesk::store_reading {

QString likeContaining(const QString& needle)
{
    QString escaped = needle;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    escaped.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

bool hasWholeToken(const QString& text, const QString& token)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    const QStringList pieces = text.split(whitespace, Qt::SkipEmptyParts);
    return pieces.contains(token);
}

std::optional<QString> nonBlankString(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QString trimmed = value.toString().trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace vesk::store_reading
