#include "core/agentdb/conversation_model_wire.h"
#include "core/tools/conversation_tool_catalog.h"
#include "core/tools/conversation_tool_name.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

QList<ConversationToolDescriptor> catalogAllAvailable()
{
    return ConversationToolCatalog::descriptors([](const QString&) { return ConversationToolAvailability::available(); });
}

ConversationToolCall modelCall(const QString& name, const ConversationJSON& arguments)
{
    return ConversationToolCall{QStringLiteral("c1"), name, arguments, QUuid(), ConversationToolOrigin::model};
}

ConversationJSON argumentsFrom(const char* json)
{
    return ConversationJSON::fromJsonText(QByteArray(json));
}

} // namespace

// What the model reads of the fourteen tools, byte for byte, as the chat request carries them.
TEST(ConversationToolCatalog, SchemasAsSentMatchTheGoldenFile)
{
    QFile file(QStringLiteral(VESK_TEST_DATA "/task_tool_schemas.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray golden = QJsonDocument::fromJson(file.readAll()).array();
    const QJsonArray sent = ConversationModelWire::toolSchemas(catalogAllAvailable());
    ASSERT_EQ(sent.size(), 14);
    ASSERT_EQ(golden.size(), 14);
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(sent.at(i), golden.at(i)) << "tool " << i << "\nsent:   "
                                            << QJsonDocument(sent.at(i).toObject()).toJson().toStdString()
                                            << "\ngolden: " << QJsonDocument(golden.at(i).toObject()).toJson().toStdString();
    }
}

TEST(ConversationToolCatalog, AsksAvailabilityOncePerToolInOrderAndListsUnavailableTools)
{
    QStringList asked;
    const auto list = ConversationToolCatalog::descriptors([&](const QString& name) {
        asked.append(name);
        return ConversationToolAvailability::unavailable(QStringLiteral("停用"));
    });
    const QStringList order{"query_tasks",           "adopt_tasks",          "schedule_tasks",   "edit_tasks",
                            "create_task_instance",  "dispatch_confirmed_drafts", "prepare_dispatch", "query_dispatch_status",
                            "read_execution_result", "ignore_suggestions",   "delete_tasks",     "complete_tasks",
                            "cancel_review",         "undo_operation"};
    EXPECT_EQ(asked, order);
    ASSERT_EQ(list.size(), 14);
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(list.at(i).name, order.at(i));
        EXPECT_EQ(list.at(i).availability, ConversationToolAvailability::unavailable(QStringLiteral("停用")));
        const bool isDispatch = list.at(i).name == QLatin1String("dispatch_confirmed_drafts");
        EXPECT_EQ(list.at(i).modelCallable, !isDispatch) << list.at(i).name.toStdString();
        EXPECT_EQ(list.at(i).completion, isDispatch ? ConversationToolDescriptor::Completion::deferred
                                                    : ConversationToolDescriptor::Completion::immediate);
    }
    const auto available = catalogAllAvailable();
    EXPECT_FALSE(available.at(5).modelCallable);
    EXPECT_EQ(available.at(1).parameters, available.at(2).parameters); // adopt and schedule differ only in purpose
    EXPECT_NE(available.at(1).purpose, available.at(2).purpose);
    EXPECT_EQ(available.at(12).parameters.objectValue()->value(QStringLiteral("properties")),
              ConversationJSON(ConversationJSON::Object()));
    EXPECT_FALSE(ConversationToolDescriptor::completionFromRaw(QStringLiteral("Immediate")));
}

TEST(ConversationToolCatalog, CategoriesAreExactAndUnknownNamesRead)
{
    using C = ConversationToolCategory;
    const std::pair<const char*, C> cases[] = {
        {"schedule_tasks", C::write},     {"adopt_tasks", C::write},         {"edit_tasks", C::write},
        {"unschedule_tasks", C::write},   {"create_task_instance", C::write}, {"cancel_review", C::write},
        {"undo_operation", C::write},     {"ignore_suggestions", C::write},  {"delete_tasks", C::write},
        {"complete_tasks", C::write},     {"memory", C::loggedSideEffect},   {"update_relationships", C::loggedSideEffect},
        {"patch_skill", C::loggedSideEffect}, {"Memory", C::readOnly},       {"", C::readOnly},
        {"prepare_dispatch", C::readOnly}, {"query_tasks", C::readOnly},     {"dispatch_confirmed_drafts", C::readOnly},
    };
    for (const auto& [name, category] : cases)
        EXPECT_EQ(conversation_tool_category::of(QString::fromUtf8(name)), category) << name;
}

// The refusals the model reads, one table of calls and texts.
TEST(ConversationToolCatalog, PreflightAndArgumentChecksAnswerWithTheirTexts)
{
    auto list = catalogAllAvailable();
    list[13].availability = ConversationToolAvailability::unavailable(QStringLiteral("操作日志暂不可用，无法撤销"));
    const QString scopes = QStringLiteral("pending、today、uncompleted、future、unscheduled、execution");
    const QString tail = QStringLiteral("。请改正后重新调用，本次没有执行任何操作");
    const QString fifty = QString(50, QChar(u'周'));
    const QString accented = QStringLiteral("e\u0301"); // two code points, one perceived character

    struct Case {
        const char* label;
        ConversationToolCall call;
        std::optional<QString> refusal; // preflight first, then the argument check
    };
    auto panel = modelCall(QStringLiteral("dispatch_confirmed_drafts"), argumentsFrom(R"({"drafts":[]})"));
    panel.origin = ConversationToolOrigin::panel;
    const Case cases[] = {
        {"unknown tool", modelCall(QStringLiteral("query_task"), {}), QStringLiteral("没有名为 query_task 的工具")},
        {"unlisted write tool", modelCall(QStringLiteral("unschedule_tasks"), argumentsFrom(R"({"refs":[]})")),
         QStringLiteral("没有名为 unschedule_tasks 的工具")},
        {"model confirms a dispatch", modelCall(QStringLiteral("dispatch_confirmed_drafts"), argumentsFrom(R"({"drafts":[]})")),
         QStringLiteral("「dispatch_confirmed_drafts」需要用户在核对页确认，模型不能直接调用")},
        {"panel confirms a dispatch", panel, std::nullopt},
        {"unavailable", modelCall(QStringLiteral("undo_operation"), {}), QStringLiteral("操作日志暂不可用，无法撤销")},
        {"empty object", modelCall(QStringLiteral("query_tasks"), argumentsFrom("{}")),
         QStringLiteral("缺少必填参数 scope（合法取值：") + scopes + QStringLiteral("）") + tail},
        {"null arguments", modelCall(QStringLiteral("query_tasks"), {}),
         QStringLiteral("缺少必填参数 scope（合法取值：") + scopes + QStringLiteral("）") + tail},
        {"null scope reported once", modelCall(QStringLiteral("query_tasks"), argumentsFrom(R"({"scope":null})")),
         QStringLiteral("缺少必填参数 scope（合法取值：") + scopes + QStringLiteral("）") + tail},
        {"scope outside the list", modelCall(QStringLiteral("query_tasks"), argumentsFrom(R"({"scope":"week"})")),
         QStringLiteral("参数 scope 的取值「week」不合法，合法取值：") + scopes + tail},
        {"scope a number", modelCall(QStringLiteral("query_tasks"), argumentsFrom(R"({"scope":3})")),
         QStringLiteral("参数 scope 的取值「（非字符串）」不合法，合法取值：") + scopes + tail},
        {"long value cut to 40", modelCall(QStringLiteral("query_tasks"), ConversationJSON::object({{"scope", fifty}})),
         QStringLiteral("参数 scope 的取值「") + fifty.left(40) + QStringLiteral("」不合法，合法取值：") + scopes + tail},
        {"cut by perceived characters",
         modelCall(QStringLiteral("query_tasks"), ConversationJSON::object({{"scope", accented.repeated(50)}})),
         QStringLiteral("参数 scope 的取值「") + accented.repeated(40) + QStringLiteral("」不合法，合法取值：") + scopes + tail},
        {"two missing keys", modelCall(QStringLiteral("create_task_instance"), argumentsFrom(R"({"title":null})")),
         QStringLiteral("缺少必填参数 title；detail") + tail},
        {"undeclared key passes", modelCall(QStringLiteral("query_tasks"), argumentsFrom(R"({"scope":"pending","x":1})")),
         std::nullopt},
        {"types are not checked", modelCall(QStringLiteral("create_task_instance"), argumentsFrom(R"({"title":5,"detail":"x"})")),
         std::nullopt},
        {"string arguments pass", modelCall(QStringLiteral("query_tasks"), ConversationJSON("scope")), std::nullopt},
        {"array arguments pass", modelCall(QStringLiteral("query_tasks"), argumentsFrom("[1]")), std::nullopt},
        {"nested enums are not checked",
         modelCall(QStringLiteral("schedule_tasks"), argumentsFrom(R"({"when":{"kind":"someday","value":"x"}})")), std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<ConversationToolResult> refusal = ConversationToolCatalog::preflight(c.call, list);
        if (!refusal)
            refusal = ConversationToolCatalog::argumentFailure(c.call, list);
        if (!c.refusal) {
            EXPECT_FALSE(refusal) << c.label << ": " << refusal->failureReason->toStdString();
            continue;
        }
        ASSERT_TRUE(refusal) << c.label;
        EXPECT_EQ(*refusal, ConversationToolResult::failed(QStringLiteral("c1"), *c.refusal)) << c.label << "\n"
                                                                                           << refusal->failureReason->toStdString();
    }
    // An unknown tool is the preflight's business only.
    EXPECT_FALSE(ConversationToolCatalog::argumentFailure(modelCall(QStringLiteral("query_task"), {}), list));
    // Missing keys first, then the invalid values in ascending key order, whatever the order sent.
    const ConversationToolDescriptor custom{
        QStringLiteral("t"), QString(),
        argumentsFrom(R"({"type":"object","required":["r"],"properties":{"a":{"enum":["x"]},"b":{"enum":["y",1]},"r":{"enum":["z"]}}})"),
        ConversationToolDescriptor::Completion::immediate, true, ConversationToolAvailability::available()};
    const auto ordered = ConversationToolCatalog::argumentFailure(
        modelCall(QStringLiteral("t"), argumentsFrom(R"({"b":"no","a":"no"})")), {custom});
    ASSERT_TRUE(ordered);
    EXPECT_EQ(*ordered->failureReason, QStringLiteral("缺少必填参数 r（合法取值：z）；参数 a 的取值「no」不合法，合法取值：x；"
                                                      "参数 b 的取值「no」不合法，合法取值：y")
                                           + tail);
}
