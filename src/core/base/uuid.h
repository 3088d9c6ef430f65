#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace vesk {

// A fresh random identifier in the canonical stored form: upper-case UUID text without braces
// ("3F2504E0-4F89-11D3-9A0C-0305E82C3301"), as every id Vesk creates is written.
QString newUUIDString();

// True when the text is a UUID in any case, with or without braces.
bool isUUIDString(const QString& text);

// The canonical stored text of an identifier: 36 characters, upper-case, hyphenated, no braces.
QString uuidString(const QUuid& id);
// Reads exactly the 36-character hyphenated form, in either case (no braces, no other layout);
// nothing for any other text.
std::optional<QUuid> uuidFromString(const QString& text);

} // namespace vesk
