#pragma once

#include <functional>
#include <optional>

struct _GSettings;
struct _GSettingsBackend;

namespace vesk {

// One Boolean key of a GSettings schema (the settings GNOME keeps in dconf), read through GIO and
// watched for changes. A schema or key that is not installed gives no value, and nothing is
// watched. Change notices arrive through GLib's main context, which Qt's event loop runs on
// Linux. Main thread.
class GSettingsBoolean {
public:
    // `changed` runs after the key's value changed. `backend` is where the settings are kept;
    // null: the desktop's (dconf).
    GSettingsBoolean(const char* schema, const char* key, std::function<void()> changed,
                     _GSettingsBackend* backend = nullptr);
    ~GSettingsBoolean();
    GSettingsBoolean(const GSettingsBoolean&) = delete;
    GSettingsBoolean& operator=(const GSettingsBoolean&) = delete;

    std::optional<bool> value() const;

private:
    static void notify(_GSettings* settings, const char* key, void* self);

    _GSettings* settings_ = nullptr;
    const char* key_;
    std::function<void()> changed_;
    unsigned long handler_ = 0;
};

} // namespace vesk
