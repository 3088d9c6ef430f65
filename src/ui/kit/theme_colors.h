#pragma once

#include "core/theme/vesk_palette.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace vesk {

// The current theme palette for QML, as `VeskTheme.cardBg`, `VeskTheme.textMuted`, ... Views read
// the fields while they build; reload() picks up a palette chosen since (an appearance change
// rebuilds the window's content anyway). Main thread.
class ThemeColors : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(VeskTheme)
    QML_SINGLETON
    Q_PROPERTY(QColor accent READ accent NOTIFY paletteChanged)
    Q_PROPERTY(QColor accentHover READ accentHover NOTIFY paletteChanged)
    Q_PROPERTY(QColor success READ success NOTIFY paletteChanged)
    Q_PROPERTY(QColor warning READ warning NOTIFY paletteChanged)
    Q_PROPERTY(QColor danger READ danger NOTIFY paletteChanged)
    Q_PROPERTY(QColor analysis READ analysis NOTIFY paletteChanged)
    Q_PROPERTY(QColor info READ info NOTIFY paletteChanged)
    Q_PROPERTY(QColor highlight READ highlight NOTIFY paletteChanged)
    Q_PROPERTY(QColor windowBg READ windowBg NOTIFY paletteChanged)
    Q_PROPERTY(QColor sidebarBg READ sidebarBg NOTIFY paletteChanged)
    Q_PROPERTY(QColor cardBg READ cardBg NOTIFY paletteChanged)
    Q_PROPERTY(QColor cardHoverBg READ cardHoverBg NOTIFY paletteChanged)
    Q_PROPERTY(QColor hoverBg READ hoverBg NOTIFY paletteChanged)
    Q_PROPERTY(QColor selectedBg READ selectedBg NOTIFY paletteChanged)
    Q_PROPERTY(QColor separator READ separator NOTIFY paletteChanged)
    Q_PROPERTY(QColor borderHover READ borderHover NOTIFY paletteChanged)
    Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY paletteChanged)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY paletteChanged)
    Q_PROPERTY(QColor textMuted READ textMuted NOTIFY paletteChanged)
    Q_PROPERTY(QColor onAccent READ onAccent NOTIFY paletteChanged)
    Q_PROPERTY(QColor pillSubtleFill READ pillSubtleFill NOTIFY paletteChanged)
    Q_PROPERTY(QColor pillSubtleBorder READ pillSubtleBorder NOTIFY paletteChanged)
    Q_PROPERTY(QColor cardGlow READ cardGlow NOTIFY paletteChanged)

public:
    explicit ThemeColors(QObject* parent = nullptr);

    QColor accent() const { return palette_.accent; }
    QColor accentHover() const { return palette_.accentHover; }
    QColor success() const { return palette_.success; }
    QColor warning() const { return palette_.warning; }
    QColor danger() const { return palette_.danger; }
    QColor analysis() const { return palette_.analysis; }
    QColor info() const { return palette_.info; }
    QColor highlight() const { return palette_.highlight; }
    QColor windowBg() const { return palette_.windowBg; }
    QColor sidebarBg() const { return palette_.sidebarBg; }
    QColor cardBg() const { return palette_.cardBg; }
    QColor cardHoverBg() const { return palette_.cardHoverBg; }
    QColor hoverBg() const { return palette_.hoverBg; }
    QColor selectedBg() const { return palette_.selectedBg; }
    QColor separator() const { return palette_.separator; }
    QColor borderHover() const { return palette_.borderHover; }
    QColor textPrimary() const { return palette_.textPrimary; }
    QColor textSecondary() const { return palette_.textSecondary; }
    QColor textMuted() const { return palette_.textMuted; }
    QColor onAccent() const { return palette_.onAccent; }
    QColor pillSubtleFill() const { return palette_.pillSubtleFill; }
    QColor pillSubtleBorder() const { return palette_.pillSubtleBorder; }
    QColor cardGlow() const { return palette_.cardGlow; }

    // `color` with its alpha multiplied by `opacity` (0 to 1), as views tint palette colours.
    Q_INVOKABLE QColor withOpacity(const QColor& color, double opacity) const;
    // Reads VeskTheme::palette() again.
    Q_INVOKABLE void reload();

signals:
    void paletteChanged();

private:
    VeskPalette palette_;
};

} // namespace vesk
