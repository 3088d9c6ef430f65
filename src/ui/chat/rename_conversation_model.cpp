#include "ui/chat/rename_conversation_model.h"

#include <QTextBoundaryFinder>

#include <utility>

namespace vesk {

RenameConversationModel::RenameConversationModel(QString title, Save onSave, std::function<void()> close, QObject* parent)
    : QObject(parent)
    , text_(std::move(title))
    , onSave_(std::move(onSave))
    , close_(std::move(close))
{
}

int RenameConversationModel::characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString RenameConversationModel::firstCharacters(const QString& text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        end = next;
    }
    return text.left(end);
}

int RenameConversationModel::length() const
{
    return characterCount(text_);
}

void RenameConversationModel::setText(const QString& text)
{
    const QString cut = characterCount(text) > maxLength ? firstCharacters(text, maxLength) : text;
    if (cut != text_) {
        text_ = cut;
        emit textChanged();
    } else if (cut != text) {
        // The view still shows the over-long text: make it read the cut one again.
        emit textChanged();
    }
    setError(QString());
}

void RenameConversationModel::save()
{
    if (!canSave()) {
        setError(QStringLiteral("名称不能为空。"));
        return;
    }
    if (onSave_ && onSave_(text_)) {
        if (close_)
            close_();
        return;
    }
    setError(QStringLiteral("名称没有变化，或对话已不存在。"));
}

void RenameConversationModel::cancel()
{
    if (close_)
        close_();
}

void RenameConversationModel::setError(const QString& error)
{
    if (error == error_)
        return;
    error_ = error;
    emit errorChanged();
}

} // namespace vesk
