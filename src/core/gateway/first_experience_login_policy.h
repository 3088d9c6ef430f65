#pragma once

#include <QString>

namespace vesk {

class Preferences;

// Decides, once per installation, whether to ask the user to sign in after the first model result
// they have reviewed. Main thread only (it reads, then writes, without a lock).
class FirstExperienceLoginPolicy {
public:
    FirstExperienceLoginPolicy() = delete;

    static inline const QString promptClaimedKey = QStringLiteral("vesk_first_experience_login_prompt_claimed");

    // Whether to show the sign-in prompt now. The first completed and reviewed result uses up the
    // one chance, also when the user is already signed in.
    static bool claim(Preferences& defaults, bool modelCompleted, bool reviewed, bool signedIn);
};

} // namespace vesk
