#include "core/execution/agent_deep_link_builder.h"

namespace vesk {

namespace {

bool isUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
           || c == '.' || c == '~';
}

// One JSON string literal with the escaping of the tools' JSON writer: quote, backslash and "/"
// escaped, the usual short escapes, other control characters as \u00XX, everything else as is.
QString jsonString(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '/': out += QLatin1String("\\/"); break;
        case '\b': out += QLatin1String("\\b"); break;
        case '\f': out += QLatin1String("\\f"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

} // namespace

QString AgentDeepLinkBuilder::percentEncode(const QString& text)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char byte : bytes) {
        if (isUnreserved(byte)) {
            out += QLatin1Char(byte);
        } else {
            const auto b = static_cast<unsigned char>(byte);
            out += QLatin1Char('%');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 0xF]);
        }
    }
    return out;
}

QString AgentDeepLinkBuilder::encodeSkills(const QStringList& names)
{
    // Each element has the single key "name", so sorting the keys changes nothing.
    QString out = QStringLiteral("[");
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(',');
        out += QLatin1String("{\"name\":") + jsonString(names.at(i)) + QLatin1Char('}');
    }
    out += QLatin1Char(']');
    return out;
}

std::optional<QString> AgentDeepLinkBuilder::buildText(const QString& prompt, AgentTarget target,
                                                       const QStringList& skills)
{
    const AgentToolDescriptor& d = descriptor(target);
    if (!d.urlScheme || d.urlScheme->isEmpty())
        return std::nullopt;
    const QStringList capped = skills.mid(0, maxSkills);
    QString encodedPrompt = percentEncode(prompt);
    if (d.requiresDoubleEncodedPrompt)
        encodedPrompt = percentEncode(encodedPrompt);

    QString text;
    if (target == AgentTarget::workBuddy || target == AgentTarget::workBuddyAI) {
        text = *d.urlScheme + QLatin1String("://task?action=start&prompt=") + encodedPrompt;
        if (!capped.isEmpty())
            text += QLatin1String("&skills=") + percentEncode(capped.join(QLatin1Char(',')));
    } else {
        text = *d.urlScheme + QLatin1String("://prompt_with_skills?skills=") + percentEncode(encodeSkills(capped))
               + QLatin1String("&prompt=") + encodedPrompt;
    }
    // Only a check: the text above is the URL, character for character.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.toString(QUrl::FullyEncoded) != text)
        return std::nullopt;
    return text;
}

std::optional<QUrl> AgentDeepLinkBuilder::build(const QString& prompt, AgentTarget target, const QStringList& skills)
{
    const auto text = buildText(prompt, target, skills);
    if (!text)
        return std::nullopt;
    return QUrl(*text, QUrl::StrictMode);
}

} // namespace vesk
