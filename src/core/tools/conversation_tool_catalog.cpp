#include "core/tools/conversation_tool_catalog.h"

#include "core/base/text_units.h"
#include "core/tools/conversation_tool_name.h"

#include <QStringList>

namespace vesk {

namespace {

using J = ConversationJSON;
using Completion = ConversationToolDescriptor::Completion;

J stringType()
{
    return J::object({{"type", "string"}});
}

J describedString(const char* description)
{
    return J::object({{"type", "string"}, {"description", description}});
}

J strings(std::initializer_list<const char*> texts)
{
    J::Array array;
    for (const char* text : texts)
        array.append(J(text));
    return J(array);
}

// A reference object {"source", "id"}, both required; `description` only where the catalog gives one.
J referenceSchema(const char* description)
{
    J::Object schema{{"type", J("object")},
                     {"properties", J::object({{"source", stringType()}, {"id", stringType()}})},
                     {"required", strings({"source", "id"})}};
    if (description)
        schema.insert("description", J(description));
    return J(schema);
}

const J& refsSchema()
{
    static const J schema = J::object(
        {{"type", "array"},
         {"items", referenceSchema("任务引用：source 取 timeline / suggestion / sessionDraft / execution，id 为该来源下的稳定编号。")}});
    return schema;
}

const J& whenSchema()
{
    static const J schema = J::object(
        {{"type", "object"},
         {"description",
          "这次调用要排到哪一天。kind=relative_day：value 取 today/tomorrow/day_after_tomorrow；kind=calendar_date：value 是 "
          "yyyy-MM-dd；kind=time：value 是 HH:mm（落在今天）。要带具体时刻再加 \"time\":\"HH:mm\"；不要填绝对时间戳。"},
         {"properties",
          J::object({{"kind", J::object({{"type", "string"}, {"enum", strings({"relative_day", "calendar_date", "time"})}})},
                     {"value", describedString("取值见 kind。")},
                     {"time", describedString("可选，HH:mm，叠加在选定那一天上。")}})},
         {"required", strings({"kind", "value"})}});
    return schema;
}

const J& resultSetIDSchema()
{
    static const J schema = describedString("之前 query_tasks 产生的结果集 ID，代表该结果集全部任务。");
    return schema;
}

const J& messageIDSchema()
{
    static const J schema = describedString("某条历史回答的消息 ID，代表那条回答当时展示的任务集合（“这几项”）。");
    return schema;
}

const J& useSelectionSchema()
{
    static const J schema =
        J::object({{"type", "boolean"}, {"description", "true = 用户在面板上当前勾选的任务（“选中的”）。"}});
    return schema;
}

J runIDsSchema()
{
    return J::object({{"type", "array"}, {"items", stringType()}, {"description", "执行记录 ID 列表"}});
}

// {"type": "object", "properties": ...[, "required": ...]}.
J parameters(J::Object properties, std::initializer_list<const char*> required = {})
{
    J::Object schema{{"type", J("object")}, {"properties", J(std::move(properties))}};
    if (required.size() > 0)
        schema.insert("required", strings(required));
    return J(schema);
}

J::Object scopeWith(std::initializer_list<std::pair<QString, J>> extra)
{
    J::Object properties = ConversationToolCatalog::scopeProperties();
    for (const auto& member : extra)
        properties.insert(member.first, member.second);
    return properties;
}

ConversationToolDescriptor descriptor(const QString& name, const char* purpose, J parameters,
                                      const ConversationToolAvailability& availability,
                                      Completion completion = Completion::immediate, bool modelCallable = true)
{
    return {name, QString::fromUtf8(purpose), std::move(parameters), completion, modelCallable, availability};
}

} // namespace

const ConversationJSON::Object& ConversationToolCatalog::scopeProperties()
{
    static const J::Object properties{{"refs", refsSchema()},
                                      {"resultSetID", resultSetIDSchema()},
                                      {"messageID", messageIDSchema()},
                                      {"useSelection", useSelectionSchema()}};
    return properties;
}

ConversationToolDescriptor ConversationToolCatalog::readExecutionResultDescriptor(const ConversationToolAvailability& availability)
{
    return descriptor(
        ConversationToolName::readExecutionResult,
        "读取派发给外部 Agent 的任务的执行结果：结构化状态（已完成 / 失败 / 已取消 / 等待用户 / 未知）、对方最终回复原文、未完成项；"
        "改动文件与测试带“对方自述”标记，Vesk 没有核实。读不到结果时如实返回“暂时无法得知结果”。不指定条件时返回最近几条。",
        parameters({{"refs", J::object({{"type", "array"},
                                        {"items", referenceSchema(nullptr)},
                                        {"description", "任务引用；取该任务最近一次派发。"}})},
                    {"runIDs", runIDsSchema()},
                    {"targetAgent", describedString("只看派给这个 Agent 的记录（显示名，如 Qoder）。")}}),
        availability);
}

ConversationToolDescriptor ConversationToolCatalog::ignoreSuggestionsDescriptor(const ConversationToolAvailability& availability)
{
    return descriptor(ConversationToolName::ignoreSuggestions,
                      "忽略建议（用户说“不要这条 / 这几条不用了 / 忽略”时调用）：建议从建议列表消失，并作为反例让之后类似的建议少出现；"
                      "可以撤销。只对还没处理的建议（source 为 suggestion）有效，日程里的任务不会被它改动。",
                      parameters({{"refs", J::object({{"type", "array"}, {"items", referenceSchema(nullptr)}})},
                                  {"resultSetID", resultSetIDSchema()},
                                  {"messageID", messageIDSchema()},
                                  {"useSelection", useSelectionSchema()}}),
                      availability);
}

ConversationToolDescriptor ConversationToolCatalog::deleteTasksDescriptor(const ConversationToolAvailability& availability)
{
    return descriptor(ConversationToolName::deleteTasks,
                      "删除日程里的任务（软删除，可撤销）。只在用户明确说“删掉 / 删除 / 不要这条任务了”时用于已经在日程上的任务；"
                      "建议用户不想要，是“忽略”，不是删除，不要用本工具。外部日历同步来的日程不能在这里删除。"
                      "读取之后被用户改过的任务返回冲突，不会删除。",
                      parameters(scopeProperties()), availability);
}

ConversationToolDescriptor ConversationToolCatalog::searchHistoryDescriptor(const ConversationToolAvailability& availability)
{
    return descriptor(
        ConversationToolName::searchHistory,
        "检索过去的对话和屏幕识别记录，返回原文、时间和出处。用户问起以前聊过什么、定过什么、以前在屏幕上看过或做过什么时使用；"
        "结果是原文，据此回答，没有结果就如实说没找到，不要编造。query 填要找的词，多个词用空格隔开（需同时出现）；"
        "两个字的词也能搜到，用原话里的关键词，不要写成问句。时间已按本地时区换算好，直接引用，不要自己推算日期。",
        parameters({{"query", describedString("要找的关键词，空格分隔多个词（全部出现才算命中）。例如「定价 方案」「周报」。")},
                    {"source", J::object({{"type", "string"},
                                          {"enum", strings({"conversation", "recognition"})},
                                          {"description", "只查对话（conversation）或只查屏幕识别记录（recognition）；不填 = 两者都查。"}})},
                    {"limit", J::object({{"type", "integer"},
                                         {"description", "最多返回几条，默认 8，最多 20。结果按时间从新到旧。"}})}},
                   {"query"}),
        availability);
}

ConversationToolDescriptor ConversationToolCatalog::memoryDescriptor(const ConversationToolAvailability& availability)
{
    const J::Object operation{
        {"action", J::object({{"type", "string"}, {"enum", strings({"add", "replace", "remove"})}})},
        {"block", J::object({{"type", "string"},
                             {"enum", strings({"profile", "notes"})},
                             {"description", "add 必填；replace / remove 可省。"}})},
        {"content", describedString("add / replace 的新内容。")},
        {"match", describedString("replace / remove：能唯一定位那一条的原文片段。")},
        {"source", J::object({{"type", "string"},
                              {"enum", strings({"conversation", "inferred"})},
                              {"description", "conversation = 用户明确说的；inferred = 你推断的（默认）。"}})}};
    J::Object properties = operation;
    properties.insert("operations",
                      J::object({{"type", "array"},
                                 {"items", parameters(operation, {"action"})},
                                 {"description", "多个动作（原子批量）。只做一个动作时可直接填 action / block / content / match。"}}));
    return descriptor(
        ConversationToolName::memory,
        "管理 Vesk 对用户的长期记忆，分两块：profile = 用户档案（身份、偏好、作息、说话习惯等关于用户本人的事实，约 1500 字）；"
        "notes = 工作笔记（你学到的约定和教训、做事要点，例如派给某个目标时要注意什么，约 2500 字）。"
        "动作：add 新增一条；replace 用 match 定位一条整条替换为 content；remove 用 match 删除一条。"
        "多个动作放进 operations，整批要么全部生效要么都不生效。超出上限会被拒绝并返回当前条目：请在一次 operations 里合并或精简旧条目再写。"
        "不能一次清空整块；完全重复的内容自动去重。用户说“记住……”时 content 用用户的原话；说“忘掉……”时用 remove。"
        "只记长期有用的事实，宁缺毋滥；不要记一次性的事、任务库里已有的内容，不要写日期、星期、数量这类系统能算出来的事实，"
        "也不要用“今天/明天/下周”这类相对时间。本工具返回的是最新内容，系统提示里的记忆是会话开始时的快照（新增和修改要到下个会话才出现，删除立即生效）。",
        parameters(properties), availability);
}

ConversationToolDescriptor ConversationToolCatalog::queryRelationshipsDescriptor(
    const ConversationToolAvailability& availability)
{
    return descriptor(
        ConversationToolName::queryRelationships,
        "查询关系库：用户常打交道的人物、项目，以及人物与项目的关系（谁负责什么、能不能向谁汇报）。用户问起某个人或项目是谁 / 是什么，"
        "或你需要判断一件事该找谁、是否涉及某个项目时使用。query 填人名、项目名或别名（也可以直接把用户的原话放进去，名字出现在句子里就能匹配）；"
        "不填 = 列出全部（有数量上限）。返回的是关系库的实时数据，据此回答；查不到就如实说关系库里没有，不要编造。关系的 status：active = 已确认；"
        "proposed = 只是待用户确认的候选，不要当成已确认的事实告诉用户。",
        parameters({{"query", describedString("人名 / 项目名 / 别名，或包含它们的一句话。不填 = 列出全部。")},
                    {"kind", J::object({{"type", "string"},
                                        {"enum", strings({"person", "project"})},
                                        {"description", "只按人物（person）或只按项目（project）匹配；不填 = 都匹配。"}})},
                    {"includeInactive", J::object({{"type", "boolean"},
                                                   {"description", "是否包含已失效 / 已被用户拒绝的关系。默认 false。"}})}}),
        availability);
}

ConversationToolDescriptor ConversationToolCatalog::updateRelationshipsDescriptor(
    const ConversationToolAvailability& availability)
{
    const J::Object operation{
        {"action", J::object({{"type", "string"}, {"enum", strings({"upsert_person", "upsert_project", "link", "unlink"})}})},
        {"name", describedString("upsert_person / upsert_project：人物或项目的名字（已有同名或同别名的会被补全，不会重复新建）。")},
        {"aliases", J::object({{"type", "array"}, {"items", stringType()}, {"description", "upsert_*：要补充的别名（只增不减）。"}})},
        {"role", describedString("upsert_person：职务 / 身份，如“所支持业务方的老板”。")},
        {"kind", describedString("upsert_project：项目类型，如“个人工具”“支持的业务”。")},
        {"owner", describedString("upsert_project：项目负责人。")},
        {"person", describedString("link / unlink：人物的名字或别名（必须已在关系库里，或在同一批里先 upsert_person）。")},
        {"project", describedString("link / unlink：项目的名字或别名（必须已在关系库里，或在同一批里先 upsert_project）。")},
        {"relation", describedString("link：关系的一句话描述，如“业务方负责人”“接口人”。")},
        {"evidence", describedString("link：依据，尽量用用户的原话。")},
        {"source", J::object({{"type", "string"},
                              {"enum", strings({"conversation", "inferred"})},
                              {"description", "link：conversation = 用户在对话里明确说的；inferred = 你推断的（默认）。"}})}};
    J::Object properties = operation;
    properties.insert("operations",
                      J::object({{"type", "array"},
                                 {"items", parameters(operation, {"action"})},
                                 {"description", "多个动作（原子批量，整批要么全部生效要么都不生效，最多 20 个）。只做一个动作时可直接填 action 等字段。"}}));
    return descriptor(
        ConversationToolName::updateRelationships,
        "更新关系库。动作：upsert_person 新增或补全人物（别名、职务）；upsert_project 新增或补全项目（别名、类型、负责人，新项目默认私有）；"
        "link 提出“某人与某项目有某种关系”——只会形成【候选关系】，用户到「设置 → 关系库」点「确认关系」后才生效，你无权直接确认或授予汇报 / 发送权限；"
        "unlink 把某人与某项目的关系设为失效。不能删除人物或项目，不能修改项目的可见范围。只记长期有用的人物和项目关系，不要记一次性的事；"
        "名字、别名、职务按用户或屏幕上的原样写，不要自己编。写入后 Vesk 会在回复后面附上回执并提供撤销，不必复述。",
        parameters(properties), availability);
}

ConversationToolDescriptor ConversationToolCatalog::completeTasksDescriptor(const ConversationToolAvailability& availability)
{
    return descriptor(ConversationToolName::completeTasks,
                      "把日程里的任务标为完成（用户说“这件做完了 / 搞定了”时）。已经是完成状态的不重复处理；可撤销。"
                      "建议还不是任务，要先采纳；读取之后被用户改过的任务返回冲突，不会改动。",
                      parameters(scopeProperties()), availability);
}

QList<ConversationToolDescriptor> ConversationToolCatalog::descriptors(const AvailabilityRule& availability)
{
    namespace Name = ConversationToolName;
    QList<ConversationToolDescriptor> list;
    list.append(descriptor(
        Name::queryTasks,
        "查询任务库与日程。按 scope 查询（pending 建议 / today 今日 / uncompleted 历史未完成 / future 未来 / execution "
        "执行记录），支持游标分页与排除特定结果集；返回总数、本页条目、结果集 ID 与游标。用户说“待确认任务”“待确认”或“待处理的”，"
        "问的都是 pending（未采纳的建议）；翻页传同一个 resultSetID 与 cursor。",
        parameters({{"scope",
                     J::object({{"type", "string"},
                                {"enum", strings({"pending", "today", "uncompleted", "future", "unscheduled", "execution"})},
                                {"description",
                                 "查询范围。pending＝未采纳的建议（用户口中的“待确认任务”“待确认”“待处理的候选”就是这一范围，"
                                 "也就是界面上标着待确认的那些）；today＝已排在今天的；uncompleted＝历史未完成；future＝未来已排期；"
                                 "execution＝派发执行记录。"}})},
                    {"cursor", J::object({{"type", "integer"}})},
                    {"limit", J::object({{"type", "integer"}})},
                    {"excludeResultSetID", describedString("排除先前结果集的条目，用于“还有什么任务”。")},
                    {"resultSetID",
                     describedString("继续翻先前某个结果集的下一页：传它的 ID 与 cursor，在当时冻结的集合上分页。")}},
                   {"scope"}),
        availability(Name::queryTasks)));
    list.append(descriptor(Name::adoptTasks,
                           "将建议直接采纳并安排进日程：有 when 时按选定的日期/时刻排期；未指定 when 时默认排到今天。"
                           "日期时刻由本地按 when + 冻结时钟换算，不按用户原话关键词猜。已在日程上时完成采纳收尾并写合并映射。",
                           parameters(scopeWith({{"when", whenSchema()}})), availability(Name::adoptTasks)));
    list.append(descriptor(Name::scheduleTasks,
                           "把一组任务或建议直接安排进日程。已在日程上的不重复添加。每次调用可用 when 明确选定排到哪一天"
                           "（未指定 when 时默认排到今天）；同一条回复里的不同任务可以分别选 today / tomorrow。",
                           parameters(scopeWith({{"when", whenSchema()}})), availability(Name::scheduleTasks)));
    list.append(descriptor(
        Name::editTasks,
        "修改已有任务的标题、说明、安排时间或执行目标，保持任务身份；逐项返回结果。改时间用顶层 when 选定日期/时刻，"
        "fields 里的 scheduledAt 只是标记；改时间不给 when 会被拒绝。",
        parameters(scopeWith({{"fields",
                               J::object({{"type", "array"},
                                          {"description",
                                           "要改的字段，每项形如 {\"title\":{\"_0\":\"新标题\"}}；改时间写 {\"scheduledAt\":0} "
                                           "作标记，真实时刻由顶层 when 决定，不给 when 则拒绝。"},
                                          {"items", J::object({{"type", "object"}})}})},
                              {"when", whenSchema()}}),
                   {"fields"}),
        availability(Name::editTasks)));
    list.append(descriptor(Name::createTaskInstance,
                           "新建一项独立任务（新编号，不改动已有任务），用于“照这个再建一项”。需要排期时用 when 选日期/时刻；"
                           "没有 when 就建一条没有安排时间的任务。",
                           parameters({{"title", stringType()},
                                       {"detail", stringType()},
                                       {"when", whenSchema()},
                                       {"agentName", describedString("执行目标的显示名，必须是本机已检测到的目标。")}},
                                      {"title", "detail"}),
                           availability(Name::createTaskInstance)));
    list.append(descriptor(Name::dispatchConfirmedDrafts,
                           "用户在核对页确认后，把核对过的任务交给目标 Agent。不对模型开放：模型只能准备核对，不能确认。",
                           parameters({{"drafts", J::object({{"type", "array"}, {"items", J::object({{"type", "object"}})}})},
                                       {"confirmation",
                                        J::object({{"type", "object"}, {"description", "核对界面捎带的高风险勾选与预览 runID。"}})}},
                                      {"drafts"}),
                           availability(Name::dispatchConfirmedDrafts), Completion::deferred, false));
    list.append(descriptor(Name::prepareDispatch,
                           "为一组任务生成派发核对，返回核对 ID。生成后停止在核对页，由用户在核对页确认后才真正发出。",
                           parameters(scopeWith({{"targetAgent", describedString("目标 Agent 显示名称（如千问办公、Qoder 等）")}}),
                                      {"targetAgent"}),
                           availability(Name::prepareDispatch)));
    list.append(descriptor(Name::queryDispatchStatus,
                           "按任务或执行记录查询执行状态，返回派发、填入、提交、执行四阶段真实状态。",
                           parameters({{"refs", refsSchema()}, {"runIDs", runIDsSchema()}}),
                           availability(Name::queryDispatchStatus)));
    list.append(readExecutionResultDescriptor(availability(Name::readExecutionResult)));
    list.append(ignoreSuggestionsDescriptor(availability(Name::ignoreSuggestions)));
    list.append(deleteTasksDescriptor(availability(Name::deleteTasks)));
    list.append(completeTasksDescriptor(availability(Name::completeTasks)));
    list.append(descriptor(Name::cancelReview,
                           "取消本会话当前的派发核对（“先别派发 / 取消核对”）。清除核对卡片，不派发任何内容。", parameters({}),
                           availability(Name::cancelReview)));
    list.append(descriptor(
        Name::undoOperation,
        "撤销本会话里最近一次可撤销的操作（用户说“撤销刚才那步 / 撤回 / 还原”时调用）；也可用 operationID 撤销指定的一次。"
        "只有对象在操作之后没有再被改过才能撤销，否则返回冲突并说明原因，不会覆盖用户后来的修改。撤销不设时限，重启后仍可用。",
        parameters({{"operationID",
                     describedString("要撤销的操作 ID；不给 = 撤销本会话最近一次还没撤销的操作（一次工具调用算一步）。")}}),
        availability(Name::undoOperation)));
    return list;
}

namespace {

const ConversationToolDescriptor* descriptorNamed(const QString& name, const QList<ConversationToolDescriptor>& descriptors)
{
    for (const ConversationToolDescriptor& descriptor : descriptors) {
        if (descriptor.name == name)
            return &descriptor;
    }
    return nullptr;
}

// The string elements of an array value, in order; other elements are skipped.
QStringList stringElements(const ConversationJSON& value)
{
    QStringList texts;
    for (const ConversationJSON& element : value.arrayValue().value_or(ConversationJSON::Array()))
        if (const auto text = element.stringValue())
            texts.append(*text);
    return texts;
}

// The allowed values of a key: the string elements of its schema's "enum" when that is an array.
std::optional<QStringList> allowedValues(const ConversationJSON::Object& properties, const QString& key)
{
    const auto schema = properties.value(key).objectValue();
    if (!schema)
        return std::nullopt;
    const ConversationJSON values = schema->value(QStringLiteral("enum"));
    if (values.kind() != ConversationJSON::Kind::array)
        return std::nullopt;
    return stringElements(values);
}

} // namespace

std::optional<ConversationToolResult> ConversationToolCatalog::preflight(const ConversationToolCall& call,
                                                                         const QList<ConversationToolDescriptor>& descriptors)
{
    const ConversationToolDescriptor* descriptor = descriptorNamed(call.name, descriptors);
    if (!descriptor)
        return ConversationToolResult::failed(call.callID, QStringLiteral("没有名为 ") + call.name + QStringLiteral(" 的工具"));
    if (call.origin == ConversationToolOrigin::model && !descriptor->modelCallable)
        return ConversationToolResult::failed(call.callID,
                                              QStringLiteral("「") + call.name + QStringLiteral("」需要用户在核对页确认，模型不能直接调用"));
    if (const auto reason = descriptor->availability.reason())
        return ConversationToolResult::failed(call.callID, *reason);
    return std::nullopt;
}

std::optional<ConversationToolResult> ConversationToolCatalog::argumentFailure(
    const ConversationToolCall& call, const QList<ConversationToolDescriptor>& descriptors)
{
    const ConversationToolDescriptor* descriptor = descriptorNamed(call.name, descriptors);
    if (!descriptor)
        return std::nullopt;
    const auto schema = descriptor->parameters.objectValue();
    if (!schema)
        return std::nullopt;
    ConversationJSON::Object arguments;
    if (const auto object = call.arguments.objectValue())
        arguments = *object;
    else if (!call.arguments.isNull())
        return std::nullopt;

    const ConversationJSON::Object properties =
        schema->value(QStringLiteral("properties")).objectValue().value_or(ConversationJSON::Object());
    const QStringList required = stringElements(schema->value(QStringLiteral("required")));

    QStringList problems;
    QStringList missing;
    for (const QString& key : required) {
        if (arguments.value(key).isNull()) { // a missing key reads as null too
            QString piece = key;
            if (const auto allowed = allowedValues(properties, key))
                piece += QStringLiteral("（合法取值：") + allowed->join(QStringLiteral("、")) + QStringLiteral("）");
            missing.append(piece);
        }
    }
    if (!missing.isEmpty())
        problems.append(QStringLiteral("缺少必填参数 ") + missing.join(QStringLiteral("；")));

    // QMap walks its keys in ascending order.
    for (auto it = arguments.constBegin(); it != arguments.constEnd(); ++it) {
        const auto allowed = allowedValues(properties, it.key());
        if (!allowed || it.value().isNull())
            continue;
        const auto text = it.value().stringValue();
        if (text && allowed->contains(*text))
            continue;
        const QString shown = text ? text::graphemePrefix(*text, 40) : QStringLiteral("（非字符串）");
        problems.append(QStringLiteral("参数 ") + it.key() + QStringLiteral(" 的取值「") + shown + QStringLiteral("」不合法，合法取值：")
                        + allowed->join(QStringLiteral("、")));
    }
    if (problems.isEmpty())
        return std::nullopt;
    return ConversationToolResult::failed(call.callID,
                                          problems.join(QStringLiteral("；")) + QStringLiteral("。请改正后重新调用，本次没有执行任何操作"));
}

} // namespace vesk
