#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace vesk::store_reading {

// What the readers of the tools' stores share.

// Every read of another tool's store waits this long for a busy writer.
inline constexpr int busyTimeoutMilliseconds = 1500;

// A LIKE pattern that finds `needle` anywhere: "\" doubled, then "%" and "_" escaped with "\" (in
// that order, so that the escapes themselves are not escaped again), wrapped in "%".
QString likeContaining(const QString& needle);
// Whether `token` is one of the text's pieces between white space (Unicode white space and line
// breaks), exactly and case-sensitively.
bool hasWholeToken(const QString& text, const QString& token);
// The value when it is a string that is not blank after trimming, trimmed.
std::optional<QString> nonBlankString(const QJsonValue& value);

} // namespace vesk::store_reading
