#include "core/base/secret_redaction.h"

#include <gtest/gtest.h>

using namespace vesk;
using SecretRedaction::redactingSecrets;

namespace {

// Made-up credentials in the published shapes; none of them is real.
struct Secret {
    const char* rule;
    QString text;   // the text a person or a model wrote
    QString secret; // what must never survive
};

QString repeated(const char* unit, int times)
{
    return QString::fromLatin1(unit).repeated(times);
}

} // namespace

TEST(SecretRedaction, NoCredentialSurvives)
{
    const QString hex40 = repeated("a1b2c3d4e5", 4);
    const QList<Secret> secrets{
        {"armour", "-----BEGIN RSA PRIVATE KEY-----\nMIIE", "BEGIN RSA PRIVATE KEY"},
        {"armour", "-----BEGIN PGP SIGNATURE-----", "BEGIN PGP"},
        {"provider key", "用这个 sk-" + repeated("AbCd", 6) + " 调用", "sk-" + repeated("AbCd", 6)},
        {"provider key glued to Chinese", "密钥sk-" + repeated("xyz_", 5), "sk-" + repeated("xyz_", 5)},
        {"AWS", "AKIAIOSFODNN7EXAMPLE", "AKIAIOSFODNN7EXAMPLE"},
        {"Alibaba", "LTAI" + repeated("5tQ", 5), "LTAI" + repeated("5tQ", 5)},
        {"GitHub classic", "ghp_" + repeated("aB3", 11), "ghp_" + repeated("aB3", 11)},
        {"GitHub fine-grained", "github_pat_" + repeated("A_b", 8), "github_pat_" + repeated("A_b", 8)},
        {"Slack", "xoxb-1234-5678-abcdefgh", "xoxb-1234-5678-abcdefgh"},
        {"Google", "AIza" + repeated("Sy-x_", 7), "AIza" + repeated("Sy-x_", 7)},
        {"Stripe", "sk_live_" + repeated("4eC3", 5), "sk_live_" + repeated("4eC3", 5)},
        {"JWT", "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N", "eyJhbGciOiJIUzI1NiJ9"},
        {"bearer", "Authorization: Bearer abcdefghijklmnopqrstuvwx", "abcdefghijklmnopqrstuvwx"},
        {"bearer, other case", "authorization: BEARER abc.def-ghi_jkl~mno+pqrs", "abc.def-ghi_jkl~mno+pqrs"},
        {"connection string", "postgres://admin:hunter22@db.example.com/app", "hunter22"},
        {"key=value", "password=hunter22 and more", "hunter22"},
        {"key: quoted", "client_secret: \"s3cr3t-val\"", "s3cr3t-val"},
        {"key with suffix", "API_KEY_PROD = Zx9!Zx9!", "Zx9!Zx9!"},
        {"密码是", "我的密码是 hunter22", "hunter22"},
        {"令牌：", "令牌：“abcdef123”", "abcdef123"},
        {"密钥 with ideographic space", "密钥\u3000为\u3000Qw3rty!", "Qw3rty!"},
        {"seed phrase", "助记词：apple banana", "助记词："},
        {"long random run", "id " + hex40 + " end", hex40},
        {"long Base64 run", "data " + repeated("QUJD", 12) + "9+/=", repeated("QUJD", 12)},
    };
    for (const Secret& s : secrets) {
        const QString masked = redactingSecrets(s.text);
        EXPECT_FALSE(masked.contains(s.secret)) << s.rule << ": " << masked.toStdString();
        EXPECT_TRUE(masked.contains(SecretRedaction::redactionMask)) << s.rule;
    }
}

TEST(SecretRedaction, MasksWholeMatchesAndLeavesPlainTextAlone)
{
    EXPECT_EQ(redactingSecrets(QString()), QString());
    EXPECT_EQ(redactingSecrets(QStringLiteral("Authorization: Bearer abcdefghijklmnopqrstuvwxyz")),
              QStringLiteral("Authorization: [已遮蔽]"));
    EXPECT_EQ(redactingSecrets(QStringLiteral("set password=hunter22")), QStringLiteral("set [已遮蔽]"));
    for (const QString& plain : {QStringLiteral("用户在写 Q3 周报，明天 10:00 开会"),
                                 QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"),
                                 QStringLiteral("abcdefghijklmnopqrstuvwxyzabcdefgh"), // 34 letters, no digit
                                 QStringLiteral("token budget is 400"), QStringLiteral("skill-library")})
        EXPECT_EQ(redactingSecrets(plain), plain) << plain.toStdString();
    EXPECT_EQ(SecretRedaction::secretRules().size(), 14);
    for (const auto& rule : SecretRedaction::secretRules())
        EXPECT_TRUE(rule.pattern.isValid()) << rule.label.toStdString() << ": " << rule.pattern.errorString().toStdString();
}
