#pragma once

#include "core/memory/memory_entry.h"

#include <QList>
#include <QString>

namespace vesk {

// The memory-context block of the system prompt: both blocks with their usage, the entries
// flattened and defanged so that none can close the block or pose as a line of its own. Pure; any
// thread.
namespace MemorySnapshot {

inline const QString openTag = QStringLiteral("<memory-context>");
inline const QString closeTag = QStringLiteral("</memory-context>");
QString blockedPlaceholder(); // "（此条疑似包含不安全内容，已屏蔽，未提供给你）"

// The block for the entries (in the order given, blocked ones as the placeholder); empty for none.
QString render(const QList<MemoryEntry>& entries);
// One line: line breaks become single spaces, memory-context tags get full-width brackets.
QString neutralize(const QString& text);

} // namespace MemorySnapshot

} // namespace vesk
