#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace vesk {

// The displayable release note of one build.
struct ReleaseNote {
    qint64 build = 0;
    QString version;
    std::optional<QString> headline;  // the first sub-heading paragraph
    QStringList bullets;              // list items in document order, empty ones dropped
    int liCount = 0;                  // occurrences of "<li>" in the cleaned HTML
    QString plainText;
    QString bodyHTML;  // the item's description as published, not cleaned

    bool hasSomethingToShow() const { return headline.has_value() || !bullets.isEmpty(); }
    // The headline, else the first bullet; the body of the release-notes notification.
    std::optional<QString> summaryLine() const;

    bool operator==(const ReleaseNote&) const = default;
};

// The outcome of looking up the running build in the update feed.
struct ReleaseNoteFeed {
    enum class Kind { loaded, unavailable, missingBuild };
    Kind kind = Kind::unavailable;
    std::optional<ReleaseNote> note;  // present for loaded

    static ReleaseNoteFeed loaded(ReleaseNote note) { return {Kind::loaded, std::move(note)}; }
    static ReleaseNoteFeed unavailable() { return {Kind::unavailable, std::nullopt}; }
    static ReleaseNoteFeed missingBuild() { return {Kind::missingBuild, std::nullopt}; }
    bool operator==(const ReleaseNoteFeed&) const = default;
};

// Reads the update feed (RSS 2.0, one item per release, the build number in "sparkle:version" and
// the display version in "sparkle:shortVersionString") with regular expressions, and reduces an
// item's HTML description to a small tag set without attributes (a tokenizer, not a pattern: the
// result goes into an HTML view). Pure and stateless; the
// patterns are compiled once per process. Any thread.
class ReleaseNotesParser {
public:
    ReleaseNotesParser() = delete;

    struct RawItem {
        qint64 build = 0;  // 0 when absent or not a decimal integer
        QString version;   // trimmed
        bool beta = false;  // the version contains "beta" (case-sensitive)
        QString notes;      // the description's CDATA content as written

        bool operator==(const RawItem&) const = default;
    };

    static QList<RawItem> rawItems(const QString& xml);
    // Items with a build above 0, a version and no "beta".
    static QList<RawItem> releasedItems(const QString& xml);
    // The note of the first released item with this build.
    static std::optional<ReleaseNote> note(qint64 build, const QString& xml);
    static ReleaseNote note(const RawItem& item);

    // Keeps only h3, p, b, strong, ul, ol, li, code, div and br, rebuilt in lower case and without
    // attributes; a paragraph styled with font weight 600 becomes <p class="cl-sub">. Any other
    // well-formed tag is dropped and its text kept; every other "<" (no tag name after it, or no
    // ">" to close it) becomes "&lt;" and every "&" that starts no character reference "&amp;",
    // so that the result holds no markup but those tags, whatever the input.
    static QString sanitize(const QString& html);
    // Drops a leading h3 that only names the product and a version.
    static QString dropVersionLine(const QString& clean);
    static std::optional<QString> headline(const QString& clean);
    static QStringList bullets(const QString& clean);
    static QString plainText(const QString& clean);
    static QString normalized(const QString& text);

    // Group `group` of every match, skipping matches where it took no part.
    static QStringList allCapture(const QRegularExpression& pattern, const QString& text, int group);
    struct MatchResult {
        qsizetype start = 0;
        qsizetype end = 0;
        std::map<int, QString> groups;  // index 0 is the whole match
    };
    static std::optional<MatchResult> firstMatchResult(const QString& text, const QRegularExpression& pattern);
};

} // namespace vesk
