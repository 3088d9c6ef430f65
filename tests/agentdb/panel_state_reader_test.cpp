#include "core/agentdb/json_body.h"
#include "core/agentdb/panel_state_reader.h"
#include "core/base/json.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// What the store read a panel body with before: Qt's document and the model's decoder.
std::optional<ConversationPanelState> throughQt(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    try {
        return ConversationPanelState::fromJson(document.object());
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

QByteArray stored(const ConversationPanelState& panel)
{
    return jsonbody::text(panel.toJson()).toUtf8();
}

ConversationPanelState fullPanel()
{
    using S = WorkItemReference::Source;
    ConversationPanelState panel;
    panel.refs = {{S::timeline, QStringLiteral("t-1")}, {S::suggestion, QStringLiteral("建议 \"引号\"\n")},
                  {S::sessionDraft, QStringLiteral("D\\1")}};
    panel.ordinalRefs = QList<WorkItemReference>{panel.refs.at(1), panel.refs.at(0)};
    panel.selectedKeys = {ConversationPanelState::key(panel.refs.at(0)), ConversationPanelState::key(panel.refs.at(2))};
    panel.lastHandledRefs = {{S::execution, QStringLiteral("run-📊")}};
    panel.lastQuery = WorkContextQueryIntent::queryUrgent;
    panel.agentNames = {{ConversationPanelState::key(panel.refs.at(0)), QStringLiteral("Claude Code")},
                        {ConversationPanelState::key(panel.refs.at(2)), QStringLiteral("代理")}};
    return panel;
}

// The reader gives what Qt's document and the model's decoder give, on every stored form a
// panel row may hold: written by this version, by other writers, and damaged.
TEST(PanelStateReader, ReadsEveryStoredFormAsTheModelDecoderDoes)
{
    const QByteArray full = stored(fullPanel());
    const QByteArray empty = stored(ConversationPanelState{});
    const QByteArray base = R"({"agentNames":{},"lastHandledRefs":[],"refs":[{"id":"a","source":"timeline"}],"selectedKeys":[])";
    const QList<QByteArray> bodies{
        full, empty, base + "}",
        // Other writers: spaces and line ends, keys out of order or escaped, unknown keys, escapes.
        QJsonDocument::fromJson(full).toJson(QJsonDocument::Indented),
        R"({"selectedKeys":[],"refs":[],"agentNames":{"k":"v"},"lastHandledRefs":[],"extra":[1,{"a":null}]})",
        R"({"\u0072efs":[{"source":"suggestion","id":"\u5efa\ud83d\udcca\/"}],"agentNames":{"\u006b":"x"},"lastHandledRefs":[],"selectedKeys":["\u0061"]})",
        // Optional keys null or present; repeated keys (the last one counts).
        base + R"(,"ordinalRefs":null,"lastQuery":null})",
        base + R"(,"ordinalRefs":[],"lastQuery":"queryAll"})",
        base + R"(,"refs":[]})",
        R"({"agentNames":{"k":"one","k":"two"},"lastHandledRefs":[],"refs":[],"selectedKeys":["a","a"]})",
        // Damaged: each required key missing, null or of another type, a bad element or value.
        R"({"agentNames":{},"lastHandledRefs":[],"selectedKeys":[]})",
        R"({"agentNames":{},"lastHandledRefs":[],"refs":null,"selectedKeys":[]})",
        R"({"agentNames":{},"lastHandledRefs":[],"refs":{},"selectedKeys":[]})",
        R"({"agentNames":[],"lastHandledRefs":[],"refs":[],"selectedKeys":[]})",
        R"({"agentNames":{"k":1},"lastHandledRefs":[],"refs":[],"selectedKeys":[]})",
        R"({"agentNames":{"k":null},"lastHandledRefs":[],"refs":[],"selectedKeys":[]})",
        R"({"agentNames":{},"refs":[],"selectedKeys":[]})",
        R"({"agentNames":{},"lastHandledRefs":[],"refs":[]})",
        R"({"agentNames":{},"lastHandledRefs":[],"refs":[],"selectedKeys":[1]})",
        R"({"agentNames":{},"lastHandledRefs":[],"refs":[],"selectedKeys":"a"})",
        R"({"agentNames":{},"lastHandledRefs":[],"refs":["a"],"selectedKeys":[]})",
        R"({"agentNames":{},"lastHandledRefs":[],"refs":[{"id":"a","source":"elsewhere"}],"selectedKeys":[]})",
        R"({"agentNames":{},"lastHandledRefs":[],"refs":[{"id":1,"source":"timeline"}],"selectedKeys":[]})",
        R"({"agentNames":{},"lastHandledRefs":[],"refs":[{"source":"timeline"}],"selectedKeys":[]})",
        R"({"agentNames":{},"lastHandledRefs":[{"id":"a"}],"refs":[],"selectedKeys":[]})",
        base + R"(,"ordinalRefs":{}})", base + R"(,"ordinalRefs":[null]})",
        base + R"(,"lastQuery":"queryEverything"})", base + R"(,"lastQuery":3})",
        // Not a panel's JSON at all.
        QByteArray(), "[]", "null", "\"text\"", full.left(full.size() / 2), full + " x", full + "}", "{", "{\"refs\":[}",
        QByteArray(full).replace("t-1", "t-\xff\xfe"), QByteArray(full).replace("t-1", "t-\xed\xa0\x80"),
        QByteArray(full).replace("t-1", "t-\\ud800"), QByteArray(full).replace("t-1", "t-\\udc00\\ud800"),
    };
    for (const QByteArray& body : bodies) {
        const std::optional<ConversationPanelState> expected = throughQt(body);
        const std::optional<ConversationPanelState> read = panelreader::decode(body);
        ASSERT_EQ(read.has_value(), expected.has_value()) << body.constData();
        if (expected) {
            EXPECT_EQ(read->toJson(), expected->toJson()) << body.constData();
        }
    }
    // The forms this version writes read back as the panels written.
    EXPECT_EQ(panelreader::decode(stored(fullPanel()))->toJson(), fullPanel().toJson());
    EXPECT_EQ(panelreader::decode(empty)->toJson(), ConversationPanelState{}.toJson());
}

} // namespace
} // namespace vesk
