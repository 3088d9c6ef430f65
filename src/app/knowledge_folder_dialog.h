#pragma once

#include "core/episodes/knowledge_base_store.h"

#include <QFileDialog>

#include <memory>

namespace vesk {

// The knowledge base's folder chooser: a modal folder dialog (folders only, one choice, new
// folders allowed) with the store's title and, above its buttons, its message. Main thread; needs
// a QApplication.
class KnowledgeFolderDialog final : public KnowledgeFolderChooser {
public:
    std::optional<QString> chooseFolder(const QString& title, const QString& message) override;

    // The dialog before it is shown. Qt's own dialog rather than the desktop's, which has no place
    // for the message.
    static std::unique_ptr<QFileDialog> makeDialog(const QString& title, const QString& message);
};

} // namespace vesk
