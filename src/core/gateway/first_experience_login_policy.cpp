#include "core/gateway/first_experience_login_policy.h"

#include "core/base/preferences.h"

namespace vesk {

bool FirstExperienceLoginPolicy::claim(Preferences& defaults, bool modelCompleted, bool reviewed, bool signedIn)
{
    if (!modelCompleted || !reviewed)
        return false;
    if (defaults.boolValue(promptClaimedKey) == std::optional<bool>(true))
        return false;
    defaults.setBool(promptClaimedKey, true);
    return !signedIn;
}

} // namespace vesk
