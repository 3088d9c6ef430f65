#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace vesk {

struct HttpResponse;

// A request of the account store that the account service did not accept: error domain
// "VeskCloud", the HTTP status as the code (-1 when the answer was not HTTP), and the service's
// user message for the answer's error code as the description.
class CloudServiceError : public std::exception {
public:
    static inline const QString domain = QStringLiteral("VeskCloud");
    static constexpr qsizetype maxDescriptionCharacters = 240;

    CloudServiceError(int code, QString description);

    int code() const { return code_; }
    const QString& localizedDescription() const { return description_; }
    const char* what() const noexcept override { return utf8_.constData(); }

    // Returns for a 200-299 answer without reading its body. Otherwise throws: the code is the
    // body's JSON member "error" when it is a string (else the empty code), its message comes from
    // AccountServiceError::messageFor and is cut to its first 240 characters.
    static void requireSuccess(std::optional<int> statusCode, const QByteArray& body);
    static void requireSuccess(const HttpResponse& response);

private:
    int code_;
    QString description_;
    QByteArray utf8_;
};

// The text a failure shows after a fixed prefix ("同步失败：", "登录未完成："): the account
// service's message, or a sentence of the running language for a transport failure and the
// other kinds.
QString cloudErrorDescription(std::exception_ptr error);

} // namespace vesk
