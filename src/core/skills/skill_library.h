#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace vesk {

// One valid skill: a folder of the skills folder whose SKILL.md parsed.
struct AgentSkill {
    QString name;         // the folder's name exactly as listed (canonically equal to the front-matter name)
    QString description;  // trimmed, never empty
    QString instructions; // the body, trimmed; may be empty
    QString directory;    // the skill's folder (absolute path)

    bool operator==(const AgentSkill&) const = default;
};

// One rejected folder of the skills folder, with the reason that reads on after its name.
struct SkillIssue {
    QString directoryName;
    QString reason;

    // 「name」 followed by the reason.
    QString message() const;
    bool operator==(const SkillIssue&) const = default;
};

// The valid skills and the rejected folders, each in folder order.
struct SkillCatalog {
    QList<AgentSkill> skills;
    QList<SkillIssue> issues;

    bool operator==(const SkillCatalog&) const = default;
};

// Why a lookup by name found nothing usable.
struct SkillReadError {
    enum class Kind { notFound, invalid };

    Kind kind = Kind::notFound;
    QStringList available; // notFound: the valid skills' names, catalog order
    SkillIssue issue;      // invalid: the rejected folder of that name

    static SkillReadError notFound(QStringList available) { return {Kind::notFound, std::move(available), {}}; }
    static SkillReadError invalid(SkillIssue issue) { return {Kind::invalid, {}, std::move(issue)}; }
    // What the model reads when read_skill fails.
    QString message() const;
    bool operator==(const SkillReadError&) const = default;
};

// The header fields (keys lower-cased) and the body of a SKILL.md with front matter.
struct SkillFrontmatter {
    QMap<QString, QString> fields;
    QString body;

    bool operator==(const SkillFrontmatter&) const = default;
};

// Reader of the skills folder: one folder per skill holding SKILL.md. Holds nothing but the
// folder's path and caches nothing, so an edit on disk shows on the next call. Never changes the
// disk. Any thread; synchronous.
class SkillLibrary {
public:
    static inline const QString fileName = QStringLiteral("SKILL.md");
    static constexpr qint64 maxFileBytes = 16384;
    static constexpr int maxNameLength = 64;

    explicit SkillLibrary(QString directory) : directory_(std::move(directory)) {}
    // The folder "skills" inside the application-data folder.
    static SkillLibrary standard(const QString& dataDirectory);

    const QString& directory() const { return directory_; }

    // Every folder of the skills folder, sorted by the code points of the composed names: a skill
    // or an issue each. Hidden entries and loose files are skipped; a missing folder is empty.
    SkillCatalog load() const;
    // One skill folder read and parsed.
    static std::variant<AgentSkill, SkillIssue> loadSkill(const QString& folder);
    // The valid skill of that name (trimmed, compared composed and case-sensitively).
    std::variant<AgentSkill, SkillReadError> read(const QString& name) const;
    // A SKILL.md text judged as the content of `folder` named `directoryName`.
    static std::variant<AgentSkill, SkillIssue> parse(const QString& text, const QString& directoryName,
                                                      const QString& folder);
    // Nothing when the name is acceptable, else the problem (an empty name has none).
    static std::optional<QString> nameProblem(const QString& name);

    static std::optional<SkillFrontmatter> parseFrontmatter(const QString& text);
    // One pair of matching quotes removed from a value of at least two characters.
    static QString unquoted(const QString& value);
    // Whether the path, all links resolved, names an existing folder.
    static bool pointsToDirectory(const QString& path);

    bool operator==(const SkillLibrary&) const = default;

private:
    QString directory_;
};

namespace skilltext {
// Unicode Zs and TAB.
bool isSpaceOrTab(char32_t c);
// Unicode Z (Zs, Zl, Zp), LF to CR and NEL.
bool isWhitespaceOrNewline(char32_t c);
QString trimSpacesAndTabs(const QString& text);
QString trimWhitespace(const QString& text);
QString composed(const QString& text);
// Code point order (UTF-16 unit order differs past the surrogates).
bool codePointLess(const QString& a, const QString& b);
} // namespace skilltext

} // namespace vesk
