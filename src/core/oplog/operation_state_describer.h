#pragma once

#include "core/tools/operation_effect.h"

#include <QString>

#include <functional>

namespace vesk {

// Decides whether a recorded state of an object holds a text that must never be quoted back (its
// owner judges it hostile, for example an injected memory entry). Installed per object kind.
using OperationTextMask = std::function<bool(const OperationObjectRef& object, const OperationState& state)>;

// Renders recorded states as short field lists for the undo texts, in the running language.
namespace OperationStateDescriber {

// The text shown instead of a masked text field, in Chinese (its key in the string table).
QString maskedText();

// `mask` (when set) is asked about the state; a masked state shows each field that holds text
// someone else wrote (an entry's text; a person's, project's or relation's names, kinds and
// evidence) as maskedText().
QString describe(const OperationState& state, const OperationObjectRef& object = {},
                 const OperationTextMask& mask = {});
QString format(const ConversationJSON& value, const QString& key);
// The name of an object kind in the running language; an unknown key as it is.
QString objectLabel(const QString& kind);

} // namespace OperationStateDescriber

} // namespace vesk
