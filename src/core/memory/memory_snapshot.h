#pragma once

#include "core/memory/memory_entry.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// The memory-context block of the system prompt: both blocks with their usage, the entries
// flattened and defanged so that none can pose as a line of its own. Some entries were read off the
// screen or written by other tools, so the block's markers carry a random id ("<memory-context
// id=HEX>" … "</memory-context id=HEX>") and its notice says that only the closing marker with that
// id ends it: a closing marker an entry forges in a form the defanging does not know
// ("</memory_context>", "&lt;/memory-context&gt;") is then still part of the entry. Pure; any
// thread.
namespace MemorySnapshot {

inline const QString tagName = QStringLiteral("memory-context");
QString blockedPlaceholder(); // "（此条疑似包含不安全内容，已屏蔽，未提供给你）"

// The block for the entries (in the order given, blocked ones as the placeholder); empty for none.
// `id`: of the block's markers, 16 hex digits; a fresh random one when empty.
QString render(const QList<MemoryEntry>& entries, const QString& id = {});
// The id of a block render() made; nothing for any other text.
std::optional<QString> idOf(const QString& block);
// A block stored before its markers had ids ("<memory-context>" on its first line,
// "</memory-context>" on its last) with both markers given a fresh id and the notice added; any
// other text as it is.
QString withMarkerIDs(const QString& block);
// One line: line breaks become single spaces, memory-context markers get full-width brackets.
QString neutralize(const QString& text);

} // namespace MemorySnapshot

} // namespace vesk
