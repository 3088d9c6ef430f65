#pragma once

#include <QString>

namespace vesk {

// The fixed notices that say what the chat agent keeps on this computer and what it sends to the
// model; the chat, the home composer and the settings pages show them. The notices that speak of
// sign-in sync and the Vesk service say so only for a build with the account service
// (`withAccountService`); without it there is neither, and requests go with the user's own key.
namespace AgentPrivacyCopy {

QString conversationFootnote();
QString homeComposerFootnote();
QString memoryPageNote();
QString relationshipFootnote(bool withAccountService = true);
QString privacyPageSubtitle(bool withAccountService = true);
QString conversationCardDetail(bool withAccountService = true);

} // namespace AgentPrivacyCopy

} // namespace vesk
