#pragma once

#include <QString>
#include <QStringList>

namespace vesk {

// Vesk's own lines in a conversation (its receipts, the engine's notes, the undo lines, the run and
// dispatch receipts) as the chat shows them. New lines are written in the running language where
// they are made; a line kept in Chinese because something reads it back, or written in Chinese by
// an earlier version, is put into English here while English is active, and a line an English run
// wrote back into Chinese while Chinese is. Pure; any thread.
namespace ConversationReceiptText {

// One line of a Vesk message in the running language: the memory and relationship change lists
// line by line, a background review's label and its line, any other known form through
// L10n::fromComposed; while Chinese is active, a known form an English run wrote back in Chinese
// (L10n::toChinese); a line Vesk did not write (a quoted reply, the model's words) as it is.
QString shownLine(const QString& line);

// Every form shownLine reads, most specific first.
const QStringList& composedKeys();

} // namespace ConversationReceiptText

} // namespace vesk
