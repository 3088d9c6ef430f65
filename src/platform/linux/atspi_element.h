#pragma once

// An object on the accessibility bus as an AccessibleElement of the AT-SPI backend. Internal to
// src/platform/linux.

#include "platform/accessibility.h"
#include "platform/linux/atspi_read_batch.h"

namespace vesk::atspi {

// The element of `ref`, reached as the `index`th of `siblings` (which a walk's read-ahead uses;
// none for an element not reached through its parent); null for no reference. Its reads go
// through the read batch open on the calling thread, if any.
AccessibleElementPtr wrap(const std::optional<Ref>& ref, std::shared_ptr<const Siblings> siblings = {},
                          qsizetype index = 0);

} // namespace vesk::atspi
