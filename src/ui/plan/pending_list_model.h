#pragma once

#include "core/identity/task_group.h"
#include "core/segmentation/pending_action.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vesk {

// The entries of the pending list in sections: the members of a task group together under its
// header, where its first member stands, and the other suggestions in list order between them. A
// group shows only while two or more of its members are pending; a suggestion in two shown groups
// is listed under both. A collapsed group keeps its header and hides its member rows. The card's
// texts are made when a view asks for a row, so a long list costs only what is on screen. An
// update that only drops or adds entries moves the rows in place; the view keeps its scroll.
// Main thread.
class PendingListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The plan screen fills its pending list")

public:
    enum Role {
        KindRole = Qt::UserRole + 1, // "header" or "row"
        KeyRole,                     // the group's or the suggestion's id
        CardRole,                    // a row: the card's content (see PlanHomeModel::cardContent)
        GroupTitleRole,              // a header: "任务组 · <title>" in the running language
        GroupCountTextRole,          // a header: the member count line
        CollapsedRole,               // a header: whether its members are hidden
    };

    // A suggestion's card content, made on demand.
    using CardMaker = std::function<QVariantMap(const PendingAction&)>;

    explicit PendingListModel(CardMaker makeCard, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Rebuilds the entries; every remaining row is asked for again (its card may have changed).
    void update(const QList<PendingAction>& pending, const QList<TaskGroupRecord>& groups,
                const QSet<QString>& collapsedGroupIDs);

    // A group shows with at least this many pending members.
    static constexpr qsizetype minimumGroupMembers = 2;

    // The entry keys, "h:<group id>", "r:<group id>/<suggestion id>" under a group or
    // "r:<suggestion id>", in order (for tests).
    QStringList keys() const;

private:
    struct Entry {
        bool header = false;
        QString key;          // "h:" or "r:" and the id
        PendingAction action; // a row
        TaskGroupRecord group;
        qsizetype memberCount = 0;
        bool collapsed = false;
    };
    static QList<Entry> build(const QList<PendingAction>& pending, const QList<TaskGroupRecord>& groups,
                              const QSet<QString>& collapsedGroupIDs);

    CardMaker makeCard_;
    QList<Entry> entries_;
};

} // namespace vesk
