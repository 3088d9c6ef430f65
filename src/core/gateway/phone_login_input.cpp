#include "core/gateway/phone_login_input.h"

#include <QRegularExpression>

namespace vesk::PhoneLoginInput {

std::optional<QString> normalize(const QString& input)
{
    static const QRegularExpression mobile(QStringLiteral("^1[3-9][0-9]{9}$"));
    QString text = input;
    text.remove(QLatin1Char(' '));
    text.remove(QLatin1Char('-'));
    if (text.startsWith(QLatin1String("+86")))
        text.remove(0, 3);
    // `$` would also match before a final line feed; insist on the whole text.
    const auto match = mobile.match(text);
    if (!match.hasMatch() || match.capturedLength() != text.size())
        return std::nullopt;
    return QStringLiteral("+86") + text;
}

bool validCode(const QString& code)
{
    if (code.size() != 6)
        return false;
    for (QChar c : code) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace vesk::PhoneLoginInput
