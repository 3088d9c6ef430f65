#pragma once

#include "core/execution/agent_tool_registry.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace vesk {

// Turns a prompt and skill names into the deep link that opens a new task in a tool. Pure; any
// thread.
class AgentDeepLinkBuilder {
public:
    AgentDeepLinkBuilder() = delete;

    static constexpr qsizetype maxSkills = 5;

    // Nothing when the target has no scheme (the caller uses another channel) or the text is no
    // URL. The text is built by hand: unreserved characters only, every other UTF-8 byte as "%XX"
    // in upper-case hex, twice for the tool that decodes its prompt twice. The result's
    // toString(QUrl::FullyEncoded) is that text.
    static std::optional<QUrl> build(const QString& prompt, AgentTarget target, const QStringList& skills);
    // The URL text build() returns as a URL, or nothing.
    static std::optional<QString> buildText(const QString& prompt, AgentTarget target, const QStringList& skills);

    // RFC 3986 unreserved characters (ASCII letters, digits, "-", "_", ".", "~") pass; everything
    // else becomes "%" and two upper-case hex digits per UTF-8 byte.
    static QString percentEncode(const QString& text);
    // The compact skills list [{"name":"…"},…] with "/" written as "\/", as the tools expect it.
    static QString encodeSkills(const QStringList& names);
};

} // namespace vesk
