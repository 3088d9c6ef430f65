#include "ui/kit/l10n_strings.h"

#include "core/config/l10n.h"

namespace vesk {

QString L10nStrings::string(const QString& key) const
{
    return L10n::string(key);
}

QString L10nStrings::format(const QString& key, const QVariantList& arguments) const
{
    return L10n::formatList(key, arguments);
}

} // namespace vesk
