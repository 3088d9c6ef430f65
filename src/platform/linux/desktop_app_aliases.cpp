#include "platform/linux/desktop_app_aliases.h"

#include <QHash>

#include <initializer_list>

namespace vesk {

namespace {

struct Row {
    std::initializer_list<const char*> ids; // lower-case desktop-entry ids and WM_CLASS names
    const char* appName;
    const char* bundleIdentifier;
};

QHash<QString, DesktopAppAlias> buildTable()
{
    // Bundle identifiers are chosen so that the title parser's substring tests see the same
    // category they see for the counterpart application.
    const std::initializer_list<Row> rows = {
        // Browsers
        {{"google-chrome", "google-chrome-stable", "google-chrome-beta", "com.google.chrome"}, "Google Chrome", "com.google.Chrome"},
        {{"chromium", "chromium-browser", "org.chromium.chromium"}, "Chromium", "org.chromium.Chromium"},
        {{"firefox", "firefox-esr", "org.mozilla.firefox"}, "Firefox", "org.mozilla.firefox"},
        {{"microsoft-edge", "microsoft-edge-stable", "com.microsoft.edge"}, "Microsoft Edge", "com.microsoft.edgemac"},
        {{"brave-browser", "com.brave.browser"}, "Brave", "com.brave.Browser"},
        // Editors and IDEs
        {{"code", "code-oss", "visual-studio-code", "com.visualstudio.code", "vscodium", "codium"}, "Code", "com.microsoft.VSCode"},
        {{"cursor"}, "Cursor", "com.todesktop.230313mzl4w4u92"},
        {{"jetbrains-idea", "jetbrains-idea-ce", "intellij-idea-ultimate", "intellij-idea-community"}, "IntelliJ IDEA", "com.jetbrains.intellij"},
        {{"jetbrains-pycharm", "jetbrains-pycharm-ce", "pycharm-professional", "pycharm-community"}, "PyCharm", "com.jetbrains.pycharm"},
        {{"jetbrains-webstorm", "webstorm"}, "WebStorm", "com.jetbrains.WebStorm"},
        {{"sublime_text", "sublime-text", "com.sublimetext.three"}, "Sublime Text", "com.sublimetext.4"},
        {{"zed", "dev.zed.zed"}, "Zed", "dev.zed.Zed"},
        // Terminals
        {{"org.gnome.terminal", "gnome-terminal", "gnome-terminal-server", "org.gnome.console", "kgx", "konsole",
          "org.kde.konsole", "xfce4-terminal", "xterm", "tilix", "com.gexperts.tilix", "terminator", "alacritty",
          "kitty"},
         "Terminal", "com.apple.Terminal"},
        // Chat and mail
        {{"slack", "com.slack.slack"}, "Slack", "com.tinyspeck.slackmacgap"},
        {{"wechat", "com.tencent.wechat", "weixin"}, "WeChat", "com.tencent.xinWeChat"},
        {{"dingtalk", "com.alibabainc.dingtalk"}, "DingTalk", "com.alibaba.DingTalkMac"},
        {{"feishu", "bytedance-feishu"}, "Feishu", "com.bytedance.feishu"},
        {{"lark", "bytedance-lark"}, "Lark", "com.electron.lark"},
        {{"teams", "teams-for-linux", "microsoft-teams"}, "Microsoft Teams", "com.microsoft.teams"},
        {{"discord", "com.discordapp.discord"}, "Discord", "com.hnc.Discord"},
        {{"telegram-desktop", "telegramdesktop", "org.telegram.desktop"}, "Telegram", "ru.keepcoder.Telegram"},
        {{"qq", "com.qq.qq", "com.tencent.qq"}, "QQ", "com.tencent.qq"},
        {{"thunderbird", "org.mozilla.thunderbird", "evolution", "org.gnome.evolution"}, "Mail", "org.mozilla.thunderbird"},
        // Meetings
        {{"zoom", "us.zoom.zoom", "zoom-client"}, "Zoom", "us.zoom.xos"},
        {{"wemeet", "wemeetapp", "tencent-meeting"}, "腾讯会议", "com.tencent.meeting"},
        // Documents
        {{"libreoffice-writer", "org.libreoffice.writer"}, "Word", "org.libreoffice.script"},
        {{"libreoffice-calc", "org.libreoffice.calc"}, "Excel", "org.libreoffice.script"},
        {{"libreoffice-impress", "org.libreoffice.impress"}, "PowerPoint", "org.libreoffice.script"},
        {{"wps", "wps-office-wps", "wps-office-et", "wps-office-wpp", "wps-office-pdf", "wps-office-prometheus"},
         "WPS Office", "com.kingsoft.wpsoffice.mac"},
        {{"org.gnome.texteditor", "org.gnome.gedit", "gedit", "gnome-text-editor", "org.kde.kate", "kate"}, "TextEdit", "com.apple.TextEdit"},
        {{"typora"}, "Typora", "abnerworks.Typora"},
        {{"figma-linux", "figma"}, "Figma", "com.figma.Desktop"},
        {{"org.gnome.evince", "evince", "okular", "org.kde.okular", "org.gnome.papers"}, "Preview", "com.apple.Preview"},
        // Notes, calendars, files
        {{"obsidian", "md.obsidian.obsidian"}, "Obsidian", "md.obsidian"},
        {{"notion", "notion-app", "notion-app-enhanced", "notion-snap"}, "Notion", "notion.id"},
        {{"logseq", "com.logseq.logseq"}, "Logseq", "com.logseq.logseq"},
        {{"org.gnome.calendar", "gnome-calendar"}, "Calendar", "com.apple.iCal"},
        {{"org.gnome.nautilus", "nautilus", "org.kde.dolphin", "dolphin", "thunar", "nemo", "pcmanfm"}, "Finder", "com.apple.finder"},
        // System utilities
        {{"org.gnome.settings", "gnome-control-center", "systemsettings", "org.kde.systemsettings"}, "System Settings", "com.apple.systempreferences"},
        {{"org.gnome.systemmonitor", "gnome-system-monitor", "org.kde.plasma-systemmonitor"}, "Activity Monitor", "com.apple.ActivityMonitor"},
        {{"org.gnome.diskutility", "gnome-disks"}, "Disk Utility", "com.apple.DiskUtility"},
        {{"org.gnome.software", "gnome-software", "org.kde.discover"}, "App Store", "com.apple.AppStore"},
    };
    QHash<QString, DesktopAppAlias> table;
    for (const Row& row : rows) {
        const DesktopAppAlias alias{QString::fromUtf8(row.appName), QString::fromUtf8(row.bundleIdentifier)};
        for (const char* id : row.ids)
            table.insert(QString::fromUtf8(id), alias);
    }
    return table;
}

const QHash<QString, DesktopAppAlias>& table()
{
    static const QHash<QString, DesktopAppAlias> built = buildTable();
    return built;
}

} // namespace

std::optional<DesktopAppAlias> desktopAppAlias(const QString& desktopEntryId)
{
    const auto& table = vesk::table();
    QString key = desktopEntryId.trimmed().toLower();
    if (key.endsWith(QStringLiteral(".desktop")))
        key.chop(8);
    const auto it = table.constFind(key);
    if (it == table.constEnd())
        return std::nullopt;
    return *it;
}

QStringList desktopEntryIdsForAlias(const QString& bundleIdentifier)
{
    QStringList ids;
    const auto& table = vesk::table();
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        if (it->bundleIdentifier == bundleIdentifier)
            ids.append(it.key());
    }
    ids.sort();
    return ids;
}

} // namespace vesk
