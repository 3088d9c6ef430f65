#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vesk {

class ConversationEngine;

// The skills page of the settings: the installed skills and the folders rejected with their
// reasons, and for one selected skill its version history, a line diff between two versions or a
// version and the file, the notice of a hand edit not yet recorded, and a rollback to any version
// after a confirmation. Everything comes from the engine's skill library and version service,
// read anew on each reload; the page writes only through the engine's rollback. Main thread; the
// engine must outlive it.
class SkillVersionsPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings create the skills page")
    Q_PROPERTY(bool available READ available NOTIFY catalogChanged)
    // Maps: name, description, selected.
    Q_PROPERTY(QVariantList skills READ skills NOTIFY catalogChanged)
    // "· " and each rejected folder's message.
    Q_PROPERTY(QStringList issues READ issues NOTIFY catalogChanged)
    Q_PROPERTY(QString selected READ selected NOTIFY catalogChanged)
    // Newest first: maps of number, label ("第 3 版"), kind, created, note, hasPrevious.
    Q_PROPERTY(QVariantList versions READ versions NOTIFY historyChanged)
    Q_PROPERTY(bool hasUnrecordedEdits READ hasUnrecordedEdits NOTIFY historyChanged)
    Q_PROPERTY(QString diffTitle READ diffTitle NOTIFY diffChanged)
    Q_PROPERTY(QString diffText READ diffText NOTIFY diffChanged)
    // The version awaiting confirmation, 0 for none; the dialog's texts.
    Q_PROPERTY(int pendingRollback READ pendingRollback NOTIFY pendingChanged)
    Q_PROPERTY(QString pendingMessage READ pendingMessage NOTIFY pendingChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)

public:
    explicit SkillVersionsPageModel(ConversationEngine* engine, QObject* parent = nullptr);

    bool available() const;
    QVariantList skills() const { return skills_; }
    QStringList issues() const { return issues_; }
    QString selected() const { return selected_.value_or(QString()); }
    QVariantList versions() const { return versions_; }
    bool hasUnrecordedEdits() const { return hasUnrecordedEdits_; }
    QString diffTitle() const { return diffTitle_.value_or(QString()); }
    QString diffText() const { return diffText_; }
    int pendingRollback() const { return pendingRollback_.value_or(0); }
    QString pendingMessage() const;
    QString message() const { return message_.value_or(QString()); }

    // Reads the skills folder again (the page came on screen).
    Q_INVOKABLE void reload();
    Q_INVOKABLE void select(const QString& name);
    // `to` 0 compares the version with the file as it is now.
    Q_INVOKABLE void showDiff(int from, int to);
    Q_INVOKABLE void closeDiff();
    Q_INVOKABLE void askRollback(int number);
    Q_INVOKABLE void cancelRollback();
    Q_INVOKABLE void confirmRollback();

signals:
    void catalogChanged();
    void historyChanged();
    void diffChanged();
    void pendingChanged();
    void messageChanged();

private:
    void refreshHistory();
    void setMessage(const std::optional<QString>& text);
    void setDiffTitle(const std::optional<QString>& title);

    QPointer<ConversationEngine> engine_;
    QVariantList skills_;
    QStringList issues_;
    std::optional<QString> selected_;
    QVariantList versions_;
    bool hasUnrecordedEdits_ = false;
    std::optional<QString> diffTitle_;
    QString diffText_;
    std::optional<int> pendingRollback_;
    std::optional<QString> message_;
};

} // namespace vesk
