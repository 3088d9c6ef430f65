#pragma once

#include "core/relationships/relationship_records.h"
#include "ui/relationships/card_row_list.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class Clock;
class RelationshipMemoryStore;


// The relationship memory page: what the assistant knows of the people around the user and of
// their projects, searched, and corrected in place (confirm, reject or invalidate a relation, set
// a project's information boundary, forget a person with a short undo, export everything). Every
// list is read from the store when it is asked for, and every change goes straight to the store;
// what the page derives from one reading of the store (look-ups, folded search texts) is kept
// until the store hands out another graph, so a search keystroke reads and sorts nothing again. Its own state (search, collapsed groups,
// the pending undo) lives while the page is shown and starts afresh at `appear()`.
// Main thread; the store and the clock must outlive it.
class RelationshipMemoryModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application creates the relationship page")
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    // Grows by one after every write; the views rebuild their content on it.
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    Q_PROPERTY(QVariantList projects READ projectRows NOTIFY columnsChanged)
    Q_PROPERTY(QVariantList people READ personRows NOTIFY columnsChanged)
    Q_PROPERTY(QVariantList proposed READ proposedRows NOTIFY changed)
    // The columns' cards: every row of `projects` and `people`, each built only when its view
    // shows it, so a large memory builds no more cards than fit on screen.
    Q_PROPERTY(vesk::CardRowList* projectList READ projectList CONSTANT)
    Q_PROPERTY(vesk::CardRowList* peopleList READ peopleList CONSTANT)
    // The rows of `proposed` for the banner's view, updated in place while the same relations
    // stay proposed.
    Q_PROPERTY(vesk::CardRowList* proposedList READ proposedList CONSTANT)
    Q_PROPERTY(int projectCount READ projectCount NOTIFY columnsChanged)
    Q_PROPERTY(int peopleCount READ peopleCount NOTIFY columnsChanged)
    Q_PROPERTY(int proposedCount READ proposedCount NOTIFY changed)
    Q_PROPERTY(QString proposedHeader READ proposedHeader NOTIFY changed)
    Q_PROPERTY(QString projectsEmptyTitle READ projectsEmptyTitle NOTIFY columnsChanged)
    Q_PROPERTY(QString projectsEmptyDetail READ projectsEmptyDetail NOTIFY columnsChanged)
    Q_PROPERTY(QString peopleEmptyTitle READ peopleEmptyTitle NOTIFY columnsChanged)
    Q_PROPERTY(QString peopleEmptyDetail READ peopleEmptyDetail NOTIFY columnsChanged)
    Q_PROPERTY(QStringList collapsedGroups READ collapsedGroupList NOTIFY collapsedGroupsChanged)
    // The visibility picker's entries, in the order of InformationVisibility.
    Q_PROPERTY(QStringList visibilityLabels READ visibilityLabels CONSTANT)
    Q_PROPERTY(QString footnote READ footnote CONSTANT)
    // The undo bar: shown while a forgotten person can be restored.
    Q_PROPERTY(bool hasUndo READ hasUndo NOTIFY undoChanged)
    Q_PROPERTY(QString undoText READ undoText NOTIFY undoChanged)
    // The id of the person the undo would bring back; empty without one.
    Q_PROPERTY(QString undoPersonID READ undoPersonID NOTIFY undoChanged)
    // Why the last write or export did not happen; empty when it did.
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorChanged)

public:
    struct Actions {
        // Asks where to save the export, proposing a file name; nothing when the user cancels.
        // Empty: the export button does nothing.
        std::function<std::optional<QString>(const QString& proposedName)> chooseExportPath;
    };
    struct Dependencies {
        RelationshipMemoryStore* store = nullptr; // required
        Clock* clock = nullptr;                   // required
        Actions actions;
        // Whether this build has the account service (and so sign-in sync) the footnote speaks of.
        bool accountServiceConfigured = false;
    };

    // The most recent forget, kept for the undo: the person as stored and each of their relations
    // whole as it stood before (status, source, confidence and allowed actions go together: a
    // relation confirmed or changed meanwhile comes back as it was, not as a proposed relation
    // that reads "confirmed by you" and keeps the permissions the change gave it).
    struct ForgottenPerson {
        PersonRecord person;
        QList<PersonProjectRelationship> relations;
    };

    // What the page derives from one reading of the store, and the rows of it that pass the search.
    struct GraphIndex;
    struct ColumnContext;

    static inline const QString exportFileName = QStringLiteral("vesk-relationship-memory.json");

    explicit RelationshipMemoryModel(Dependencies dependencies, QObject* parent = nullptr);
    ~RelationshipMemoryModel() override;

    // Labels and tints of the free-text kinds (trimmed, exact keys; an unknown kind is its own
    // label and tinted "textSecondary"). Tints are palette field names.
    static QString relationKindLabel(const QString& kind);
    static QString projectKindLabel(const QString& kind);
    static QString projectKindTint(const QString& kind);

    QString query() const { return query_; }
    void setQuery(const QString& query);
    int revision() const { return revision_; }

    // The store's records that pass the search, in the store's order.
    QList<PersonRecord> people() const;
    QList<ProjectRecord> projects() const;
    // Every proposed relation, whatever the search.
    QList<PersonProjectRelationship> proposedRelationships() const;

    QVariantList projectRows() const;
    QVariantList personRows() const;
    CardRowList* projectList() const { return projectList_; }
    CardRowList* peopleList() const { return peopleList_; }
    CardRowList* proposedList() const { return proposedList_; }
    QVariantList proposedRows() const;
    int projectCount() const;
    int peopleCount() const;
    int proposedCount() const;
    QString proposedHeader() const;
    QString projectsEmptyTitle() const;
    QString projectsEmptyDetail() const;
    QString peopleEmptyTitle() const;
    QString peopleEmptyDetail() const;
    QStringList collapsedGroupList() const;
    bool isCollapsed(const QString& group) const { return collapsedGroups_.contains(group); }
    QStringList visibilityLabels() const;
    QString footnote() const;

    bool hasUndo() const { return undoPayload_.has_value(); }
    QString undoText() const;
    QString undoPersonID() const { return undoPayload_ ? undoPayload_->person.id : QString(); }
    const std::optional<ForgottenPerson>& undoPayload() const { return undoPayload_; }
    QString errorText() const { return errorText_; }

    // The page came on screen: its state starts afresh. It left: the undo offer goes with it (the
    // removal stands).
    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();
    Q_INVOKABLE void toggleGroup(const QString& group);
    Q_INVOKABLE void clearQuery() { setQuery(QString()); }

    Q_INVOKABLE void confirmRelationship(const QString& id);
    Q_INVOKABLE void rejectRelationship(const QString& id);
    Q_INVOKABLE void invalidateRelationship(const QString& id);
    // `index` into visibilityLabels.
    Q_INVOKABLE void setProjectVisibility(const QString& projectID, int index);
    // Removes the person at once (their relations stay, invalidated) and offers the undo until the
    // page goes or a newer forget replaces it: a timed offer gone before the user reaches it would
    // lose the person for good.
    Q_INVOKABLE void forget(const QString& personID);
    // Puts the forgotten person back and gives each of their relations the status it had, in one
    // write; a relation deleted meanwhile is skipped.
    Q_INVOKABLE void undoForget();
    // Saves the whole graph as JSON where the user chooses; a failure is shown and logged.
    Q_INVOKABLE void exportJSON();
    Q_INVOKABLE void dismissError();

signals:
    void queryChanged();
    // What the store holds changed (a write, the page shown again): every list and count.
    void changed();
    // What the columns show changed: the search or the store; the proposed relations stay.
    void columnsChanged();
    void collapsedGroupsChanged();
    void undoChanged();
    void errorChanged();

private:
    QString searchTerm() const;
    // The index of the store's graph as it is now: the last one while the store hands out the
    // same graph, else built again.
    std::shared_ptr<const GraphIndex> graphIndex() const;
    // The records that pass the search.
    std::shared_ptr<const ColumnContext> columnContext() const;
    static QList<QVariantMap> proposedRowMaps(const GraphIndex& index);
    // Reads the store again and hands the columns their rows (after every change of what they show).
    void refreshColumns();
    // Rebuilds the columns, then says the page's content changed.
    void notifyChanged();
    // After a write: the error (or none) and one more revision.
    void afterWrite(const std::optional<QString>& error);
    void setError(const QString& text);

    Dependencies deps_;
    QString query_;
    int revision_ = 0;
    QSet<QString> collapsedGroups_;
    std::optional<ForgottenPerson> undoPayload_;
    QString errorText_;
    CardRowList* projectList_;
    CardRowList* peopleList_;
    CardRowList* proposedList_;
    // What the columns show, as of the last refreshColumns().
    qsizetype projectTotal_ = 0;
    qsizetype peopleTotal_ = 0;
    mutable std::shared_ptr<const GraphIndex> index_;
    // The reading the cards' rows were last built from: while it stays, a row keeping its id
    // builds the same map, so the cards on screen are not told again.
    std::shared_ptr<const GraphIndex> rowsIndex_;
};

} // namespace vesk
