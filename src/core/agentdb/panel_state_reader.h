#pragma once

#include "core/conversation/conversation_panel_state.h"

#include <QByteArrayView>

#include <optional>

namespace vesk::panelreader {

// A stored panel body read with the project's tree reader instead of Qt's JSON document, which
// was most of a start's read of the conversations. The same rules and the same values as
// ConversationPanelState::fromJson on the same text; nothing for text that is not JSON, not an
// object, or that the model's decoder would refuse.
std::optional<ConversationPanelState> decode(QByteArrayView body);

} // namespace vesk::panelreader
