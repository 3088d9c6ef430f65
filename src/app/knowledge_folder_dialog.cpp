#include "app/knowledge_folder_dialog.h"

#include <QDir>
#include <QGridLayout>
#include <QLabel>

namespace vesk {

std::unique_ptr<QFileDialog> KnowledgeFolderDialog::makeDialog(const QString& title, const QString& message)
{
    auto dialog = std::make_unique<QFileDialog>(nullptr, title, QDir::homePath());
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    auto* label = new QLabel(message, dialog.get());
    label->setObjectName(QStringLiteral("knowledgeFolderMessage"));
    label->setWordWrap(true);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()))
        grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
    return dialog;
}

std::optional<QString> KnowledgeFolderDialog::chooseFolder(const QString& title, const QString& message)
{
    const std::unique_ptr<QFileDialog> dialog = makeDialog(title, message);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    return dialog->selectedFiles().constFirst();
}

} // namespace vesk
