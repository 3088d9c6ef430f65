#pragma once

#include "core/gateway/account_service_records.h"

#include <optional>

namespace vesk::test {

// The sign-in routes an account service offers, as its capabilities answer says them (an absent
// flag is one the service left out).
inline AccountCapabilities signInRoutes(std::optional<bool> email, std::optional<bool> browser, bool phone,
                                        std::optional<bool> google)
{
    AccountCapabilities c;
    c.emailLoginAvailable = email;
    c.browserLoginAvailable = browser;
    c.phoneLoginAvailable = phone;
    c.googleLoginAvailable = google;
    return c;
}

} // namespace vesk::test
