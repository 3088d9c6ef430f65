#pragma once

#include "core/conversation/conversation_model_reply.h"
#include "core/tools/conversation_json.h"

#include <QString>

namespace vesk {

// Turns raw turn material into trace text that whoever inspects a trace may read: secrets masked
// and every text bounded. Lengths and cuts count user-perceived characters; a cut text ends with
// "…". Pure; any thread.
namespace TurnTraceRedactor {

// The text with every credential-like stretch masked as "[已遮蔽]"; no length limit.
QString redact(const QString& text);
// One line: "key=value" per key in code-point order, joined with spaces, cut to 400 characters.
// A key naming a secret (token, secret, password, passwd, apikey, api_key, credential,
// authorization, in any case, anywhere in the key) is masked whatever its value; strings are
// masked and cut to 80 characters; arrays give their length, nested objects "{…}". A value that is
// not an object gives its kind and content, masked and cut to 120 characters.
QString argumentSummary(const ConversationJSON& arguments);
// "[第 N 轮]" and a line feed, then the reply's text, its tool calls as name(arguments) and a
// format issue's raw text, one per line, masked and cut to 4000 characters.
QString modelOutput(const ConversationModelReply& reply, qint64 round);

} // namespace TurnTraceRedactor

} // namespace vesk
