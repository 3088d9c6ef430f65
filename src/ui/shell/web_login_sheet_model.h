#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vesk {

// The approval sheet of a website login: shown exactly while a request waits for the user, with
// the requesting site, the account it would sign in, and approve or cancel (only "关闭" when the
// request cannot be approved or its approval failed). Owns no state: it reads the prompt through
// `Actions` and again on `refresh()`; its buttons only hand over to the application state.
// Main thread.
class WebLoginSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application creates the approval sheet's model")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // The request's flow: a new one is a new sheet.
    Q_PROPERTY(QString flow READ flow NOTIFY changed)
    // Shown as written.
    Q_PROPERTY(QString origin READ origin NOTIFY changed)
    Q_PROPERTY(QString accountDisplayName READ accountDisplayName NOTIFY changed)
    Q_PROPERTY(QString accountDetail READ accountDetail NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(bool isSubmitting READ isSubmitting NOTIFY changed)

public:
    struct Prompt {
        QString flow;
        QString origin;
        QString accountDisplayName;
        std::optional<QString> accountDetail;
        bool isSubmitting = false;
        std::optional<QString> errorMessage;
        bool operator==(const Prompt&) const = default;
    };

    struct Actions {
        std::function<std::optional<Prompt>()> prompt; // required
        std::function<void()> approve;
        std::function<void()> cancel;
    };

    explicit WebLoginSheetModel(Actions actions, QObject* parent = nullptr);

    bool shown() const { return prompt_.has_value(); }
    QString flow() const { return prompt_ ? prompt_->flow : QString(); }
    QString origin() const { return prompt_ ? prompt_->origin : QString(); }
    QString accountDisplayName() const { return prompt_ ? prompt_->accountDisplayName : QString(); }
    QString accountDetail() const { return prompt_ ? prompt_->accountDetail.value_or(QString()) : QString(); }
    QString errorMessage() const { return prompt_ ? prompt_->errorMessage.value_or(QString()) : QString(); }
    bool hasError() const { return prompt_ && prompt_->errorMessage; }
    bool isSubmitting() const { return prompt_ && prompt_->isSubmitting; }

    // "确认登录" (Return): only in the ready state.
    Q_INVOKABLE void approve();
    // "取消" (Escape) in the ready state, "关闭" in the error state; nothing while submitting.
    Q_INVOKABLE void cancel();
    // Reads the prompt again; notifies only on a change.
    Q_INVOKABLE void refresh();

signals:
    void changed();

private:
    std::optional<Prompt> read() const;

    Actions actions_;
    std::optional<Prompt> prompt_;
};

} // namespace vesk
