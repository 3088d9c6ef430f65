#include "ui/shell/application_palette.h"

#include "core/config/settings_store.h"

#include <QGuiApplication>
#include <QPalette>

namespace vesk {

QPalette ApplicationPalette::palette(VeskAppearance appearance)
{
    const VeskPalette& p = VeskTheme::palette(appearance);
    QPalette qt;
    qt.setColor(QPalette::Window, p.windowBg);
    qt.setColor(QPalette::WindowText, p.textPrimary);
    qt.setColor(QPalette::Base, p.cardBg);
    qt.setColor(QPalette::AlternateBase, p.cardHoverBg);
    qt.setColor(QPalette::Text, p.textPrimary);
    qt.setColor(QPalette::PlaceholderText, p.textMuted);
    qt.setColor(QPalette::Button, p.cardHoverBg);
    qt.setColor(QPalette::ButtonText, p.textPrimary);
    qt.setColor(QPalette::Highlight, p.accent);
    qt.setColor(QPalette::HighlightedText, p.onAccent);
    qt.setColor(QPalette::ToolTipBase, p.cardBg);
    qt.setColor(QPalette::ToolTipText, p.textPrimary);
    qt.setColor(QPalette::Link, p.accent);
    return qt;
}

void ApplicationPalette::apply(VeskAppearance appearance)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    QGuiApplication::setPalette(palette(appearance));
}

void ApplicationPalette::follow(SettingsStore& settings)
{
    apply(settings.appearance());
    QObject::connect(&settings, &SettingsStore::appearanceChanged, &settings,
                     [store = &settings] { apply(store->appearance()); });
}

} // namespace vesk
