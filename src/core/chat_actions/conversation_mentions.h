#pragma once

#include "core/conversation/conversation_panel_state.h"
#include "core/planning/work_context_snapshot.h"
#include "core/tools/work_item_reference.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace vesk {

// Which items of a session's task panel the words of a chat message point at (把第二项加入日历,
// 前三个交给工具, 全部安排到明天), without a model. Pure; the engine's resolveMention feeds it the
// session's panel. Any thread.
namespace ConversationMentions {

// A count or ordinal numeral: base-10 digits, else 一…十 with 两; nothing when neither reads.
std::optional<qint64> readNumeral(const QString& numeral);

// The first of these that yields decides: titles of live panel items contained in the text (all of
// them, panel order); ordinals 第N项/个/条 (一…十 without 两, or digits), where one unreadable,
// out-of-range or no longer live ordinal voids the message; a leading count 前N项/个/条 (with 两);
// 全部 or 都 for every live panel item; the selection; and, when no panel item is live, the items
// the last action handled that are still live. Empty when nothing can be identified.
//
// An item is live when its id is not empty and the snapshot holds it. Ordinals and counts count in
// the panel's ordinal list (else its items, unfiltered), or in the live last handled items when
// no panel item is live. `selection` is asked only when the steps before it found nothing.
QList<WorkItemReference> resolve(const QString& text, const ConversationPanelState& panel,
                                 const WorkContextSnapshot& snapshot,
                                 const std::function<QList<WorkItemReference>()>& selection);

} // namespace ConversationMentions

} // namespace vesk
