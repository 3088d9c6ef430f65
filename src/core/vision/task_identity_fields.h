#pragma once

#include <QSet>
#include <QString>

#include <optional>

namespace vesk {

// The facts on which every same-task decision works: the texts of a task, two user flags and the
// normalised account, environment and date mentions found in its text. The owners of task-like
// records build it afresh on every read; it has no stored form. Any thread: the only shared state
// behind the extraction is a locked cache of compiled patterns.
struct TaskIdentityFields {
    QString id;
    QString title;
    std::optional<QString> detail;
    std::optional<QString> deliverable;
    std::optional<QString> projectID;
    std::optional<QString> recipientName;
    std::optional<QString> sourceTaskName;
    bool userEdited = false;
    bool explicitNewInstance = false;
    QSet<QString> accounts;
    QSet<QString> environments;
    QSet<QString> instanceDates;

    TaskIdentityFields() = default;

    // Copies the texts and flags unchanged and derives the three sets. The search text is the title
    // and the detail joined by one space (the title alone without a detail). `account` and
    // `environment` are explicit values the owner knows: when present and not empty they give the
    // one-element set of their key form, otherwise the set is extracted from the search text.
    // `instanceDate`, when present and not empty, is taken unchanged; otherwise dates are extracted
    // from the title alone.
    TaskIdentityFields(QString id, QString title, std::optional<QString> detail, std::optional<QString> deliverable,
                       std::optional<QString> projectID, std::optional<QString> recipientName,
                       std::optional<QString> sourceTaskName, const std::optional<QString>& account,
                       const std::optional<QString>& environment, const std::optional<QString>& instanceDate,
                       bool userEdited, bool explicitNewInstance);

    bool operator==(const TaskIdentityFields&) const = default;

    // Nothing for an absent or empty text; otherwise the set holding its key form (which may be the
    // empty text).
    static std::optional<QSet<QString>> explicitValue(const std::optional<QString>& value);
    // E-mail addresses and identifiers next to 账号/账户, as key forms.
    static QSet<QString> extractAccounts(const QString& text);
    // Canonical environment labels ("prod", "pre", "test", "dev", "staging", "sandbox") found in
    // an already lower-cased text.
    static QSet<QString> extractEnvironments(const QString& lowercasedText);
    // Date and weekday mentions of a title, as key forms; compared as strings only.
    static QSet<QString> extractDates(const QString& title);
    // The title and the detail joined by one space; the title alone without a detail.
    static QString searchText(const QString& title, const std::optional<QString>& detail);
};

} // namespace vesk
