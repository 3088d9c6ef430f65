#pragma once

#include "core/execution/dispatch_verification.h"

#include <QString>

#include <ostream>

// Readable failure messages for the texts and records the execution tests compare. Every test
// file of the area includes this: a printer seen by only some files would break the one
// definition rule of gtest's printer templates.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace vesk {

inline void PrintTo(const HighRiskAction& action, std::ostream* os)
{
    *os << action.id().toStdString();
}

} // namespace vesk
