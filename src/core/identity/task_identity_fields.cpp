#include "core/vision/task_identity_fields.h"

#include "core/identity/action_text_rules.h"

#include <QHash>
#include <QRegularExpression>

#include <array>
#include <mutex>

namespace vesk {

namespace {

// Compiled account and date patterns, shared by every thread. Each pattern is compiled once, under
// the lock; matching runs outside it (Qt guards a pattern's compiled form internally, and the
// copies handed out share it).
class RegexCache {
public:
    std::optional<QRegularExpression> lookup(const QString& pattern)
    {
        std::lock_guard guard(lock_);
        const auto it = table_.constFind(pattern);
        if (it != table_.constEnd())
            return *it;
        QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption
                                                   | QRegularExpression::UseUnicodePropertiesOption);
        if (!expression.isValid())
            return std::nullopt;
        expression.optimize();
        table_.insert(pattern, expression);
        return expression;
    }

private:
    std::mutex lock_;
    QHash<QString, QRegularExpression> table_;
};

RegexCache& regexCache()
{
    static RegexCache cache;
    return cache;
}

// Adds the key form of capture group `group` (0: the whole match) of every match.
void collect(const QString& pattern, int group, const QString& text, QSet<QString>& out)
{
    const auto expression = regexCache().lookup(pattern);
    if (!expression)
        return;
    auto matches = expression->globalMatch(text);
    while (matches.hasNext()) {
        const auto match = matches.next();
        if (match.capturedStart(group) < 0)
            continue;
        out.insert(ActionTextRules::dedupKey(match.captured(group)));
    }
}

struct EnvironmentRow {
    const char* label;
    std::array<const char*, 5> aliases; // nullptr ends the list
};

constexpr std::array<EnvironmentRow, 6> environmentTable = {{
    {"prod", {"生产", "线上", "正式环境", "production", "\\bprod\\b"}},
    {"pre", {"预发", "灰度", nullptr, nullptr, nullptr}},
    {"test", {"测试环境", "\\btest env", "\\bqa\\b", nullptr, nullptr}},
    {"dev", {"开发环境", "\\bdev\\b", nullptr, nullptr, nullptr}},
    {"staging", {"staging", "\\buat\\b", nullptr, nullptr, nullptr}},
    {"sandbox", {"沙箱", "sandbox", nullptr, nullptr, nullptr}},
}};

// The alias patterns, compiled once (no case folding: callers pass lower-cased text).
const std::array<QList<QRegularExpression>, 6>& environmentPatterns()
{
    static const auto patterns = [] {
        std::array<QList<QRegularExpression>, 6> out;
        for (size_t row = 0; row < environmentTable.size(); ++row) {
            for (const char* alias : environmentTable[row].aliases) {
                if (!alias)
                    break;
                QRegularExpression expression(QString::fromUtf8(alias), QRegularExpression::UseUnicodePropertiesOption);
                expression.optimize();
                out[row].append(expression);
            }
        }
        return out;
    }();
    return patterns;
}

} // namespace

TaskIdentityFields::TaskIdentityFields(QString id, QString title, std::optional<QString> detail,
                                       std::optional<QString> deliverable, std::optional<QString> projectID,
                                       std::optional<QString> recipientName, std::optional<QString> sourceTaskName,
                                       const std::optional<QString>& account, const std::optional<QString>& environment,
                                       const std::optional<QString>& instanceDate, bool userEdited,
                                       bool explicitNewInstance)
    : id(std::move(id))
    , title(std::move(title))
    , detail(std::move(detail))
    , deliverable(std::move(deliverable))
    , projectID(std::move(projectID))
    , recipientName(std::move(recipientName))
    , sourceTaskName(std::move(sourceTaskName))
    , userEdited(userEdited)
    , explicitNewInstance(explicitNewInstance)
{
    const QString text = searchText(this->title, this->detail);
    if (auto explicitAccounts = explicitValue(account))
        accounts = std::move(*explicitAccounts);
    else
        accounts = extractAccounts(text);
    if (auto explicitEnvironments = explicitValue(environment))
        environments = std::move(*explicitEnvironments);
    else
        environments = extractEnvironments(text.toLower());
    if (instanceDate && !instanceDate->isEmpty())
        instanceDates = {*instanceDate};
    else
        instanceDates = extractDates(this->title);
}

QString TaskIdentityFields::searchText(const QString& title, const std::optional<QString>& detail)
{
    return detail ? title + QLatin1Char(' ') + *detail : title;
}

std::optional<QSet<QString>> TaskIdentityFields::explicitValue(const std::optional<QString>& value)
{
    if (!value || value->isEmpty())
        return std::nullopt;
    return QSet<QString>{ActionTextRules::dedupKey(*value)};
}

QSet<QString> TaskIdentityFields::extractAccounts(const QString& text)
{
    QSet<QString> out;
    collect(QStringLiteral("[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}"), 0, text, out);
    collect(QString::fromUtf8("(?:账号|账户)\\s*[:：]?\\s*[「“\"']?([A-Za-z0-9_.@-]{2,})"), 1, text, out);
    collect(QString::fromUtf8("([A-Za-z0-9_.-]{2,})\\s*(?:账号|账户)"), 1, text, out);
    return out;
}

QSet<QString> TaskIdentityFields::extractEnvironments(const QString& lowercasedText)
{
    QSet<QString> out;
    const auto& patterns = environmentPatterns();
    for (size_t row = 0; row < environmentTable.size(); ++row) {
        for (const auto& pattern : patterns[row]) {
            if (pattern.match(lowercasedText).hasMatch()) {
                out.insert(QString::fromLatin1(environmentTable[row].label));
                break;
            }
        }
    }
    return out;
}

QSet<QString> TaskIdentityFields::extractDates(const QString& title)
{
    QSet<QString> out;
    collect(QStringLiteral("\\d{4}-\\d{1,2}-\\d{1,2}"), 0, title, out);
    collect(QString::fromUtf8("\\d{1,2}月\\d{1,2}[日号]"), 0, title, out);
    collect(QStringLiteral("\\d{1,2}/\\d{1,2}"), 0, title, out);
    collect(QString::fromUtf8("今天|明天|后天|昨天|前天|下周[一二三四五六日天]?|本周[一二三四五六日天]?|周[一二三四五六日天]|星期[一二三四五六日天]"),
            0, title, out);
    return out;
}

} // namespace vesk
