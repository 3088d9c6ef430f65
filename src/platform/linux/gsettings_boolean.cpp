#include "platform/linux/gsettings_boolean.h"

// GLib's headers name struct members "signals", which Qt's keyword macro would rewrite.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <QByteArray>

namespace vesk {

GSettingsBoolean::GSettingsBoolean(const char* schema, const char* key, std::function<void()> changed,
                                   _GSettingsBackend* backend)
    : key_(key)
    , changed_(std::move(changed))
{
    // g_settings_new() aborts the process for a schema that is not installed: look it up first.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* found = source ? g_settings_schema_source_lookup(source, schema, TRUE) : nullptr;
    if (!found)
        return;
    if (g_settings_schema_has_key(found, key)) {
        GSettingsSchemaKey* entry = g_settings_schema_get_key(found, key);
        const bool boolean = g_variant_type_equal(g_settings_schema_key_get_value_type(entry), G_VARIANT_TYPE_BOOLEAN);
        g_settings_schema_key_unref(entry);
        if (boolean)
            settings_ = g_settings_new_full(found, backend, nullptr);
    }
    g_settings_schema_unref(found);
    if (!settings_)
        return;
    const QByteArray signal = QByteArray("changed::") + key;
    handler_ = g_signal_connect(settings_, signal.constData(), G_CALLBACK(&GSettingsBoolean::notify), this);
    // GSettings sends change notices only for keys that have been read once.
    g_variant_unref(g_settings_get_value(settings_, key_));
}

GSettingsBoolean::~GSettingsBoolean()
{
    if (!settings_)
        return;
    g_signal_handler_disconnect(settings_, handler_);
    g_object_unref(settings_);
}

std::optional<bool> GSettingsBoolean::value() const
{
    if (!settings_)
        return std::nullopt;
    return g_settings_get_boolean(settings_, key_) != FALSE;
}

void GSettingsBoolean::notify(_GSettings*, const char*, void* self)
{
    auto* watch = static_cast<GSettingsBoolean*>(self);
    if (watch->changed_)
        watch->changed_();
}

} // namespace vesk
