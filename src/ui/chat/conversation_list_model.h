#pragma once

#include "ui/chat/chat_rows_model.h"
#include "core/base/clock.h"
#include "core/conversation/conversation_turn_event.h"
#include "ui/chat/rename_conversation_model.h"
#include "ui/kit/keyed_row_list.h"
#include "ui/kit/navigation_router.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QUuid>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vesk {

class ConversationSessionStore;
class DayChangeNotifier;
class LiveTurnProgress;
class Preferences;

// The sidebar's conversation navigator: the new-conversation row, the pinned and recent sections
// of the conversations that are not archived (each foldable, the folds kept in the preferences),
// the archived entry with its sheet, and the rename, archive and delete flows. Rows are maps
// {id, title, pinned, unread, drafts, running, selected, time, tooltip, accessibilityLabel}; `id`
// is the upper-case identifier. Owns no conversation state: it follows the conversations, their
// live progress and the router.
// Main thread; everything in `Dependencies` must outlive it.
class ConversationListModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application creates the conversation list")
    Q_PROPERTY(QVariantList pinnedRows READ pinnedRows NOTIFY rowsChanged)
    Q_PROPERTY(QVariantList recentRows READ recentRows NOTIFY rowsChanged)
    // The same rows as list models: the sidebar's rows stay and change in place as the list changes.
    Q_PROPERTY(vesk::ChatRowsModel* pinnedModel READ pinnedModel CONSTANT)
    Q_PROPERTY(vesk::ChatRowsModel* recentModel READ recentModel CONSTANT)
    // What the sidebar shows, as one list: each non-empty section's header ({kind: "header", id:
    // "#pinned" or "#recent", section, expanded}) followed, while it is unfolded, by its rows (the
    // row's map with kind "row" and its section). One view over it makes only the rows in sight.
    Q_PROPERTY(vesk::ChatRowsModel* shownModel READ shownModel CONSTANT)
    // {id, title, archivedText}: newest archive first.
    Q_PROPERTY(QVariantList archivedRows READ archivedRows NOTIFY rowsChanged)
    // The same rows as a list model, by their ids: a conversation restored or deleted takes only its
    // own row away, and the archived sheet's list keeps its place.
    Q_PROPERTY(vesk::KeyedRowList* archivedList READ archivedList CONSTANT)
    Q_PROPERTY(bool hasConversations READ hasConversations NOTIFY rowsChanged)
    Q_PROPERTY(bool newConversationActive READ newConversationActive NOTIFY rowsChanged)
    Q_PROPERTY(bool pinnedExpanded READ pinnedExpanded WRITE setPinnedExpanded NOTIFY foldsChanged)
    Q_PROPERTY(bool recentExpanded READ recentExpanded WRITE setRecentExpanded NOTIFY foldsChanged)
    // The conversation awaiting a confirmation, {id, title}, or empty.
    Q_PROPERTY(QVariantMap pendingArchive READ pendingArchive NOTIFY pendingChanged)
    Q_PROPERTY(QVariantMap pendingDelete READ pendingDelete NOTIFY pendingChanged)
    Q_PROPERTY(bool showingArchived READ showingArchived WRITE setShowingArchived NOTIFY showingArchivedChanged)
    // The rename sheet while it is open, else null.
    Q_PROPERTY(vesk::RenameConversationModel* renameSheet READ renameSheet NOTIFY renameSheetChanged)

public:
    static inline const QString pinnedExpandedKey = QStringLiteral("vesk.sidebar.pinnedExpanded");
    static inline const QString recentExpandedKey = QStringLiteral("vesk.sidebar.recentExpanded");

    struct Dependencies {
        ConversationSessionStore* sessions = nullptr; // required
        LiveTurnProgress* progress = nullptr;         // required: which conversations are answering
        NavigationRouter* router = nullptr;   // required
        Preferences* preferences = nullptr;   // required: the section folds
        Clock* clock = nullptr;               // required: the rows' times
        // A new local day reads today's times again ("昨天" for the day before); absent: the rows
        // change day at their next refresh.
        DayChangeNotifier* dayChange = nullptr;
        std::function<void(const QString&)> copyText;
    };

    explicit ConversationListModel(Dependencies dependencies, QObject* parent = nullptr);
    ~ConversationListModel() override;

    QVariantList pinnedRows() const { return pinned_; }
    QVariantList recentRows() const { return recent_; }
    ChatRowsModel* pinnedModel() const { return pinnedModel_; }
    ChatRowsModel* recentModel() const { return recentModel_; }
    ChatRowsModel* shownModel() const { return shownModel_; }
    QVariantList archivedRows() const { return archived_; }
    KeyedRowList* archivedList() { return &archivedList_; }
    bool hasConversations() const { return !pinned_.isEmpty() || !recent_.isEmpty(); }
    bool newConversationActive() const { return newConversationActive_; }
    bool pinnedExpanded() const;
    bool recentExpanded() const;
    void setPinnedExpanded(bool expanded);
    void setRecentExpanded(bool expanded);
    QVariantMap pendingArchive() const { return pendingArchive_; }
    QVariantMap pendingDelete() const { return pendingDelete_; }
    bool showingArchived() const { return showingArchived_; }
    void setShowingArchived(bool showing);
    RenameConversationModel* renameSheet() const { return renameSheet_; }

    // The new-conversation row: no active conversation, the chat page.
    Q_INVOKABLE void newConversation();
    // A row's title: that conversation on the chat page.
    Q_INVOKABLE void open(const QString& id);
    Q_INVOKABLE void setPinned(const QString& id, bool pinned);
    Q_INVOKABLE void markUnread(const QString& id);
    Q_INVOKABLE void copyIdentifier(const QString& id);
    Q_INVOKABLE void requestRename(const QString& id);
    Q_INVOKABLE void closeRename();
    Q_INVOKABLE void requestArchive(const QString& id);
    Q_INVOKABLE void confirmArchive();
    Q_INVOKABLE void requestDelete(const QString& id);
    Q_INVOKABLE void confirmDelete();
    // Cancels whichever confirmation is up.
    Q_INVOKABLE void cancelConfirmation();
    // The archived sheet's "恢复": back in the lists; the active conversation stays.
    Q_INVOKABLE void restore(const QString& id);

    // "M/d HH:mm" in the device's zone; "未知时间" without a date.
    static QString archivedDateText(const std::optional<QDateTime>& date);

signals:
    // After "新对话": the chat page's composer is where the user types next.
    void newConversationStarted();
    void rowsChanged();
    void foldsChanged();
    void pendingChanged();
    void showingArchivedChanged();
    void renameSheetChanged();

private:
    // What one row shows follows from these; a row whose inputs are unchanged keeps its maps, so
    // a refresh after one conversation changed rebuilds one row, and comparing the kept rows to
    // the models' is a comparison of shared maps.
    struct RowInputs {
        QString title;
        QString fullTitle;
        bool pinned = false;
        bool unread = false;
        int drafts = 0;
        bool running = false;
        bool selected = false;
        QDateTime updatedAt;
        QList<TurnActivityStep> steps;
        QDate today;
        QByteArray zone;
        int language = 0;
        bool operator==(const RowInputs&) const = default;
    };
    struct Row {
        RowInputs inputs;
        QVariantMap row;
        QVariantMap shown; // the row as the shown list holds it, with its kind and section
    };
    void refresh();
    void refreshShown();
    std::optional<QUuid> idOf(const QString& text) const;
    QVariantMap target(const QString& id) const;

    Dependencies deps_;
    QVariantList pinned_;
    QVariantList recent_;
    ChatRowsModel* pinnedModel_ = nullptr;
    ChatRowsModel* recentModel_ = nullptr;
    KeyedRowList archivedList_;
    ChatRowsModel* shownModel_ = nullptr;
    QVariantList archived_;
    QHash<QUuid, Row> rows_;
    QVariantList pinnedShown_; // the shown list's entries of each section's rows
    QVariantList recentShown_;
    bool newConversationActive_ = false;
    QVariantMap pendingArchive_;
    QVariantMap pendingDelete_;
    bool showingArchived_ = false;
    QPointer<RenameConversationModel> renameSheet_;
};

} // namespace vesk
