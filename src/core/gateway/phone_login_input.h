#pragma once

#include <QString>

#include <optional>

namespace vesk {

// The two input rules of phone sign-in. Pure functions, usable from any thread.
namespace PhoneLoginInput {

// The number as typed, as "+86" and eleven digits when it is a mainland mobile number: plain spaces
// and hyphens are dropped, one leading "+86" is removed, and the rest must be 1, a digit 3-9 and
// nine more digits. Nothing otherwise (other white space is not dropped).
std::optional<QString> normalize(const QString& input);

// Whether the code is exactly six ASCII digits, untrimmed.
bool validCode(const QString& code);

} // namespace PhoneLoginInput
} // namespace vesk
