#include "core/config/write_failure_text.h"

#include "core/config/l10n.h"

namespace vesk {

QString writeFailureText(const QString& form, const QString& why)
{
    return L10n::format(form, L10n::string(why));
}

} // namespace vesk
