#pragma once

#include "core/engine/memory_settings.h"
#include "ui/relationships/card_row_list.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vesk {

class ConversationEngine;
class Preferences;

// The memory page of the settings: the profile and the working notes with every entry, adding,
// editing and deleting entries by hand, the entries the safety screening blocked, the undo of the
// edit just made, and the switch of the background review. The memory itself is the engine's; the
// page reloads it when shown, after each action and whenever the engine journals or undoes
// operations.
//
// A blocked entry's text is never shown: its row, its edit field, the status line and the undo's
// result show it masked. Main thread; the engine and the preferences must outlive it.
class MemorySettingsPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings create the memory page")
    Q_PROPERTY(bool backgroundReviewEnabled READ backgroundReviewEnabled WRITE setBackgroundReviewEnabled NOTIFY backgroundReviewChanged)
    Q_PROPERTY(bool available READ available NOTIFY overviewChanged)
    Q_PROPERTY(int blockedCount READ blockedCount NOTIFY overviewChanged)
    // Two maps (profile, then notes): block ("profile"/"notes"), title, usage, nearLimit, count.
    Q_PROPERTY(QVariantList blocks READ blockFaces NOTIFY overviewChanged)
    // Every entry of each block, each row built only when asked for. Maps: id, kind ("entry"),
    // block (0 profile, 1 notes), text, sourceLabel, updated, blocked, blockedLine, editing.
    Q_PROPERTY(vesk::CardRowList* profileRows READ profileRows CONSTANT)
    Q_PROPERTY(vesk::CardRowList* notesRows READ notesRows CONSTANT)
    // What the page's list shows, in order: for each block a "head" row, its entries and an "add"
    // row (maps with id, kind and block), so the view creates only the rows on screen.
    Q_PROPERTY(vesk::CardRowList* pageRows READ pageRows CONSTANT)
    Q_PROPERTY(QString editText READ editText WRITE setEditText NOTIFY editChanged)
    Q_PROPERTY(QString editError READ editError NOTIFY editChanged)
    Q_PROPERTY(QString editingID READ editingID NOTIFY overviewChanged)
    // The add fields' texts and rejections by block raw value.
    Q_PROPERTY(QVariantMap newText READ newText NOTIFY addChanged)
    Q_PROPERTY(QVariantMap addError READ addError NOTIFY addChanged)
    // The status line: empty status for none; "saved", "unchanged" or "rejected".
    Q_PROPERTY(QString outcomeStatus READ outcomeStatus NOTIFY outcomeChanged)
    Q_PROPERTY(QString outcomeMessage READ outcomeMessage NOTIFY outcomeChanged)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY outcomeChanged)
    Q_PROPERTY(QString privacyNote READ privacyNote CONSTANT)

public:
    MemorySettingsPageModel(ConversationEngine* engine, Preferences& preferences, QObject* parent = nullptr);

    bool backgroundReviewEnabled() const;
    void setBackgroundReviewEnabled(bool enabled);
    bool available() const { return available_; }
    int blockedCount() const { return blockedCount_; }
    // The two blocks with every row under "rows".
    QVariantList blocks() const;
    QVariantList blockFaces() const { return blockFaces_; }
    CardRowList* profileRows() const { return profileRows_; }
    CardRowList* notesRows() const { return notesRows_; }
    CardRowList* pageRows() const { return pageRows_; }
    QString editText() const { return editText_; }
    void setEditText(const QString& text);
    QString editError() const { return editError_.value_or(QString()); }
    QString editingID() const { return editingID_ ? editingID_->toString(QUuid::WithoutBraces) : QString(); }
    QVariantMap newText() const { return newText_; }
    QVariantMap addError() const { return addError_; }
    QString outcomeStatus() const { return outcomeStatus_; }
    QString outcomeMessage() const { return outcomeMessage_; }
    // Asked anew each time: the undo disappears once undone or overtaken by a later change.
    bool canUndo() const;
    QString privacyNote() const;

    // Reads the memory again (the page came on screen).
    Q_INVOKABLE void reload();
    Q_INVOKABLE void startEdit(const QString& id);
    Q_INVOKABLE void cancelEdit();
    Q_INVOKABLE void saveEdit();
    Q_INVOKABLE void remove(const QString& id);
    Q_INVOKABLE void setNewText(const QString& block, const QString& text);
    Q_INVOKABLE void add(const QString& block);
    Q_INVOKABLE void undo();

signals:
    void backgroundReviewChanged();
    void overviewChanged();
    void editChanged();
    void addChanged();
    void outcomeChanged();

private:
    // Hands the entries as they are now (after a reload or a change of the one edited) to the lists.
    void refreshRows();
    QVariantMap rowMap(int block, const MemorySettingsRow& row) const;
    void setOutcome(const QString& status, const QString& message, std::optional<QUuid> operationID);
    // The message with every blocked entry's text it quotes masked.
    QString masked(QString message) const;

    QPointer<ConversationEngine> engine_;
    Preferences& preferences_;
    bool available_ = false;
    int blockedCount_ = 0;
    QVariantList blockFaces_;
    QList<MemorySettingsRow> entries_[2]; // profile, notes
    CardRowList* profileRows_;
    CardRowList* notesRows_;
    CardRowList* pageRows_;
    QSet<QString> blockedTexts_; // the texts of blocked entries, as last read or seen
    std::optional<QUuid> editingID_;
    QString editText_;
    std::optional<QString> editError_;
    QVariantMap newText_;
    QVariantMap addError_;
    QString outcomeStatus_;
    QString outcomeMessage_;
    std::optional<QUuid> outcomeOperation_;
};

} // namespace vesk
