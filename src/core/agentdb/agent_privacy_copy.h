#pragma once

#include <QString>

namespace vesk {

// The fixed notices that say what the chat agent keeps on this computer and what it sends to the
// model; the chat, the home composer and the settings pages show them.
namespace AgentPrivacyCopy {

QString conversationFootnote();
QString homeComposerFootnote();
QString memoryPageNote();
QString relationshipFootnote();
QString privacyPageSubtitle();
QString conversationCardDetail();

} // namespace AgentPrivacyCopy

} // namespace vesk
