#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vesk {

class FocusGoalStore;
class KnowledgeBaseStore;
class RelationshipMemoryStore;
class SettingsStore;

// The work profile page "工作上下文": who the user is (display name, aliases, responsibilities), the
// goals in force with the entry to the goals sheet and the action that clears the current work
// phase, the people and projects Vesk knows, and the external reference folder of the knowledge
// base. It keeps nothing of its own: fields write straight to the settings, which save at once.
// Main thread; the stores must outlive it.
class WorkProfilePageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application creates the work profile page")
    Q_PROPERTY(QString displayName READ displayName WRITE setDisplayName NOTIFY profileChanged)
    Q_PROPERTY(QString nameAliases READ nameAliases WRITE setNameAliases NOTIFY profileChanged)
    Q_PROPERTY(QString userRoleContext READ userRoleContext WRITE setUserRoleContext NOTIFY profileChanged)
    Q_PROPERTY(bool roleCalibrated READ roleCalibrated NOTIFY profileChanged)
    // The four header chips: maps of icon, text, active.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY chipsChanged)
    Q_PROPERTY(int activeGoalCount READ activeGoalCount NOTIFY goalsChanged)
    // The first four goals in force: maps of position ("01"), text (trimmed), deadline ("" for none).
    Q_PROPERTY(QVariantList goalRows READ goalRows NOTIFY goalsChanged)
    Q_PROPERTY(QString peopleCount READ peopleCount NOTIFY chipsChanged)
    Q_PROPERTY(QString projectCount READ projectCount NOTIFY chipsChanged)
    Q_PROPERTY(QString knowledgeBadge READ knowledgeBadge NOTIFY knowledgeChanged)
    Q_PROPERTY(bool knowledgeHasReferences READ knowledgeHasReferences NOTIFY knowledgeChanged)
    // The folder in use, "~" expanded; empty for none.
    Q_PROPERTY(QString selectedFolder READ selectedFolder NOTIFY knowledgeChanged)
    // The last indexing or folder failure; empty for none.
    Q_PROPERTY(QString knowledgeError READ knowledgeError NOTIFY knowledgeChanged)
    Q_PROPERTY(bool showGoalsSheet READ showGoalsSheet WRITE setShowGoalsSheet NOTIFY sheetsChanged)
    Q_PROPERTY(bool confirmClearContext READ confirmClearContext WRITE setConfirmClearContext NOTIFY sheetsChanged)
    Q_PROPERTY(bool canShowRelationships READ canShowRelationships CONSTANT)
    // The relationship memory in its sheet over the page, with a model of its own per showing.
    Q_PROPERTY(bool showRelationshipMemory READ showRelationshipMemory WRITE setShowRelationshipMemory NOTIFY sheetsChanged)
    // Whether this machine can dictate into the goals sheet (the button says so only then).
    Q_PROPERTY(bool dictationSupported READ dictationSupported CONSTANT)
    // Why the profile or the goals last written did not reach the disk; empty once a save succeeded.
    Q_PROPERTY(QString saveError READ saveError NOTIFY saveErrorChanged)

public:
    struct Dependencies {
        SettingsStore* settings = nullptr;
        FocusGoalStore* goals = nullptr;
        RelationshipMemoryStore* relationships = nullptr; // may be null: no people or projects
        // The knowledge base, made when the page first asks for it (its first index walks the folders).
        std::function<KnowledgeBaseStore*()> knowledgeBase;
        // Makes the model of a fresh goals sheet (one per showing); the page owns it while it shows.
        std::function<QObject*()> makeGoalsSheet;
        // Opens a folder in the file browser; false when that failed.
        std::function<bool(const QString& path)> openFolder;
        // Makes the model of a fresh relationship memory sheet (one per showing); the page owns it
        // while it shows. Empty: the entry is hidden.
        std::function<QObject*()> makeRelationshipsSheet;
        // Whether a recogniser for the goals sheet's dictation exists here.
        bool dictationSupported = false;
    };

    explicit WorkProfilePageModel(Dependencies dependencies, QObject* parent = nullptr);
    ~WorkProfilePageModel() override;

    QString displayName() const;
    void setDisplayName(const QString& text);
    QString nameAliases() const;
    void setNameAliases(const QString& text);
    QString userRoleContext() const;
    void setUserRoleContext(const QString& text);
    bool roleCalibrated() const;
    QVariantList chips() const;
    int activeGoalCount() const;
    QVariantList goalRows() const;
    QString peopleCount() const;
    QString projectCount() const;
    QString knowledgeBadge() const;
    bool knowledgeHasReferences() const;
    QString selectedFolder() const;
    QString knowledgeError() const;
    bool showGoalsSheet() const { return goalsSheet_ != nullptr; }
    void setShowGoalsSheet(bool show);
    bool confirmClearContext() const { return confirmClearContext_; }
    void setConfirmClearContext(bool confirm);
    bool canShowRelationships() const { return static_cast<bool>(deps_.makeRelationshipsSheet); }
    bool showRelationshipMemory() const { return relationshipsSheet_ != nullptr; }
    void setShowRelationshipMemory(bool show);
    bool dictationSupported() const { return deps_.dictationSupported; }
    QString saveError() const;

    // The goals sheet's model while it shows; null otherwise.
    Q_INVOKABLE QObject* goalsSheet() const { return goalsSheet_; }
    // The relationship memory sheet's model while it shows; null otherwise.
    Q_INVOKABLE QObject* relationshipsSheet() const { return relationshipsSheet_; }
    // Empties the responsibilities and every goal (paused ones too); nothing else changes.
    Q_INVOKABLE void clearContext();
    Q_INVOKABLE void chooseFolder();
    // Makes the built-in folder (and its README) when missing, then opens it.
    Q_INVOKABLE void openBuiltInFolder();
    Q_INVOKABLE void reindex();
    Q_INVOKABLE void dropExternalFolder();
    // The page came on screen: the counts of people and projects are read again.
    Q_INVOKABLE void refresh();

signals:
    void profileChanged();
    void chipsChanged();
    void goalsChanged();
    void knowledgeChanged();
    void sheetsChanged();
    void saveErrorChanged();

private:
    KnowledgeBaseStore* knowledge() const;
    void setFolderError(const QString& text);
    void setSaveFailure(const std::optional<QString>& failure);

    Dependencies deps_;
    SettingsStore& settings_;
    FocusGoalStore& goals_;
    mutable QPointer<KnowledgeBaseStore> knowledge_;
    mutable bool knowledgeConnected_ = false;
    QPointer<QObject> goalsSheet_;
    QPointer<QObject> relationshipsSheet_;
    bool confirmClearContext_ = false;
    int people_ = 0;
    int projects_ = 0;
    QString folderError_; // the built-in folder could not be made or opened
    std::optional<QString> saveFailure_;
};

} // namespace vesk
