#include "core/base/uuid.h"
#include "core/conversation/conversation_draft_task.h"
#include "core/conversation/conversation_model_message.h"
#include "core/conversation/conversation_panel_state.h"
#include "core/conversation/conversation_schedule.h"
#include "core/conversation/conversation_session.h"

#include "core/base/json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

QJsonObject object(const QString& json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

const QString id1 = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
const QString id2 = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3302");

QString messageJson(const QString& extra)
{
    return QStringLiteral(R"({"id":"%1","role":"user","text":"hi","createdAt":"2025-01-02T03:04:05Z"%2})").arg(id1, extra);
}

ConversationMessage decodeMessage(const QString& extra)
{
    return ConversationMessage::fromJson(object(messageJson(extra)), DateEncoding::iso8601);
}

WorkItemReference ref(const char* id)
{
    return WorkItemReference{WorkItemReference::Source::timeline, QString::fromLatin1(id)};
}

} // namespace

TEST(ConversationMessage, StrictExceptForTheOrigin)
{
    const ConversationMessage minimal = decodeMessage(QString());
    EXPECT_FALSE(minimal.recommendedRefs || minimal.quotedMessageID || minimal.quotedSnippet || minimal.turn
                 || minimal.attachments || minimal.stopReason || minimal.origin);
    EXPECT_EQ(minimal.createdAt, QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC));

    EXPECT_FALSE(decodeMessage(QStringLiteral(R"(,"origin":"internal")")).origin);
    EXPECT_FALSE(decodeMessage(QStringLiteral(R"(,"origin":5)")).origin);
    EXPECT_EQ(decodeMessage(QStringLiteral(R"(,"origin":"externalAgent")")).origin, ConversationMessage::Origin::externalAgent);
    EXPECT_FALSE(decodeMessage(QStringLiteral(R"(,"origin":"internal")")).toJson(DateEncoding::iso8601).contains(QStringLiteral("origin")));
    EXPECT_FALSE(decodeMessage(QStringLiteral(R"(,"turn":null,"quotedSnippet":null)")).turn);

    for (const QString& bad : {QStringLiteral(R"({"id":"%1","role":"assistant","text":"hi","createdAt":"2025-01-02T03:04:05Z"})").arg(id1),
                               messageJson(QStringLiteral(R"(,"stopReason":"timeout")")),
                               messageJson(QStringLiteral(R"(,"turn":"3")")),
                               messageJson(QStringLiteral(R"(,"turn":2.5)")),
                               messageJson(QStringLiteral(R"(,"quotedMessageID":"not-a-uuid")")),
                               QStringLiteral(R"({"id":"%1","role":"user","createdAt":"2025-01-02T03:04:05Z"})").arg(id1)})
        EXPECT_THROW(ConversationMessage::fromJson(object(bad), DateEncoding::iso8601), DecodeError) << bad.toStdString();

    ConversationMessage withEmpty = minimal;
    withEmpty.attachments = QList<ConversationAttachment>{};
    EXPECT_NE(withEmpty, minimal);
    ConversationMessage decomposed = minimal;
    decomposed.text = QStringLiteral("e\u0301");
    ConversationMessage composed = minimal;
    composed.text = QStringLiteral("é");
    EXPECT_EQ(decomposed, composed);
}

TEST(ConversationSession, RequiredKeysFlagsAndRoundTrip)
{
    const QString base = QStringLiteral(R"({"id":"%1","title":"t","createdAt":1.5,"updatedAt":2,"messages":[]%2})");
    EXPECT_THROW(ConversationSession::fromJson(object(base.arg(id1, QString())), DateEncoding::referenceSeconds), DecodeError);
    const ConversationSession empty = ConversationSession::fromJson(
        object(base.arg(id1, QStringLiteral(R"(,"draftTaskIDs":[],"pinnedAt":null)"))), DateEncoding::referenceSeconds);
    EXPECT_FALSE(empty.isPinned());
    EXPECT_EQ(empty.createdAt, dates::fromReferenceSeconds(1.5));
    EXPECT_THROW(ConversationSession::fromJson(object(base.arg(id1, QStringLiteral(R"(,"draftTaskIDs":[],"messages":[{"id":1}])"))),
                                               DateEncoding::referenceSeconds),
                 DecodeError);

    ConversationSession full = empty;
    full.draftTaskIDs = {*uuidFromString(id2)};
    full.pinnedAt = full.archivedAt = full.unreadAt = dates::fromReferenceSeconds(99.25);
    EXPECT_TRUE(full.isPinned() && full.isArchived() && full.isUnread());
    ConversationMessage m = decodeMessage(QStringLiteral(R"(,"turn":3,"recommendedRefs":[{"source":"execution","id":"r"}],"stopReason":"awaiting_review")"));
    full.messages = {m};
    const QJsonObject json = full.toJson(DateEncoding::referenceSeconds);
    EXPECT_EQ(json.value(QStringLiteral("draftTaskIDs")).toArray().at(0).toString(), id2.toUpper());
    EXPECT_EQ(ConversationSession::fromJson(json, DateEncoding::referenceSeconds), full);
    // The legacy file's form keeps whole seconds.
    EXPECT_EQ(json.value(QStringLiteral("id")).toString(), id1);
}

TEST(ConversationDraftTask, LabelsDecodingAndEquality)
{
    ConversationDraftTask draft;
    draft.agentName = QStringLiteral("QoderWork");
    EXPECT_EQ(draft.executorLabel(), QStringLiteral("我"));
    draft.executor = ConversationDraftTask::Executor::agent;
    EXPECT_EQ(draft.executorLabel(), QStringLiteral("QoderWork"));
    draft.agentName = QString();
    EXPECT_EQ(draft.executorLabel(), QString());
    draft.agentName.reset();
    EXPECT_EQ(draft.executorLabel(), QStringLiteral("Agent"));

    const QString base = QStringLiteral(R"({"id":"%1","title":"t","detail":"","executor":"%2"})");
    const ConversationDraftTask minimal = ConversationDraftTask::fromJson(object(base.arg(id1, QStringLiteral("me"))));
    EXPECT_FALSE(minimal.agentName || minimal.scheduledAt || minimal.estimatedMinutes || minimal.durationIsUserSpecified
                 || minimal.sourceReference || minimal.deliverable || minimal.acceptanceCriteria || minimal.confirmationNotes);
    EXPECT_THROW(ConversationDraftTask::fromJson(object(base.arg(id1, QStringLiteral("user")))), DecodeError);
    EXPECT_THROW(ConversationDraftTask::fromJson(object(QStringLiteral(R"({"id":"%1","title":"t","executor":"me"})").arg(id1))), DecodeError);
    EXPECT_THROW(ConversationDraftTask::fromJson(object(base.arg(id1, QStringLiteral("me")).chopped(1) + QStringLiteral(R"(,"sourceReference":{"source":"x","id":"1"}})"))),
                 DecodeError);

    ConversationDraftTask withList = minimal;
    withList.acceptanceCriteria = QStringList{};
    EXPECT_NE(withList, minimal);
    withList.scheduledAt = dates::fromReferenceSeconds(700000000.125);
    withList.estimatedMinutes = 30;
    withList.durationIsUserSpecified = false;
    withList.sourceReference = ref("abc");
    EXPECT_EQ(ConversationDraftTask::fromJson(withList.toJson()), withList);
    EXPECT_DOUBLE_EQ(withList.toJson().value(QStringLiteral("scheduledAt")).toDouble(), 700000000.125);
}

TEST(ConversationDispatchConfirmation, SetEqualityAndStrictDecoding)
{
    const QString a = QStringLiteral(R"({"acknowledgements":["deletion:x","push:y","push:y"],"previewRunIDs":{"%1":"run-1"}})").arg(id1);
    const QString b = QStringLiteral(R"({"acknowledgements":["push:y","deletion:x"],"previewRunIDs":{"%1":"run-1"}})").arg(id1.toLower());
    const auto first = ConversationDispatchConfirmation::fromJson(object(a));
    EXPECT_EQ(first, ConversationDispatchConfirmation::fromJson(object(b)));
    EXPECT_EQ(first.acknowledgements.size(), 2);
    EXPECT_EQ(ConversationDispatchConfirmation::fromJson(first.toJson()), first);
    EXPECT_THROW(ConversationDispatchConfirmation::fromJson(object(QStringLiteral(R"({"acknowledgements":[]})"))), DecodeError);
}

TEST(ConversationModelMessage, ByteCountsAndTextForModel)
{
    ConversationModelMessage m;
    m.role = QStringLiteral("assistant");
    m.content = QStringLiteral("abc");
    m.toolCalls = {{QStringLiteral("c1"), QStringLiteral("query_tasks"), QStringLiteral("{}")}};
    EXPECT_EQ(m.wireByteCount(), 18);
    EXPECT_EQ(m.textWireBytes(), 18);
    EXPECT_EQ(m.attachmentTextWireBytes(), 0);
    EXPECT_EQ(m.imageWireBytes(), 0);

    ConversationModelMessage chinese;
    chinese.content = QStringLiteral("你好");
    EXPECT_EQ(chinese.wireByteCount(), 6);
    chinese.attachments = QList<ConversationModelAttachment>{};
    EXPECT_EQ(chinese.textForModel(), QStringLiteral("你好"));

    ConversationModelAttachment img;
    img.fileName = QStringLiteral("a.jpg");
    img.byteCount = 10;
    img.imageBase64 = QStringLiteral("QUJDRA==");
    ConversationModelAttachment file;
    file.fileName = QStringLiteral("f.txt");
    file.byteCount = 3;
    file.fileID = QStringLiteral("F1");
    ConversationModelMessage user;
    user.role = QStringLiteral("user");
    user.content = QStringLiteral("看");
    user.attachments = QList<ConversationModelAttachment>{img, file};
    EXPECT_EQ(user.imageWireBytes(), 8);
    EXPECT_EQ(user.attachmentTextWireBytes(), QStringLiteral("〔附件：f.txt（3 B）〕F1").toUtf8().size());
    EXPECT_EQ(user.wireByteCount(), 3 + user.attachmentTextWireBytes());
    EXPECT_EQ(user.textForModel(), QStringLiteral("看\n\n〔附件：a.jpg（10 B）〕\n\n\n〔附件：f.txt（3 B）〕\n"));
    file.text = QStringLiteral("body");
    EXPECT_EQ(file.textContribution(), QStringLiteral("〔附件：f.txt（3 B）〕\nbody"));

    EXPECT_EQ(ConversationModelMessage::fromJson(user.toJson()), user);
    EXPECT_THROW(ConversationModelMessage::fromJson(object(R"({"role":"user","content":"x"})")), DecodeError);
    const auto nullAttachments = ConversationModelMessage::fromJson(object(R"({"role":"user","content":"x","toolCalls":[],"attachments":null})"));
    EXPECT_FALSE(nullAttachments.attachments);
    EXPECT_EQ(nullAttachments.textForModel(), QStringLiteral("x"));
}

TEST(ConversationAttachments, SizesImagesAndJson)
{
    const std::pair<qint64, const char*> sizes[] = {{-5, "0 B"},     {0, "0 B"},        {1023, "1023 B"},     {1024, "1 KB"},
                                                    {1536, "1 KB"},  {1048575, "1023 KB"}, {1048576, "1 MB"}, {1048577, "1.0 MB"},
                                                    {1572864, "1.5 MB"}, {31457280, "30 MB"}, {2147483648, "2048 MB"}};
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(AttachmentBytes::format(bytes), QString::fromLatin1(text)) << bytes;

    ConversationAttachment image;
    image.id = QUuid::createUuid();
    image.fileName = QStringLiteral("p.jpg");
    image.byteCount = 3;
    image.text = QStringLiteral("ignored");
    image.imageData = QByteArray("\xff\xd8\xff", 3);
    image.mimeType = QStringLiteral("image/jpeg");
    image.imageWidth = 1;
    image.imageHeight = 2;
    const QJsonObject json = image.toJson();
    EXPECT_EQ(json.value(QStringLiteral("imageData")).toString(), QStringLiteral("/9j/"));
    EXPECT_EQ(ConversationAttachment::fromJson(json), image);
    EXPECT_TRUE(image.toModel().text.isEmpty());
    EXPECT_EQ(image.toModel().imageBase64, QStringLiteral("/9j/"));
    EXPECT_EQ(image.modelBlockText(), QStringLiteral("〔图片：p.jpg（3 B）〕"));

    ConversationAttachment text;
    text.id = QUuid::createUuid();
    text.fileName = QStringLiteral("a.txt");
    EXPECT_EQ(text.modelBlockText(), QStringLiteral("〔附件：a.txt（0 B）〕\n"));
    const auto minimal = ConversationAttachment::fromJson(object(QStringLiteral(R"({"id":"%1","fileName":"a","byteCount":1,"text":""})").arg(id1)));
    EXPECT_FALSE(minimal.isImage() || minimal.mimeType || minimal.imageWidth);
    EXPECT_THROW(ConversationAttachment::fromJson(object(QStringLiteral(R"({"id":"%1","fileName":"a","byteCount":1})").arg(id1))), DecodeError);

    ConversationModelAttachment emptyImage;
    emptyImage.fileName = QStringLiteral("e");
    emptyImage.imageBase64 = QString();
    EXPECT_FALSE(emptyImage.isImage());
    EXPECT_EQ(emptyImage.textContribution(), emptyImage.wireText());
}

TEST(ConversationPanelState, RecommendationsSelectionsAndSettling)
{
    ConversationPanelState panel;
    const QJsonObject fresh = panel.toJson();
    EXPECT_FALSE(fresh.contains(QStringLiteral("ordinalRefs")) || fresh.contains(QStringLiteral("lastQuery")));

    const WorkItemReference a = ref("a"), b = ref("b"), c = ref("c");
    const WorkItemReference draft{WorkItemReference::Source::sessionDraft, id1};
    panel.replaceRecommendations({a, b, a, draft}, {draft});
    EXPECT_EQ(panel.refs, (QList<WorkItemReference>{a, b, draft}));
    EXPECT_EQ(panel.ordinalRefs, panel.refs);
    EXPECT_EQ(panel.selectedRefs(), panel.refs);

    panel.selectedKeys.remove(ConversationPanelState::key(b)); // the user unticks b
    panel.agentNames.insert(ConversationPanelState::key(a), QStringLiteral("Qoder"));
    panel.agentNames.insert(ConversationPanelState::key(b), QStringLiteral("CodePilot"));
    panel.replaceRecommendations({a, b, c}, {});
    EXPECT_EQ(panel.selectedRefs(), (QList<WorkItemReference>{a, c}));
    EXPECT_EQ(panel.agentNames.size(), 2);

    panel.replaceRecommendations({a}, {}); // b and c leave
    panel.replaceRecommendations({a, b}, {}); // b comes back selected, without its agent
    EXPECT_EQ(panel.selectedRefs(), (QList<WorkItemReference>{a, b}));
    EXPECT_FALSE(panel.agentNames.contains(ConversationPanelState::key(b)));

    panel.settle({b, c}, {});
    EXPECT_EQ(panel.refs, QList<WorkItemReference>{a});
    EXPECT_TRUE(panel.lastHandledRefs.isEmpty());
    EXPECT_EQ(panel.ordinalRefs, (QList<WorkItemReference>{a, b}));
    panel.settle({}, {b});
    EXPECT_EQ(panel.lastHandledRefs, QList<WorkItemReference>{b});

    panel.selectedKeys.insert(QStringLiteral("timeline:ghost"));
    EXPECT_EQ(panel.selectedRefs(), QList<WorkItemReference>{a});
    panel.prune({});
    EXPECT_TRUE(panel.refs.isEmpty());
    EXPECT_TRUE(panel.selectedKeys.isEmpty());
    EXPECT_EQ(panel.agentNames.size(), 1);

    panel.replaceRecommendations({}, {});
    EXPECT_TRUE(panel.ordinalRefs && panel.ordinalRefs->isEmpty());
    EXPECT_TRUE(panel.agentNames.isEmpty());
}

TEST(ConversationPanelState, JsonRequiresItsFourKeys)
{
    ConversationPanelState panel;
    panel.replaceRecommendations({ref("b"), ref("a")}, {});
    panel.lastQuery = WorkContextQueryIntent::scheduleSelection;
    const QJsonObject json = panel.toJson();
    EXPECT_EQ(json.value(QStringLiteral("selectedKeys")).toArray(), (QJsonArray{"timeline:a", "timeline:b"}));
    const ConversationPanelState back = ConversationPanelState::fromJson(json);
    EXPECT_EQ(back.toJson(), json);
    for (const char* key : {"refs", "selectedKeys", "lastHandledRefs", "agentNames"}) {
        QJsonObject missing = json;
        missing.remove(QString::fromLatin1(key));
        EXPECT_THROW(ConversationPanelState::fromJson(missing), DecodeError) << key;
    }
    QJsonObject badIntent = json;
    badIntent.insert(QStringLiteral("lastQuery"), QStringLiteral("whatever"));
    EXPECT_THROW(ConversationPanelState::fromJson(badIntent), DecodeError);
}

TEST(ConversationScheduleRequest, StrictJsonWithNumericDates)
{
    const ConversationScheduleRequest request{{ref("a")}, dates::fromReferenceSeconds(1000.5), std::nullopt, true};
    EXPECT_EQ(ConversationScheduleRequest::fromJson(request.toJson()), request);
    EXPECT_FALSE(request.toJson().contains(QStringLiteral("explicitTime")));
    EXPECT_THROW(ConversationScheduleRequest::fromJson(object(R"({"refs":[],"targetDate":1})")), DecodeError);
    EXPECT_THROW(ConversationScheduleRequest::fromJson(object(R"({"refs":[],"targetDate":"2025-01-01T00:00:00Z","hasExplicitDate":false})")),
                 DecodeError);
    ConversationScheduleRequest other = request;
    other.hasExplicitDate = false;
    EXPECT_NE(other, request);
    EXPECT_NE(ConversationScheduleResult::Outcome::failed(QStringLiteral("x")), ConversationScheduleResult::Outcome::failed(QStringLiteral("y")));
    EXPECT_EQ(ConversationScheduleResult::Outcome::sourceGone(), ConversationScheduleResult::Outcome::sourceGone());
}

TEST(ConversationRecords, HashingAgreesWithCanonicalEquality)
{
    // The agent database finds changed records by equality and hash: a text that only changed its
    // Unicode normalisation must count as unchanged in both.
    ConversationMessage composed = decodeMessage(QStringLiteral(R"(,"quotedSnippet":"caf\u00e9","turn":2)"));
    composed.text = QStringLiteral("Cr\u00e8me");
    ConversationMessage decomposed = composed;
    decomposed.text = QStringLiteral("Cre\u0300me");
    decomposed.quotedSnippet = QStringLiteral("cafe\u0301");
    ASSERT_EQ(composed, decomposed);
    EXPECT_EQ(qHash(composed), qHash(decomposed));
    EXPECT_EQ(QSet<ConversationMessage>({composed, decomposed}).size(), 1);

    ConversationSession a;
    a.id = *uuidFromString(id1);
    a.title = QStringLiteral("\u00c5sa");
    a.messages = {composed};
    ConversationSession b = a;
    b.title = QStringLiteral("A\u030asa");
    b.messages = {decomposed};
    ASSERT_EQ(a, b);
    EXPECT_EQ(qHash(a, 7), qHash(b, 7));

    ConversationDraftTask draft;
    draft.id = a.id;
    draft.title = QStringLiteral("\u00e9t\u00e9");
    draft.acceptanceCriteria = QStringList{QStringLiteral("\u00fc")};
    ConversationDraftTask other = draft;
    other.title = QStringLiteral("e\u0301te\u0301");
    other.acceptanceCriteria = QStringList{QStringLiteral("u\u0308")};
    ASSERT_EQ(draft, other);
    EXPECT_EQ(qHash(draft), qHash(other));

    // Absent and empty stay apart in both.
    ConversationMessage withEmpty = composed;
    withEmpty.attachments = QList<ConversationAttachment>{};
    EXPECT_NE(withEmpty, composed);
    EXPECT_NE(qHash(withEmpty), qHash(composed));
}

namespace {

// The shape of the execution model's package input, as the draft fills it.
struct PackageInput {
    QString taskID;
    std::optional<QString> runID;
    QString title;
    std::optional<QString> detail;
    std::optional<QString> deliverable;
    std::optional<QString> sourceContext = QStringLiteral("stale");
    std::optional<QString> knowledgeContext = QStringLiteral("stale");
    std::optional<QString> priorContext = QStringLiteral("stale");
    QStringList pendingSteps{QStringLiteral("stale")};
    std::optional<qint64> estimatedMinutes = 99;
    QStringList acceptanceCriteria;
    QStringList confirmationNotes;
};

} // namespace

TEST(ConversationDraftTask, ExecutionPackageInput)
{
    ConversationDraftTask draft;
    draft.id = *uuidFromString(id2);
    draft.title = QStringLiteral("写周报");
    draft.executor = ConversationDraftTask::Executor::agent;
    draft.agentName = QStringLiteral("QoderWork");
    draft.estimatedMinutes = 30;

    PackageInput input = draft.executionPackageInput<PackageInput>(QStringLiteral("run-1"));
    EXPECT_EQ(input.taskID, id2.toUpper());
    EXPECT_EQ(input.runID, QStringLiteral("run-1"));
    EXPECT_EQ(input.title, draft.title);
    EXPECT_EQ(input.detail, QString()); // present even when empty
    EXPECT_FALSE(input.deliverable || input.sourceContext || input.knowledgeContext || input.priorContext);
    EXPECT_TRUE(input.pendingSteps.isEmpty());
    EXPECT_FALSE(input.estimatedMinutes) << "an estimate the user did not state is not passed";
    EXPECT_TRUE(input.acceptanceCriteria.isEmpty() && input.confirmationNotes.isEmpty());

    draft.durationIsUserSpecified = false;
    EXPECT_FALSE(draft.executionPackageInput<PackageInput>(QStringLiteral("r")).estimatedMinutes);
    draft.durationIsUserSpecified = true;
    EXPECT_EQ(draft.executionPackageInput<PackageInput>(QStringLiteral("r")).estimatedMinutes, 30);
    draft.estimatedMinutes.reset();
    EXPECT_FALSE(draft.executionPackageInput<PackageInput>(QStringLiteral("r")).estimatedMinutes);

    draft.sourceReference = WorkItemReference{WorkItemReference::Source::timeline, QStringLiteral("abc")};
    draft.deliverable = QStringLiteral("文档");
    draft.acceptanceCriteria = QStringList{QStringLiteral("a")};
    draft.confirmationNotes = QStringList{QStringLiteral("n")};
    const PackageInput first = draft.executionPackageInput<PackageInput>(QStringLiteral("run-a"));
    const PackageInput second = draft.executionPackageInput<PackageInput>(QStringLiteral("run-b"));
    EXPECT_EQ(first.taskID, QStringLiteral("abc"));
    EXPECT_EQ(first.deliverable, QStringLiteral("文档"));
    EXPECT_EQ(first.acceptanceCriteria, QStringList{QStringLiteral("a")});
    EXPECT_EQ(first.confirmationNotes, QStringList{QStringLiteral("n")});
    EXPECT_EQ(first.runID, QStringLiteral("run-a"));
    EXPECT_EQ(second.runID, QStringLiteral("run-b"));
    EXPECT_EQ(first.taskID, second.taskID);
}

TEST(ConversationScheduleResult, ToolItemsAndReadingThemBack)
{
    using Outcome = ConversationScheduleResult::Outcome;
    EXPECT_EQ(Outcome::sourceGone(), Outcome::sourceGone());
    EXPECT_NE(Outcome::failed("a"), Outcome::failed("b"));
    EXPECT_NE(Outcome::added("x"), Outcome::alreadyScheduled("x"));

    const QList<ConversationScheduleResult> results{{ref("a"), Outcome::added("p1")},
                                                    {ref("b"), Outcome::alreadyUnscheduled("p2")},
                                                    {ref("c"), Outcome::failed("不在范围内")},
                                                    {ref("d"), Outcome::sourceGone()}};
    const ConversationToolResult tool = ConversationScheduleResult::toolResult("call", results);
    EXPECT_EQ(tool.status, ConversationToolStatus::partial);
    ASSERT_EQ(tool.items.size(), 4);
    EXPECT_EQ(tool.items.at(0).code, QStringLiteral("added"));
    EXPECT_EQ(tool.items.at(0).entityID, QStringLiteral("p1"));
    EXPECT_EQ(tool.items.at(1).code, QStringLiteral("already_unscheduled"));
    EXPECT_EQ(tool.items.at(2).reason, QStringLiteral("不在范围内"));
    EXPECT_EQ(tool.items.at(3).code, QStringLiteral("source_gone"));
    EXPECT_EQ(tool.items.at(3).reason, QStringLiteral("来源已不在待处理列表，未执行本次操作"));
    EXPECT_EQ(tool.entityRefs, (QList<WorkItemReference>{ref("p1"), ref("p2")}));

    const auto back = ConversationScheduleResult::fromToolResult(tool);
    ASSERT_EQ(back.size(), 4);
    for (qsizetype i = 0; i < 4; ++i) {
        EXPECT_EQ(back.at(i).ref, results.at(i).ref);
        EXPECT_EQ(back.at(i).outcome, results.at(i).outcome) << i;
    }

    ConversationToolResult odd;
    odd.failureReason = QStringLiteral("整体失败");
    ConversationToolItemResult added;
    added.ref = ref("own");
    added.code = QStringLiteral("added");
    ConversationToolItemResult strange = added;
    strange.code = QStringLiteral("mystery");
    ConversationToolItemResult noRef = added;
    noRef.ref.reset();
    odd.items = {added, strange, noRef};
    auto read = ConversationScheduleResult::fromToolResult(odd);
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read.at(0).outcome, Outcome::added("own")) << "no entity id: the reference's own id";
    EXPECT_EQ(read.at(1).outcome, Outcome::failed("整体失败"));
    odd.failureReason.reset();
    EXPECT_EQ(ConversationScheduleResult::fromToolResult(odd).at(1).outcome, Outcome::failed("没有收到操作结果"));
}
