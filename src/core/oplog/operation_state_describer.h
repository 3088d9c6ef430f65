#pragma once

#include "core/tools/operation_effect.h"

#include <QString>

namespace vesk {

// Renders recorded states as short Chinese field lists for the undo texts.
namespace OperationStateDescriber {

QString describe(const OperationState& state);
QString format(const ConversationJSON& value, const QString& key);
// The Chinese name of an object kind; an unknown key as it is.
QString objectLabel(const QString& kind);

} // namespace OperationStateDescriber

} // namespace vesk
