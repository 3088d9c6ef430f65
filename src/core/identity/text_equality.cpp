#include "core/identity/text_equality.h"

#include <QCryptographicHash>

namespace vesk::textequality {

bool same(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    return a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

bool same(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (!a || !b)
        return !a && !b;
    return same(*a, *b);
}

bool same(const QStringList& a, const QStringList& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!same(a[i], b[i]))
            return false;
    }
    return true;
}

bool same(const std::optional<QStringList>& a, const std::optional<QStringList>& b)
{
    if (!a || !b)
        return !a && !b;
    return same(*a, *b);
}

} // namespace vesk::textequality

namespace vesk {

QString sha256Hex(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace vesk
