#pragma once

#include "core/engine/memory_settings.h"

#include <QObject>
#include <QPointer>

#include <optional>

namespace vesk {

class ConversationEngine;

// What the memory settings page shows, kept over the engine: the overview of both blocks,
// reloaded whenever the engine journals or undoes an operation (so an undo from the chat shows at
// once), and the last outcome with whether it can still be undone. Every change goes through the
// engine. Main thread; holds the engine weakly: once it is gone memory reads as unavailable.
class MemorySettingsModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool available READ isAvailable NOTIFY overviewChanged)
    Q_PROPERTY(int blockedCount READ blockedCount NOTIFY overviewChanged)
    Q_PROPERTY(bool canUndoLastEdit READ canUndoLastEdit NOTIFY lastOutcomeChanged)
public:
    explicit MemorySettingsModel(QPointer<ConversationEngine> engine, QObject* parent = nullptr);

    // None when memory is unavailable (no memory store, or no engine).
    const std::optional<MemorySettingsOverview>& overview() const { return overview_; }
    bool isAvailable() const { return overview_.has_value(); }
    int blockedCount() const { return overview_ ? overview_->blockedCount() : 0; }
    // The last edit's outcome, or an undo's as saved (it worked) or rejected (it did not).
    const std::optional<MemoryEditOutcome>& lastOutcome() const { return lastOutcome_; }
    // The last outcome was journalled and its record is still undoable.
    bool canUndoLastEdit() const { return canUndoLastEdit_; }

    MemoryEditOutcome edit(const MemoryEdit& edit);
    // Undoes the last outcome's record; a failure when there is none.
    MemoryEditUndoOutcome undoLastEdit();
    // Reads the overview and the undo state again; emits only what changed.
    void reload();

signals:
    void overviewChanged();
    void lastOutcomeChanged();

private:
    void setLastOutcome(std::optional<MemoryEditOutcome> outcome);

    QPointer<ConversationEngine> engine_;
    std::optional<MemorySettingsOverview> overview_;
    std::optional<MemoryEditOutcome> lastOutcome_;
    bool canUndoLastEdit_ = false;
};

} // namespace vesk
