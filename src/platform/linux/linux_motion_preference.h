#pragma once

#include "platform/motion_preference.h"

#include <QByteArray>
#include <QStringList>

#include <memory>
#include <optional>

class QFileSystemWatcher;
struct _GSettingsBackend;

namespace vesk {

class GSettingsBoolean;
class XSettingsWatch;

// The desktop's animation switch, from every place a Linux desktop keeps it: GNOME's
// org.gnome.desktop.interface enable-animations (GSettings), KDE's animation speed
// (AnimationDurationFactor in the [KDE] group of kdeglobals, 0 meaning instant) and the
// Gtk/EnableAnimations setting that an XSETTINGS manager publishes. Motion is reduced as soon as
// one of them turns animations off; where none says anything, animations stay on. Each source is
// followed as it changes. Main thread, after the QGuiApplication exists.
class LinuxMotionPreference final : public MotionPreference {
    Q_OBJECT

public:
    struct Sources {
        // The kdeglobals files that apply, the user's first ($XDG_CONFIG_HOME), then the system's
        // ($XDG_CONFIG_DIRS): the first that sets the key decides.
        QStringList kdeGlobals;
        bool gnome = true;
        // Where GNOME's key is read; null: the desktop's settings (dconf).
        _GSettingsBackend* gnomeBackend = nullptr;
        // The X display whose XSETTINGS manager is asked; empty: $DISPLAY; none: not asked.
        std::optional<QByteArray> xDisplay = QByteArray();
    };
    // The sources of the user's session, from the XDG environment.
    static Sources sessionSources();

    explicit LinuxMotionPreference(Sources sources = sessionSources(), QObject* parent = nullptr);
    ~LinuxMotionPreference() override;

    bool reducesMotion() const override { return reduces_; }

    // Whether a kdeglobals text turns animations on (a factor above 0) or off (0); none when it
    // does not say.
    static std::optional<bool> kdeAnimationsEnabled(const QByteArray& kdeglobals);

private:
    bool computeReduces() const;
    void refresh();
    void watchKdeFiles();

    Sources sources_;
    std::unique_ptr<GSettingsBoolean> gnome_;
    XSettingsWatch* xsettings_ = nullptr;
    QFileSystemWatcher* kdeWatcher_ = nullptr;
    bool reduces_ = false;
};

} // namespace vesk
