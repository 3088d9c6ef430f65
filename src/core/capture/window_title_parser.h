#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace vesk {

// Which kind of application a window belongs to, as the title parse sees it.
enum class AppCategory { ide, browser, communication, terminal, fileManager, other };

QString toRaw(AppCategory category);
std::optional<AppCategory> appCategoryFromRaw(const QString& raw);

// The model-free reading of the frontmost window. Held in memory only.
struct ParsedContext {
    AppCategory appCategory = AppCategory::other;
    QString taskName;    // short Chinese task label
    QString currentStep; // one Chinese sentence on what the user does
    QString topic;       // "技术开发", "信息检索", "沟通协作" or "其他"
    QString stateType;   // raw value of a frame state: "active_work", "browsing" or "communication"
    int confidence = 0;  // fixed per parser
    std::optional<QString> fileName;    // editor parses only
    std::optional<QString> projectName; // editor parses only
    std::optional<QString> siteName;    // browser parses only
    std::optional<QString> channelName; // communication parses only

    bool operator==(const ParsedContext&) const = default;
};

// Reads the frontmost window's application, bundle identifier, title and document path into a
// ParsedContext without looking at pixels. Pure; any thread. Names and bundle identifiers are those
// of the other desktop; Linux callers translate theirs first (see desktop_app_aliases.h).
class WindowTitleParser {
public:
    // Absent only when the application falls into no named category and the trimmed title is empty.
    static std::optional<ParsedContext> parse(const QString& appName, const QString& bundleId,
                                              const QString& windowTitle,
                                              const std::optional<QString>& documentPath);

private:
    static bool isIDEBundle(const QString& lowerBundle);
    static bool isIDEAppName(const QString& lowerName);
    static bool isBrowserBundle(const QString& lower);
    static bool isCommunicationBundle(const QString& lowerBundle);
    static bool isCommunicationAppName(const QString& lowerName);
    static bool isTerminalBundle(const QString& lowerBundle);
    static bool isTerminalAppName(const QString& lowerName);

    static QStringList splitByDash(const QString& title);
    static QStringList splitByPreferredSeparator(const QString& title);
    static std::pair<QString, QString> splitLastSite(const QString& title); // (page title, site name)

    static ParsedContext parseIDE(const QString& appName, const QString& windowTitle,
                                  const std::optional<QString>& documentPath);
    static ParsedContext parseBrowser(const QString& appName, const QString& windowTitle);
    static ParsedContext parseCommunication(const QString& appName, const QString& windowTitle);
    static ParsedContext parseTerminal(const QString& appName, const QString& windowTitle);
    static bool isMeaningfulTitle(const QString& title, const QString& appName);
};

} // namespace vesk
