#include "core/capture/window_title_parser.h"

#include "core/base/text_units.h"
#include "core/config/l10n.h"

#include <initializer_list>

namespace vesk {

namespace {

bool containsAny(const QString& text, std::initializer_list<const char*> words)
{
    for (const char* word : words) {
        if (text.contains(QString::fromUtf8(word)))
            return true;
    }
    return false;
}

QStringList splitTrimmed(const QString& title, const QString& separator)
{
    QStringList parts;
    for (const auto& piece : title.split(separator)) {
        const QString part = piece.trimmed();
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts;
}

// The first `keep` user-perceived characters plus "..." when the text has `keep` + 1 or more.
QString shorten(const QString& text, qsizetype keep)
{
    if (text::graphemeCount(text) <= keep)
        return text;
    return text::graphemePrefix(text, keep) + QStringLiteral("...");
}

QString lastPathComponent(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    if (p == QStringLiteral("/"))
        return p;
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

const QString kEmDash = QStringLiteral(" \u2014 ");
const QString kDash = QStringLiteral(" - ");

} // namespace

QString toRaw(AppCategory category)
{
    switch (category) {
    case AppCategory::ide:
        return QStringLiteral("ide");
    case AppCategory::browser:
        return QStringLiteral("browser");
    case AppCategory::communication:
        return QStringLiteral("communication");
    case AppCategory::terminal:
        return QStringLiteral("terminal");
    case AppCategory::fileManager:
        return QStringLiteral("fileManager");
    case AppCategory::other:
        return QStringLiteral("other");
    }
    return {};
}

std::optional<AppCategory> appCategoryFromRaw(const QString& raw)
{
    for (const auto category : {AppCategory::ide, AppCategory::browser, AppCategory::communication,
                                AppCategory::terminal, AppCategory::fileManager, AppCategory::other}) {
        if (toRaw(category) == raw)
            return category;
    }
    return std::nullopt;
}

bool WindowTitleParser::isIDEBundle(const QString& lowerBundle)
{
    return containsAny(lowerBundle, {"cursor", "vscode", "com.apple.dt.xcode", "todesktop"});
}

bool WindowTitleParser::isIDEAppName(const QString& lowerName)
{
    return containsAny(lowerName, {"cursor", "visual studio code", "xcode"});
}

bool WindowTitleParser::isBrowserBundle(const QString& lower)
{
    return containsAny(lower, {"chrome", "chromium", "safari", "arc", "edge", "firefox"});
}

bool WindowTitleParser::isCommunicationBundle(const QString& lowerBundle)
{
    return containsAny(lowerBundle, {"lark", "feishu", "wechat", "weixin", "slack", "dingtalk"});
}

bool WindowTitleParser::isCommunicationAppName(const QString& lowerName)
{
    return containsAny(lowerName,
                       {"飞书", "feishu", "lark", "微信", "wechat", "weixin", "slack", "钉钉", "dingtalk", "alibaba"});
}

bool WindowTitleParser::isTerminalBundle(const QString& lowerBundle)
{
    return containsAny(lowerBundle, {"terminal", "iterm2"});
}

bool WindowTitleParser::isTerminalAppName(const QString& lowerName)
{
    return containsAny(lowerName, {"terminal", "iterm"});
}

QStringList WindowTitleParser::splitByDash(const QString& title)
{
    return splitTrimmed(title, kDash);
}

QStringList WindowTitleParser::splitByPreferredSeparator(const QString& title)
{
    if (title.contains(kEmDash))
        return splitTrimmed(title, kEmDash);
    return splitByDash(title);
}

std::pair<QString, QString> WindowTitleParser::splitLastSite(const QString& title)
{
    qsizetype at = title.lastIndexOf(kEmDash);
    qsizetype length = kEmDash.size();
    if (at < 0) {
        at = title.lastIndexOf(kDash);
        length = kDash.size();
    }
    if (at < 0)
        return {title, QString()};
    return {title.left(at).trimmed(), title.mid(at + length).trimmed()};
}

ParsedContext WindowTitleParser::parseIDE(const QString& appName, const QString& windowTitle,
                                          const std::optional<QString>& documentPath)
{
    const QStringList parts = splitByPreferredSeparator(windowTitle);
    QString fileName;
    if (documentPath)
        fileName = lastPathComponent(*documentPath);
    if (fileName.isEmpty())
        fileName = parts.isEmpty() ? L10n::string(QStringLiteral("未命名文件")) : parts.first();
    std::optional<QString> projectName;
    if (parts.size() >= 2)
        projectName = parts[1];

    ParsedContext context;
    context.appCategory = AppCategory::ide;
    context.taskName = L10n::format(QStringLiteral("编辑 %@"), fileName);
    if (projectName)
        context.taskName += QStringLiteral(" (") + *projectName + QStringLiteral(")");
    context.currentStep = L10n::format(QStringLiteral("在 %@ 中编写 %@"), appName, fileName);
    context.topic = QStringLiteral("技术开发");
    context.stateType = QStringLiteral("active_work");
    context.confidence = 90;
    context.fileName = fileName;
    context.projectName = projectName;
    return context;
}

ParsedContext WindowTitleParser::parseBrowser(const QString& appName, const QString& windowTitle)
{
    auto [page, site] = splitLastSite(windowTitle);
    if (page.isEmpty())
        page = L10n::string(QStringLiteral("页面"));
    if (site.isEmpty())
        site = appName;

    ParsedContext context;
    context.appCategory = AppCategory::browser;
    context.taskName = L10n::format(QStringLiteral("浏览 %@: %@"), site, shorten(page, 22));
    context.currentStep = L10n::format(QStringLiteral("在 %@ 浏览 %@"), appName, shorten(page, 36));
    context.topic = site.toLower().contains(QStringLiteral("github")) ? QStringLiteral("技术开发")
                                                                      : QStringLiteral("信息检索");
    context.stateType = QStringLiteral("browsing");
    context.confidence = 70;
    context.siteName = site;
    return context;
}

ParsedContext WindowTitleParser::parseCommunication(const QString& appName, const QString& windowTitle)
{
    const QStringList parts = splitByDash(windowTitle);
    std::optional<QString> channel;
    if (parts.size() >= 2) {
        const bool secondPart = appName.contains(QStringLiteral("微信")) || windowTitle.contains(QStringLiteral("微信"))
            || windowTitle.toLower().contains(QStringLiteral("lark"));
        channel = secondPart ? parts[1] : parts.last();
    }

    ParsedContext context;
    context.appCategory = AppCategory::communication;
    if (channel) {
        context.taskName = L10n::format(QStringLiteral("在%@ %@ 中讨论"), appName, *channel);
        context.currentStep = L10n::format(QStringLiteral("在 %@ 处理 %@ 相关沟通"), appName, *channel);
    } else {
        context.taskName = L10n::format(QStringLiteral("在%@中沟通"), appName);
        context.currentStep = L10n::format(QStringLiteral("在 %@ 中处理沟通消息"), appName);
    }
    context.topic = QStringLiteral("沟通协作");
    context.stateType = QStringLiteral("communication");
    context.confidence = 70;
    context.channelName = channel;
    return context;
}

ParsedContext WindowTitleParser::parseTerminal(const QString& appName, const QString&)
{
    ParsedContext context;
    context.appCategory = AppCategory::terminal;
    context.taskName = L10n::string(QStringLiteral("终端操作"));
    context.currentStep = L10n::format(QStringLiteral("在 %@ 中执行命令行操作"), appName);
    context.topic = QStringLiteral("技术开发");
    context.stateType = QStringLiteral("active_work");
    context.confidence = 75;
    return context;
}

bool WindowTitleParser::isMeaningfulTitle(const QString& title, const QString& appName)
{
    const QString t = title.trimmed().toLower();
    const QString a = appName.trimmed().toLower();
    return !t.isEmpty() && t != a && t != QStringLiteral("untitled") && t != QStringLiteral("未知");
}

std::optional<ParsedContext> WindowTitleParser::parse(const QString& appName, const QString& bundleId,
                                                      const QString& windowTitle,
                                                      const std::optional<QString>& documentPath)
{
    const QString bundle = bundleId.toLower();
    const QString name = appName.toLower();
    const QString title = windowTitle.trimmed();

    if (isIDEBundle(bundle) || isIDEAppName(name))
        return parseIDE(appName, title, documentPath);
    if (isBrowserBundle(bundle) || isBrowserBundle(name))
        return parseBrowser(appName, title);
    if (isCommunicationBundle(bundle) || isCommunicationAppName(name))
        return parseCommunication(appName, title);
    if (isTerminalBundle(bundle) || isTerminalAppName(name))
        return parseTerminal(appName, title);

    if (title.isEmpty())
        return std::nullopt;
    const QString label = appName.trimmed().isEmpty() ? L10n::string(QStringLiteral("未知应用")) : appName;
    const QString shortTitle = shorten(title, 24);

    ParsedContext context;
    context.appCategory = AppCategory::other;
    context.taskName = isMeaningfulTitle(title, label) ? L10n::format(QStringLiteral("使用 %@ - %@"), label, shortTitle)
                                                       : L10n::format(QStringLiteral("使用 %@"), label);
    context.currentStep = L10n::format(QStringLiteral("在 %@ 中操作: %@"), label, shortTitle);
    context.topic = QStringLiteral("其他");
    context.stateType = QStringLiteral("active_work");
    context.confidence = 60;
    return context;
}

} // namespace vesk
