#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Text equality of the task records: canonical Unicode equivalence (a composed and a decomposed
// form of the same characters are equal), case-sensitive, no trimming. An absent value equals only
// an absent value; an empty text or list is not absent.
namespace vesk::textequality {

bool same(const QString& a, const QString& b);
bool same(const std::optional<QString>& a, const std::optional<QString>& b);
// Same length and equal texts at every position.
bool same(const QStringList& a, const QStringList& b);
bool same(const std::optional<QStringList>& a, const std::optional<QStringList>& b);

} // namespace vesk::textequality

namespace vesk {

// Lower-case hexadecimal SHA-256 of the text's UTF-8 bytes (64 digits): the digest behind the
// content keys and stable identifiers of task reconciliation.
QString sha256Hex(const QString& text);

} // namespace vesk
