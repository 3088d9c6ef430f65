#include "core/base/secret_redaction.h"

namespace vesk::SecretRedaction {

namespace {

// Token formats (rules 1 to 9) match with ASCII word boundaries, so that a key glued to Chinese
// text is still found; the phrase rules match case-insensitively with Unicode white space.
QRegularExpression token(const QString& pattern)
{
    return QRegularExpression(pattern);
}

QRegularExpression phrase(const QString& pattern)
{
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption
                                           | QRegularExpression::UseUnicodePropertiesOption);
}

bool hasDigitAndLetter(QStringView run)
{
    bool digit = false;
    bool letter = false;
    for (QChar c : run) {
        digit = digit || (c >= u'0' && c <= u'9');
        letter = letter || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    }
    return digit && letter;
}

QString maskRuns(const QString& text, const QRegularExpression& pattern)
{
    if (!pattern.isValid())
        return text;
    QList<QRegularExpressionMatch> matches;
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        matches.append(it.next());
    QString result = text;
    // From the last to the first, so that earlier positions stay valid.
    for (auto match = matches.crbegin(); match != matches.crend(); ++match) {
        if (hasDigitAndLetter(match->capturedView()))
            result.replace(match->capturedStart(), match->capturedLength(), redactionMask);
    }
    return result;
}

} // namespace

const QList<SecretRule>& secretRules()
{
    static const QList<SecretRule> rules{
        {QStringLiteral("私钥头"), token(QStringLiteral(R"(-----BEGIN [A-Z0-9 ]*(PRIVATE KEY|PGP|CERTIFICATE))"))},
        {QStringLiteral("sk- 开头的 API 密钥"), token(QStringLiteral(R"(\bsk-[A-Za-z0-9_\-]{16,})"))},
        {QStringLiteral("AWS 访问密钥"), token(QStringLiteral(R"(\b(AKIA|ASIA)[A-Z0-9]{16}\b)"))},
        {QStringLiteral("阿里云 AccessKey"), token(QStringLiteral(R"(\bLTAI[A-Za-z0-9]{12,})"))},
        {QStringLiteral("GitHub 令牌"), token(QStringLiteral(R"(\b(gh[pousr]_[A-Za-z0-9]{30,}|github_pat_[A-Za-z0-9_]{20,}))"))},
        {QStringLiteral("Slack 令牌"), token(QStringLiteral(R"(\bxox[abprs]-[A-Za-z0-9\-]{10,})"))},
        {QStringLiteral("Google API 密钥"), token(QStringLiteral(R"(\bAIza[A-Za-z0-9_\-]{30,})"))},
        {QStringLiteral("Stripe 密钥"), token(QStringLiteral(R"(\b(sk|pk|rk)_(live|test)_[A-Za-z0-9]{16,})"))},
        {QStringLiteral("JWT"), token(QStringLiteral(R"(\beyJ[A-Za-z0-9_\-]{8,}\.[A-Za-z0-9_\-]{8,}\.[A-Za-z0-9_\-]{8,})"))},
        {QStringLiteral("Bearer 令牌"), phrase(QStringLiteral(R"(\bbearer\s+[A-Za-z0-9._~+/=\-]{20,})"))},
        {QStringLiteral("带口令的连接串"), phrase(QStringLiteral(R"(\b[a-z][a-z0-9+.\-]*://[^\s:/@]+:[^\s@/]+@)"))},
        {QStringLiteral("key=value 形式的凭据"),
         phrase(QStringLiteral(R"((?<![a-z0-9])(api[_\- ]?key|apikey|secret|access[_\- ]?key|private[_\- ]?key|client[_\- ]?secret|token|passw(or)?d|passphrase)[a-z0-9_]*\s*[:=]\s*["'“]?[A-Za-z0-9_\-+/=.~!@#$%^&*]{6,})"))},
        {QStringLiteral("「密码 / 密钥是……」形式的凭据"),
         phrase(QStringLiteral(R"((密码|口令|密钥|秘钥|令牌|私钥|验证码|api\s*key|apikey|token)\s*(是|为|:|：|=)\s*["“']?[A-Za-z0-9!@#$%^&*._\-+/=]{6,})"))},
        {QStringLiteral("助记词"), phrase(QStringLiteral(R"((助记词|seed phrase|mnemonic)\s*(是|为|:|：|=))"))},
    };
    return rules;
}

const QRegularExpression& alnumRun()
{
    static const QRegularExpression pattern(QStringLiteral("[A-Za-z0-9]{32,}"));
    return pattern;
}

const QRegularExpression& base64Run()
{
    static const QRegularExpression pattern(QStringLiteral("[A-Za-z0-9+/]{40,}={0,2}"));
    return pattern;
}

QString redactingSecrets(const QString& text)
{
    if (text.isEmpty())
        return text;
    QString result = text;
    for (const SecretRule& rule : secretRules()) {
        if (rule.pattern.isValid())
            result.replace(rule.pattern, redactionMask);
    }
    result = maskRuns(result, alnumRun());
    return maskRuns(result, base64Run());
}

} // namespace vesk::SecretRedaction
