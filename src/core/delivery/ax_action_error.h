#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace vesk {

// A failed action on another application; description() is shown to the user.
class AXActionError : public std::exception {
public:
    enum class Kind { appActivationFailed, elementNotFound, missingParameter, operationTimedOut, appNotFound,
                      setValueFailed, pressFailed };

    static AXActionError appActivationFailed(const QString& text) { return {Kind::appActivationFailed, text}; }
    static AXActionError elementNotFound(const QString& role, const std::optional<QString>& hint)
    {
        return {Kind::elementNotFound, role, hint.value_or(QString())};
    }
    static AXActionError missingParameter(const QString& name) { return {Kind::missingParameter, name}; }
    static AXActionError operationTimedOut(const QString& operation, double seconds)
    {
        return {Kind::operationTimedOut, operation, {}, seconds};
    }
    static AXActionError appNotFound() { return {Kind::appNotFound}; }
    static AXActionError setValueFailed() { return {Kind::setValueFailed}; }
    static AXActionError pressFailed() { return {Kind::pressFailed}; }

    Kind kind() const { return kind_; }
    QString description() const;
    const char* what() const noexcept override { return what_.constData(); }

private:
    AXActionError(Kind kind, QString text = {}, QString hint = {}, double seconds = 0);

    Kind kind_;
    QString text_;
    QString hint_;
    double seconds_ = 0;
    QByteArray what_;
};

} // namespace vesk
