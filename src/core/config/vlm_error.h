#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace vesk {

// The error of the vision model client. Exactly one of three cases:
// - apiError: the provider answered with an HTTP status the client does not accept (or none, -1);
//   `message()` holds the reply body text (or the client's own message);
// - parseError: the answer could not be parsed; `message()` says what;
// - invalidResponse: the reply was not an HTTP reply at all.
// `APIFailure::from` maps each case to the failure shown to the user.
class VLMError : public std::exception {
public:
    enum class Case { apiError, parseError, invalidResponse };

    static VLMError apiError(int statusCode, QString message);
    static VLMError parseError(QString text);
    static VLMError invalidResponse();

    Case kind() const { return case_; }
    // The HTTP status of an apiError; 0 for the other cases.
    int statusCode() const { return statusCode_; }
    // The body text of an apiError, the text of a parseError, empty for invalidResponse.
    const QString& message() const { return message_; }

    // The localised description (also what()).
    QString description() const;
    const char* what() const noexcept override { return utf8_.constData(); }

    bool operator==(const VLMError& other) const
    {
        return case_ == other.case_ && statusCode_ == other.statusCode_ && message_ == other.message_;
    }

private:
    VLMError(Case kind, int statusCode, QString message);

    Case case_;
    int statusCode_;
    QString message_;
    QByteArray utf8_;
};

} // namespace vesk
