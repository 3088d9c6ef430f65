#pragma once

#include "core/execution/dispatch_verification.h"

#include <QString>

#include <ostream>

// Readable failure messages for the texts and records the execution tests compare.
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
