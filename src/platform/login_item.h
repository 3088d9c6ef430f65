#pragma once

#include <QString>

namespace vesk {

// Starts the launcher program when the user logs in.
class LoginItem {
public:
    enum class Status { enabled, disabled, requiresApproval, notFound };

    virtual ~LoginItem() = default;

    virtual Status status() = 0;
    // Returns false with `error` set when the desktop refused.
    virtual bool enable(QString* error = nullptr) = 0;
    virtual bool disable(QString* error = nullptr) = 0;
};

} // namespace vesk
