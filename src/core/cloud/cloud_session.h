#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

// The signed-in account as the account service issued it. Kept as the UTF-8 text of its JSON in
// one keychain item: {"accessToken", "refreshToken", "expiresAt" (whole-second ISO-8601 UTC),
// "userID", and "displayName" / "email" only when present}. A plain value; any thread.
struct CloudSession {
    QString accessToken;
    QString refreshToken;
    QDateTime expiresAt;
    QString userID;
    std::optional<QString> displayName;
    std::optional<QString> email;

    // Compact JSON; optional keys only when they hold a value.
    QByteArray toJson() const;
    // Unknown keys are ignored; a missing or mistyped required key, or text that is not a JSON
    // object, throws DecodeError.
    static CloudSession fromJson(const QByteArray& json);

    // The label of the signed-in status: the display name when there is one (an empty one
    // included), else the whole e-mail, else "Vesk 用户".
    QString signedInLabel() const;
    // The name the account screens show: a non-empty display name, else the first non-empty piece
    // of the e-mail split at "@", else "Vesk 用户".
    QString displayLabel() const;

    bool operator==(const CloudSession&) const = default;
};

} // namespace vesk
