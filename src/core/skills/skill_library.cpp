#include "core/skills/skill_library.h"

#include "core/base/json.h"
#include "core/base/text_units.h"
#include "core/config/l10n.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

#include <sys/stat.h>

namespace vesk {

namespace skilltext {

bool isSpaceOrTab(char32_t c)
{
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

bool isWhitespaceOrNewline(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return (c >= 0x0A && c <= 0x0D) || c == 0x85;
    }
}

namespace {

// Every character these sets hold lies in the BMP, so a test on UTF-16 units is exact.
template <class Predicate>
QString skillTrim(const QString& text, Predicate inSet)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && inSet(text.at(begin).unicode()))
        ++begin;
    while (end > begin && inSet(text.at(end - 1).unicode()))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

QString trimSpacesAndTabs(const QString& text)
{
    return skillTrim(text, isSpaceOrTab);
}

QString trimWhitespace(const QString& text)
{
    return skillTrim(text, isWhitespaceOrNewline);
}

QString composed(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

bool codePointLess(const QString& a, const QString& b)
{
    const QList<uint> left = a.toUcs4();
    const QList<uint> right = b.toUcs4();
    return std::lexicographical_compare(left.cbegin(), left.cend(), right.cbegin(), right.cend());
}

} // namespace skilltext

namespace {

using namespace skilltext;

SkillIssue skillIssue(const QString& directoryName, const QString& reason)
{
    return SkillIssue{directoryName, reason};
}

bool skillLineIndented(const QString& line)
{
    return !line.isEmpty() && isSpaceOrTab(line.at(0).unicode());
}

} // namespace

QString SkillIssue::message() const
{
    return L10n::format(QStringLiteral("「%@」%@"), directoryName, reason);
}

QString SkillReadError::message() const
{
    if (kind == Kind::invalid)
        return L10n::format(QStringLiteral("技能不可用：%@"), issue.message());
    if (available.isEmpty())
        return L10n::string(QStringLiteral("没有可用的技能"));
    return L10n::format(QStringLiteral("没有这个技能；可用的技能：%@"), available.join(P(QStringLiteral("、"), QStringLiteral(", "))));
}

SkillLibrary SkillLibrary::standard(const QString& dataDirectory)
{
    return SkillLibrary(QDir(dataDirectory).filePath(QStringLiteral("skills")));
}

SkillCatalog SkillLibrary::load() const
{
    SkillCatalog catalog;
    const QDir folder(directory_);
    if (!folder.exists())
        return catalog;
    QStringList names = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                         QDir::NoSort);
    names.removeIf([](const QString& name) { return name.startsWith(QLatin1Char('.')); });
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return codePointLess(composed(a), composed(b));
    });
    for (const QString& name : std::as_const(names)) {
        const QString path = folder.filePath(name);
        struct stat attributes {};
        if (::lstat(QFile::encodeName(path).constData(), &attributes) != 0)
            continue;
        if (S_ISLNK(attributes.st_mode)) {
            if (pointsToDirectory(path))
                catalog.issues.append(skillIssue(name, L10n::string(QStringLiteral("是符号链接，不会被当作技能"))));
            continue;
        }
        if (!S_ISDIR(attributes.st_mode))
            continue;
        std::variant<AgentSkill, SkillIssue> loaded = loadSkill(path);
        if (auto* skill = std::get_if<AgentSkill>(&loaded))
            catalog.skills.append(std::move(*skill));
        else
            catalog.issues.append(std::get<SkillIssue>(std::move(loaded)));
    }
    return catalog;
}

std::variant<AgentSkill, SkillIssue> SkillLibrary::loadSkill(const QString& folder)
{
    const QString cleanFolder = QDir::cleanPath(folder);
    const QString directoryName = QFileInfo(cleanFolder).fileName();
    const QString file = QDir(cleanFolder).filePath(fileName);
    struct stat attributes {};
    if (::lstat(QFile::encodeName(file).constData(), &attributes) != 0)
        return skillIssue(directoryName, L10n::string(QStringLiteral("里面没有 SKILL.md，已跳过")));
    if (!S_ISREG(attributes.st_mode))
        return skillIssue(directoryName, L10n::string(QStringLiteral("的 SKILL.md 不是普通文件，已跳过")));
    if (attributes.st_size > maxFileBytes)
        return skillIssue(directoryName, L10n::format(QStringLiteral("的 SKILL.md 超过 %lld KB，已跳过"), qint64(maxFileBytes / 1024)));
    const QString unreadable = L10n::format(QStringLiteral("的 %@ 读不出来（需要 UTF-8 文本），已跳过"), fileName);
    const std::optional<QByteArray> bytes = JsonFile::readFile(file);
    if (!bytes)
        return skillIssue(directoryName, unreadable);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return skillIssue(directoryName, unreadable);
    return parse(text, directoryName, cleanFolder);
}

std::variant<AgentSkill, SkillReadError> SkillLibrary::read(const QString& name) const
{
    const SkillCatalog catalog = load();
    const QString wanted = composed(trimWhitespace(name));
    for (const AgentSkill& skill : catalog.skills) {
        if (composed(skill.name) == wanted)
            return skill;
    }
    for (const SkillIssue& issue : catalog.issues) {
        if (composed(issue.directoryName) == wanted)
            return SkillReadError::invalid(issue);
    }
    QStringList available;
    for (const AgentSkill& skill : catalog.skills)
        available.append(skill.name);
    return SkillReadError::notFound(available);
}

std::variant<AgentSkill, SkillIssue> SkillLibrary::parse(const QString& text, const QString& directoryName,
                                                         const QString& folder)
{
    const std::optional<SkillFrontmatter> frontmatter = parseFrontmatter(text);
    if (!frontmatter)
        return skillIssue(directoryName,
                          L10n::format(QStringLiteral("的 %@ 开头缺少 frontmatter（--- 包起来的 name 和 description），已跳过"), fileName));
    const QString name = trimWhitespace(frontmatter->fields.value(QStringLiteral("name")));
    const QString description = trimWhitespace(frontmatter->fields.value(QStringLiteral("description")));
    if (name.isEmpty())
        return skillIssue(directoryName, L10n::string(QStringLiteral("缺少 name（名称），已跳过")));
    if (description.isEmpty())
        return skillIssue(directoryName, L10n::string(QStringLiteral("缺少 description（说明），已跳过")));
    if (composed(name) != composed(directoryName))
        return skillIssue(directoryName, L10n::format(QStringLiteral("的 name「%@」与目录名不一致，已跳过"), name));
    if (const std::optional<QString> problem = nameProblem(name))
        return skillIssue(directoryName, L10n::format(QStringLiteral("的名称%@，已跳过"), *problem));
    return AgentSkill{directoryName, description, trimWhitespace(frontmatter->body), folder};
}

std::optional<QString> SkillLibrary::nameProblem(const QString& name)
{
    if (text::graphemeCount(name) > maxNameLength)
        return L10n::format(QStringLiteral("超过 %lld 个字符"), qint64(maxNameLength));
    if (name.startsWith(QLatin1Char('.')))
        return L10n::string(QStringLiteral("不能以点开头"));
    for (const uint scalar : name.toUcs4()) {
        if (isWhitespaceOrNewline(scalar))
            return L10n::string(QStringLiteral("不能含空白"));
        if (scalar == '/' || scalar == ':' || scalar == '\\')
            return L10n::string(QStringLiteral("不能含路径分隔符"));
        const QChar::Category category = QChar::category(scalar);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return L10n::string(QStringLiteral("不能含控制字符"));
    }
    return std::nullopt;
}

std::optional<SkillFrontmatter> SkillLibrary::parseFrontmatter(const QString& text)
{
    QString normalized = text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = normalized.split(QLatin1Char('\n'));
    const QString marker = QStringLiteral("---");
    if (trimSpacesAndTabs(lines.first()) != marker)
        return std::nullopt;
    qsizetype close = 1;
    while (close < lines.size() && trimSpacesAndTabs(lines.at(close)) != marker)
        ++close;
    if (close >= lines.size())
        return std::nullopt;

    SkillFrontmatter result;
    qsizetype index = 1;
    while (index < close) {
        const QString& line = lines.at(index);
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        const QString key = colon < 0 ? QString() : trimSpacesAndTabs(line.left(colon)).toLower();
        if (colon < 0 || skillLineIndented(line) || key.isEmpty()) {
            ++index;
            continue;
        }
        const QString raw = trimSpacesAndTabs(line.mid(colon + 1));
        if (raw == QLatin1String(">") || raw == QLatin1String("|") || raw == QLatin1String(">-")
            || raw == QLatin1String("|-")) {
            QStringList parts;
            qsizetype next = index + 1;
            while (next < close && (lines.at(next).isEmpty() || skillLineIndented(lines.at(next)))) {
                const QString part = trimSpacesAndTabs(lines.at(next));
                if (!part.isEmpty())
                    parts.append(part);
                ++next;
            }
            result.fields.insert(key, parts.join(raw.startsWith(QLatin1Char('>')) ? QStringLiteral(" ")
                                                                                   : QStringLiteral("\n")));
            index = next;
            continue;
        }
        result.fields.insert(key, unquoted(raw));
        ++index;
    }
    result.body = lines.mid(close + 1).join(QLatin1Char('\n'));
    return result;
}

QString SkillLibrary::unquoted(const QString& value)
{
    if (value.size() < 2)
        return value;
    const QChar first = value.front();
    if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
        return value.mid(1, value.size() - 2);
    return value;
}

bool SkillLibrary::pointsToDirectory(const QString& path)
{
    struct stat attributes {};
    return ::stat(QFile::encodeName(path).constData(), &attributes) == 0 && S_ISDIR(attributes.st_mode);
}

} // namespace vesk
