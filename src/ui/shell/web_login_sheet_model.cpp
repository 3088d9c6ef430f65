#include "ui/shell/web_login_sheet_model.h"

namespace vesk {

WebLoginSheetModel::WebLoginSheetModel(Actions actions, QObject* parent)
    : QObject(parent)
    , actions_(std::move(actions))
{
    prompt_ = read();
}

std::optional<WebLoginSheetModel::Prompt> WebLoginSheetModel::read() const
{
    return actions_.prompt ? actions_.prompt() : std::nullopt;
}

void WebLoginSheetModel::approve()
{
    refresh();
    // The shortcut reaches here in every state: only a ready prompt is approved.
    if (!prompt_ || prompt_->isSubmitting || prompt_->errorMessage || !actions_.approve)
        return;
    actions_.approve();
    refresh();
}

void WebLoginSheetModel::cancel()
{
    refresh();
    // With an error the sheet offers "关闭" whatever else the prompt says; while an approval is in
    // flight it cannot be closed.
    if (!prompt_ || (prompt_->isSubmitting && !prompt_->errorMessage) || !actions_.cancel)
        return;
    actions_.cancel();
    refresh();
}

void WebLoginSheetModel::refresh()
{
    std::optional<Prompt> next = read();
    if (next == prompt_)
        return;
    prompt_ = std::move(next);
    emit changed();
}

} // namespace vesk
