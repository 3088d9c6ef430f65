#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>

// Masking of credential-like text before it is written anywhere a person may read it later (turn
// traces, logs). The credential rules are the memory safety screen's secret table, kept here so
// that every layer can mask with the same rules. Any thread; the rules are built once.
namespace vesk::SecretRedaction {

inline const QString redactionMask = QStringLiteral("[已遮蔽]");

struct SecretRule {
    QString label;
    QRegularExpression pattern; // a pattern that does not compile is skipped
};

// The credential rules in table order: key armour, provider API keys, cloud access keys, vendor
// tokens, JSON Web Tokens, bearer tokens, connection strings with a password, key=value and
// "密码是…" assignments, seed phrases.
const QList<SecretRule>& secretRules();
// Runs of 32 or more letters and digits; of 40 or more Base64 characters.
const QRegularExpression& alnumRun();
const QRegularExpression& base64Run();

// The text with every match of a secret rule replaced by the mask (left to right, rule by rule),
// then every letter-and-digit or Base64 run that holds both a digit and a letter. No length
// limit; text without credentials comes back unchanged.
QString redactingSecrets(const QString& text);

} // namespace vesk::SecretRedaction
