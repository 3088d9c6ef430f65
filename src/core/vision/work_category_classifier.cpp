#include "core/vision/work_category_classifier.h"

#include "core/config/l10n.h"

#include <initializer_list>

namespace vesk {

namespace {

QSet<QString> setOf(std::initializer_list<const char*> names)
{
    QSet<QString> set;
    for (const char* name : names)
        set.insert(QString::fromUtf8(name));
    return set;
}

struct Lists {
    QSet<QString> coding = setOf({"Xcode", "Visual Studio Code", "Code", "IntelliJ IDEA", "PyCharm", "WebStorm",
                                  "Sublime Text", "Terminal", "iTerm2", "Warp", "Cursor", "Nova", "BBEdit",
                                  "TextMate", "Zed", "Fleet", "Windsurf"});
    QSet<QString> writing = setOf({"TextEdit", "Pages", "Word", "Microsoft Word", "WPS Office", "备忘录", "Notes",
                                   "Typora", "Ulysses", "iA Writer", "Bear"});
    QSet<QString> design = setOf({"Figma", "Sketch", "Adobe Photoshop", "Adobe Illustrator", "Adobe XD", "Logic Pro",
                                  "Final Cut Pro", "GarageBand", "DaVinci Resolve"});
    QSet<QString> spreadsheet = setOf({"Numbers", "Excel", "Microsoft Excel"});
    QSet<QString> presentation = setOf({"Keynote", "PowerPoint", "Microsoft PowerPoint"});
    QSet<QString> communication = setOf({"微信", "WeChat", "钉钉", "DingTalk", "飞书", "Feishu", "Lark", "Slack",
                                         "Microsoft Teams", "Teams", "Discord", "Telegram", "QQ", "邮件", "Mail",
                                         "Outlook", "Microsoft Outlook", "Spark", "Airmail", "Messages", "信息"});
    QSet<QString> meeting = setOf({"Zoom", "腾讯会议", "FaceTime"});
    QSet<QString> browser = setOf({"Safari", "Google Chrome", "Chrome", "Chromium", "Firefox", "Arc", "Edge", "Microsoft Edge",
                                   "Brave"});
    QSet<QString> reader = setOf({"Reeder", "NetNewsWire", "Pocket", "Instapaper", "Preview", "预览", "Adobe Acrobat",
                                  "PDF Expert", "News", "新闻"});
    QSet<QString> organization = setOf({"日历", "Calendar", "Fantastical", "Reminders", "提醒事项", "Things",
                                        "Todoist", "OmniFocus", "TickTick", "滴答清单", "Notion", "Obsidian", "Craft",
                                        "Logseq", "Finder", "访达"});
    QSet<QString> lowValue = setOf(
        {"Vesk", "系统偏好设置", "System Preferences", "系统设置", "System Settings", "App Store", "Software Update",
         "活动监视器", "Activity Monitor", "磁盘工具", "Disk Utility", "关于本机", "About This Mac", "Photo Booth", "FTP",
         "Archive Utility", "Installer", "钥匙串访问", "Keychain Access", "字体册", "Font Book", "控制台", "Console",
         "迁移助理", "Migration Assistant", "启动台", "Launchpad", "Time Machine", "universalAccessAuthWarn",
         "CoreServicesUIAgent", "SecurityAgent", "AXVisualSupportAgent", "TextInputMenuAgent", "SystemUIServer",
         "com.apple.hiservices-xpcservice", "WiFiAgent", "BluetoothUIService", "CoreLocationAgent", "nbagent",
         "PowerChime", "ScreenSharingAgent"});
    QSet<QString> systemIdle = setOf({"loginwindow", "ScreenSaverEngine", "ScreenSaverView", "LockScreen",
                                      "UserNotificationCenter"});
    QSet<QString> transition = setOf({"Spotlight", "Mission Control", "Dock", "Alfred", "Raycast"});
    QSet<QString> deepWork = coding + writing + design + spreadsheet + presentation;
    QSet<QString> information = browser + reader;
};

const Lists& lists()
{
    static const Lists instance;
    return instance;
}

WorkCategoryClassifier::SceneTag tag(WorkCategory category, const char* topic, FrameState state, const char* hint,
                                     bool lowValue)
{
    return {category, QString::fromUtf8(topic), state, QString::fromUtf8(hint), lowValue};
}

} // namespace

QString toRaw(WorkCategory category)
{
    switch (category) {
    case WorkCategory::deepWork:
        return QStringLiteral("deepWork");
    case WorkCategory::communication:
        return QStringLiteral("communication");
    case WorkCategory::information:
        return QStringLiteral("information");
    case WorkCategory::organization:
        return QStringLiteral("organization");
    case WorkCategory::other:
        return QStringLiteral("other");
    }
    return {};
}

std::optional<WorkCategory> workCategoryFromRaw(const QString& raw)
{
    for (const auto category : allWorkCategories) {
        if (toRaw(category) == raw)
            return category;
    }
    return std::nullopt;
}

const WorkMetrics& WorkMetrics::empty()
{
    static const WorkMetrics instance;
    return instance;
}

QString WorkMetrics::formatSeconds(qint64 seconds)
{
    if (seconds > 59) {
        if (seconds % 60 == 0)
            return L10n::format(QStringLiteral("%@分钟"), QString::number(seconds / 60));
        return L10n::format(QStringLiteral("%@分%@秒"), QString::number(seconds / 60), QString::number(seconds % 60));
    }
    return L10n::format(QStringLiteral("%@秒"), QString::number(seconds));
}

const QSet<QString>& WorkCategoryClassifier::systemIdleApps()
{
    return lists().systemIdle;
}

const QSet<QString>& WorkCategoryClassifier::transitionApps()
{
    return lists().transition;
}

WorkCategory WorkCategoryClassifier::classify(const QString& appName)
{
    const Lists& l = lists();
    if (l.deepWork.contains(appName))
        return WorkCategory::deepWork;
    if (l.communication.contains(appName) || l.meeting.contains(appName))
        return WorkCategory::communication;
    if (l.information.contains(appName))
        return WorkCategory::information;
    if (l.organization.contains(appName))
        return WorkCategory::organization;
    return WorkCategory::other;
}

WorkCategoryClassifier::SceneTag WorkCategoryClassifier::sceneTag(const QString& appName)
{
    const Lists& l = lists();
    if (l.systemIdle.contains(appName))
        return tag(WorkCategory::other, "无", FrameState::systemIdle, "", true);
    if (l.transition.contains(appName))
        return tag(WorkCategory::other, "无", FrameState::transition, "", true);
    if (l.lowValue.contains(appName))
        return tag(WorkCategory::other, "系统操作", FrameState::transition, "", true);
    if (l.coding.contains(appName))
        return tag(WorkCategory::deepWork, "技术开发", FrameState::activeWork,
                   "这是编码/开发工具，请关注项目名称、代码文件和正在修改的功能", false);
    if (l.writing.contains(appName))
        return tag(WorkCategory::deepWork, "内容创作", FrameState::activeWork,
                   "这是写作/文档工具，请关注文档标题和正在编辑的内容主题", false);
    if (l.design.contains(appName))
        return tag(WorkCategory::deepWork, "产品设计", FrameState::activeWork,
                   "这是设计工具，请关注设计稿名称和正在设计的界面/元素", false);
    if (l.spreadsheet.contains(appName))
        return tag(WorkCategory::deepWork, "数据分析", FrameState::activeWork,
                   "这是表格/数据工具，请关注表格标题和数据内容", false);
    if (l.presentation.contains(appName))
        return tag(WorkCategory::deepWork, "项目管理", FrameState::activeWork,
                   "这是演示/PPT工具，请关注演示文稿标题和当前幻灯片内容", false);
    if (l.communication.contains(appName))
        return tag(WorkCategory::communication, "沟通协作", FrameState::communication,
                   "这是沟通工具，请特别关注对话中的人名、群名和讨论的主题", false);
    if (l.meeting.contains(appName))
        return tag(WorkCategory::communication, "沟通协作", FrameState::communication,
                   "这是视频会议工具，请关注会议标题、参会人名字和讨论内容", false);
    if (l.browser.contains(appName))
        return tag(WorkCategory::information, "其他", FrameState::browsing,
                   "这是浏览器，请根据网页内容判断信息领域（技术文档→技术开发，新闻→学习研究等）", false);
    if (l.organization.contains(appName))
        return tag(WorkCategory::organization, "项目管理", FrameState::activeWork,
                   "这是组织管理工具，请关注正在处理的事项或笔记内容", false);
    return tag(WorkCategory::other, "其他", FrameState::activeWork, "", false);
}

} // namespace vesk
