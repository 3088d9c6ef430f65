// The desktop's animation switch as each Linux desktop keeps it: KDE's kdeglobals, GNOME's
// GSettings key and the XSETTINGS a settings daemon publishes on the display, each read at start
// and followed as it changes.
#include "platform/linux/linux_motion_preference.h"
#include "platform/linux/xsettings_watch.h"

#include "x11_test_support.h"

#include <QFile>
#include <QSaveFile>
#include <QSignalSpy>
#include <QtEndian>

// GLib's headers name struct members "signals", which Qt's keyword macro would rewrite.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
// The settings backends, for one kept in this process.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>
#pragma pop_macro("signals")

#include <xcb/xcb.h>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::TempDir;

void writeFile(const QString& path, const QByteArray& text)
{
    // Saved the way editors and KDE's own writer do: a new file renamed over the old one.
    QSaveFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    ASSERT_TRUE(file.commit());
}

TEST(LinuxMotionPreferenceTest, KdeglobalsTurnsAnimationsOffWithAnInstantSpeed)
{
    const struct {
        const char* text;
        std::optional<bool> enabled;
    } cases[] = {
        {"[KDE]\nAnimationDurationFactor=0\n", false},
        {"[KDE]\nAnimationDurationFactor=0.5\n", true},
        {"[General]\nColorScheme=Breeze\n\n[KDE]\nLookAndFeelPackage=org.kde.breeze\nAnimationDurationFactor=0.0\n", false},
        {"[KDE][$i]\nAnimationDurationFactor[$i]=0\n", false},
        {"# a comment\n[KDE]\n  AnimationDurationFactor = 1 \n", true},
        // The key in another group, a nested group, a value that is no number, no key: silent.
        {"[General]\nAnimationDurationFactor=0\n", std::nullopt},
        {"[KDE][Colors]\nAnimationDurationFactor=0\n", std::nullopt},
        {"[KDE]\nAnimationDurationFactor=fast\n", std::nullopt},
        {"[KDE]\nSingleClick=false\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LinuxMotionPreference::kdeAnimationsEnabled(c.text), c.enabled) << c.text;

    // The user's file is read before the system's; a change to it is followed.
    TempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("user")) && QDir().mkpath(dir.filePath("system")));
    const QString user = dir.filePath("user/kdeglobals");
    const QString system = dir.filePath("system/kdeglobals");
    writeFile(system, "[KDE]\nAnimationDurationFactor=0\n");
    LinuxMotionPreference::Sources sources;
    sources.kdeGlobals = {user, system};
    sources.gnome = false;
    sources.xDisplay = std::nullopt;
    LinuxMotionPreference preference(sources);
    EXPECT_TRUE(preference.reducesMotion());

    QSignalSpy changes(&preference, &MotionPreference::reducesMotionChanged);
    writeFile(user, "[KDE]\nAnimationDurationFactor=1\n");
    ASSERT_TRUE(test::spinUntil([&] { return !preference.reducesMotion(); }));
    writeFile(user, "[KDE]\nAnimationDurationFactor=0\n");
    ASSERT_TRUE(test::spinUntil([&] { return preference.reducesMotion(); }));
    EXPECT_EQ(changes.count(), 2);
}

TEST(LinuxMotionPreferenceTest, GnomesSwitchIsReadAndFollowed)
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
    ASSERT_TRUE(schema) << "the desktop schemas (gsettings-desktop-schemas) are not installed";
    g_settings_schema_unref(schema);
    // Settings kept in this process, so that the test changes no one's desktop.
    GSettingsBackend* backend = g_memory_settings_backend_new();
    GSettings* settings = g_settings_new_with_backend("org.gnome.desktop.interface", backend);
    g_settings_set_boolean(settings, "enable-animations", TRUE);

    LinuxMotionPreference::Sources sources;
    sources.gnomeBackend = backend;
    sources.xDisplay = std::nullopt;
    LinuxMotionPreference preference(sources);
    EXPECT_FALSE(preference.reducesMotion());
    QSignalSpy changes(&preference, &MotionPreference::reducesMotionChanged);
    g_settings_set_boolean(settings, "enable-animations", FALSE);
    EXPECT_TRUE(test::spinUntil([&] { return preference.reducesMotion(); }));
    g_settings_set_boolean(settings, "enable-animations", TRUE);
    EXPECT_TRUE(test::spinUntil([&] { return !preference.reducesMotion(); }));
    EXPECT_EQ(changes.count(), 2);
    g_object_unref(settings);
    g_object_unref(backend);
}

// An XSETTINGS value: an integer setting and a string one, in the byte order given.
QByteArray xsettings(qint32 enableAnimations, bool bigEndian = false)
{
    QByteArray out;
    const auto card32 = [&](quint32 v) {
        uchar b[4];
        bigEndian ? qToBigEndian(v, b) : qToLittleEndian(v, b);
        out.append(reinterpret_cast<const char*>(b), 4);
    };
    const auto card16 = [&](quint16 v) {
        uchar b[2];
        bigEndian ? qToBigEndian(v, b) : qToLittleEndian(v, b);
        out.append(reinterpret_cast<const char*>(b), 2);
    };
    const auto name = [&](quint8 type, const QByteArray& text) {
        out.append(char(type)).append('\0');
        card16(quint16(text.size()));
        out.append(text).append(QByteArray((4 - text.size() % 4) % 4, '\0'));
        card32(0);
    };
    out.append(char(bigEndian ? 1 : 0)).append(QByteArray(3, '\0'));
    card32(7);
    card32(3);
    name(1, "Net/ThemeName");
    card32(7);
    out.append("Adwaita").append('\0');
    name(2, "Gtk/Color");
    out.append(QByteArray(8, '\x7f'));
    name(0, "Gtk/EnableAnimations");
    card32(quint32(enableAnimations));
    return out;
}

TEST(LinuxMotionPreferenceTest, XSettingsValuesAreReadInEitherByteOrderAndSurviveACut)
{
    EXPECT_EQ(XSettingsWatch::parseIntegers(xsettings(0)).value("Gtk/EnableAnimations", -1), 0);
    EXPECT_EQ(XSettingsWatch::parseIntegers(xsettings(1, true)).value("Gtk/EnableAnimations", -1), 1);
    // Cut inside the last setting: what came before it is kept, the rest is not guessed.
    const QByteArray whole = xsettings(0);
    EXPECT_TRUE(XSettingsWatch::parseIntegers(whole.left(whole.size() - 2)).isEmpty());
    EXPECT_TRUE(XSettingsWatch::parseIntegers(QByteArray("\0\0\0", 3)).isEmpty());
    QByteArray huge = whole;
    huge[39] = '\x7f'; // the theme name's length runs far past the end
    EXPECT_TRUE(XSettingsWatch::parseIntegers(huge).isEmpty());
}

// A settings daemon on the test display: it owns the screen's selection, publishes its settings on
// its window and announces itself, as GNOME's and Xfce's daemons do.
class SettingsManager {
public:
    SettingsManager()
        : conn_(xcb_connect(nullptr, nullptr))
    {
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
        window_ = xcb_generate_id(conn_);
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, screen_->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        selection_ = atom("_XSETTINGS_S0");
    }
    ~SettingsManager()
    {
        if (window_)
            xcb_destroy_window(conn_, window_);
        xcb_flush(conn_);
        xcb_disconnect(conn_);
    }
    xcb_atom_t atom(const char* name)
    {
        x11::XcbPtr<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, uint16_t(strlen(name)), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    void publish(const QByteArray& value)
    {
        const xcb_atom_t settings = atom("_XSETTINGS_SETTINGS");
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window_, settings, settings, 8, uint32_t(value.size()),
                            value.constData());
        xcb_flush(conn_);
    }
    void claim()
    {
        xcb_set_selection_owner(conn_, window_, selection_, XCB_CURRENT_TIME);
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.window = screen_->root;
        event.type = atom("MANAGER");
        event.format = 32;
        event.data.data32[0] = XCB_CURRENT_TIME;
        event.data.data32[1] = selection_;
        event.data.data32[2] = window_;
        xcb_send_event(conn_, 0, screen_->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&event));
        xcb_flush(conn_);
    }
    void quit()
    {
        xcb_destroy_window(conn_, window_);
        window_ = 0;
        xcb_flush(conn_);
    }

private:
    xcb_connection_t* conn_;
    xcb_screen_t* screen_;
    xcb_window_t window_;
    xcb_atom_t selection_;
};

TEST(LinuxMotionPreferenceTest, TheDisplaysSettingsDaemonIsFollowed)
{
    VESK_REQUIRE_DISPLAY();
    LinuxMotionPreference::Sources sources;
    sources.gnome = false;
    LinuxMotionPreference preference(sources);
    EXPECT_FALSE(preference.reducesMotion()) << "no settings daemon yet: animations stay on";

    SettingsManager manager;
    manager.publish(xsettings(0));
    manager.claim();
    ASSERT_TRUE(test::spinUntil([&] { return preference.reducesMotion(); }));
    manager.publish(xsettings(1));
    ASSERT_TRUE(test::spinUntil([&] { return !preference.reducesMotion(); }));
    manager.publish(xsettings(0));
    ASSERT_TRUE(test::spinUntil([&] { return preference.reducesMotion(); }));
    // The daemon going takes its settings with it.
    manager.quit();
    ASSERT_TRUE(test::spinUntil([&] { return !preference.reducesMotion(); }));

    // A daemon already running when Vesk starts is read at once.
    SettingsManager running;
    running.publish(xsettings(0));
    running.claim();
    LinuxMotionPreference later(sources);
    EXPECT_TRUE(later.reducesMotion());
}

} // namespace
} // namespace vesk
