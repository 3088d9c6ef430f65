#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace vesk {

// The rename sheet of one conversation: its own copy of the title, cut to 60 user-perceived
// characters while typed, an empty name refused, and the rename handed to `onSave`, whose answer
// closes the sheet (true) or explains why nothing changed. Main thread.
class RenameConversationModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The conversation list opens the rename sheet")
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(int length READ length NOTIFY textChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY textChanged)

public:
    static constexpr int maxLength = 60;
    using Save = std::function<bool(const QString& text)>;

    RenameConversationModel(QString title, Save onSave, std::function<void()> close, QObject* parent = nullptr);

    QString text() const { return text_; }
    // Cuts to 60 characters and clears the error line.
    void setText(const QString& text);
    QString error() const { return error_; }
    int length() const;
    bool canSave() const { return !text_.trimmed().isEmpty(); }

    // The save button and Return: refuses an empty name, else renames and closes when it took.
    Q_INVOKABLE void save();
    Q_INVOKABLE void cancel();

    // Grapheme clusters, as a person counts characters.
    static int characterCount(const QString& text);
    static QString firstCharacters(const QString& text, int count);

signals:
    void textChanged();
    void errorChanged();

private:
    void setError(const QString& error);

    QString text_;
    QString error_;
    Save onSave_;
    std::function<void()> close_;
};

} // namespace vesk
