#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace vesk {

// The error of every account-service call: a sentence ready to show unchanged, and the service's
// error code. `code` is the code exactly as the service sent it (empty when a failed reply
// carried none) and absent when the program raised the error itself.
class AccountServiceError : public std::exception {
public:
    explicit AccountServiceError(QString message, std::optional<QString> code = std::nullopt);

    // The error of a failed reply that carried `code`: its message from message(for:), and the code.
    static AccountServiceError forCode(const QString& code);
    // The error of a failure answer: its JSON member "error" is the code; a body without one gives
    // the empty code.
    static AccountServiceError fromFailureBody(const QByteArray& body);

    const QString& message() const { return message_; }
    const std::optional<QString>& code() const { return code_; }
    const char* what() const noexcept override { return utf8_.constData(); }

    // The message for a service error code in the running language, compared exactly (letter case
    // counts); codes the table does not hold, the empty one included, get the general message.
    // Never fails.
    static QString messageFor(const QString& code);

private:
    QString message_;
    std::optional<QString> code_;
    QByteArray utf8_;
};

} // namespace vesk
