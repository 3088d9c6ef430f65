#pragma once

#include "core/config/vesk_language.h"

namespace vesk {

// Qt's own texts (the standard dialogs' labels and buttons, the edit menu of a text field, the
// report view's context menu) in the running language. Qt writes them in English and loads no
// translation by itself, so a Chinese window showed an English save dialog. Main thread.
namespace QtTranslations {

// Installs the distribution's Qt catalogs (Debian's qt6-translations-l10n) for `language` into
// the application object, in place of those an earlier call installed; English needs none.
// A catalog that cannot be loaded is named in one log line and its texts stay English. Does
// nothing before the application object exists.
void follow(VeskLanguage language);

} // namespace QtTranslations

} // namespace vesk
