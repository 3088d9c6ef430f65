#include "core/tools/conversation_ignore_suggestions.h"

#include <QHash>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

SuggestionLookup lookupOf(SuggestionLookup::Case kind)
{
    SuggestionLookup lookup;
    lookup.kind = kind;
    return lookup;
}

using Outcome = ConversationIgnoreResult::Outcome;

WorkItemReference ignoreRef(WorkItemReference::Source source, const char* id)
{
    return {source, QString::fromUtf8(id)};
}

const auto kSuggestion = WorkItemReference::Source::suggestion;

// Suggestions by id; `sticky` ids accept the write but stay pending, `refusing` ids refuse it.
class FakeSuggestions : public SuggestionIgnoring {
public:
    QHash<QString, SuggestionLookup> suggestions;
    QSet<QString> sticky;
    QSet<QString> refusing;
    QStringList written;

    SuggestionLookup lookupSuggestion(const WorkItemReference& reference) override
    {
        return suggestions.value(reference.id, SuggestionLookup{});
    }
    bool ignoreSuggestion(const WorkItemReference& reference) override
    {
        written.append(reference.id);
        if (refusing.contains(reference.id))
            return false;
        if (!sticky.contains(reference.id))
            suggestions[reference.id] = lookupOf(SuggestionLookup::Case::ignored);
        return true;
    }
};

} // namespace

TEST(ConversationIgnoreSuggestions, OneOutcomePerDistinctReference)
{
    FakeSuggestions store;
    store.suggestions = {{QStringLiteral("p"), SuggestionLookup::pending(QStringLiteral("写周报"), std::nullopt)},
                         {QStringLiteral("i"), lookupOf(SuggestionLookup::Case::ignored)},
                         {QStringLiteral("a"), lookupOf(SuggestionLookup::Case::adopted)},
                         {QStringLiteral("t"), SuggestionLookup::pending(QStringLiteral("新标题"), std::nullopt)},
                         {QStringLiteral("s"), SuggestionLookup::pending(QStringLiteral("粘住"), std::nullopt)},
                         {QStringLiteral("r"), SuggestionLookup::pending(QStringLiteral("拒绝"), std::nullopt)}};
    store.sticky = {QStringLiteral("s")};
    store.refusing = {QStringLiteral("r")};

    ConversationIgnoreSuggestionsRequest request;
    request.refs = {ignoreRef(kSuggestion, "p"), ignoreRef(kSuggestion, "p"), ignoreRef(WorkItemReference::Source::timeline, "x"),
                    ignoreRef(WorkItemReference::Source::sessionDraft, "d"), ignoreRef(WorkItemReference::Source::execution, "e"),
                    ignoreRef(kSuggestion, "i"), ignoreRef(kSuggestion, "a"), ignoreRef(kSuggestion, "gone"), ignoreRef(kSuggestion, "t"),
                    ignoreRef(kSuggestion, "s"), ignoreRef(kSuggestion, "r")};
    request.expected = QList<ConversationEditExpectation>{{ignoreRef(kSuggestion, "t"), QStringLiteral("旧标题"), std::nullopt, std::nullopt}};

    const auto results = ConversationIgnoreSuggestions::perform(request, store);
    const QList<Outcome> expected{
        {Outcome::Case::ignored, QStringLiteral("p")},
        {Outcome::Case::notSuggestion, QStringLiteral("是日程里的任务，不是建议，没有忽略；它还在日程里")},
        {Outcome::Case::notSuggestion, QStringLiteral("是对话里的草案，不是建议，没有忽略")},
        {Outcome::Case::notSuggestion, QStringLiteral("是一条执行记录，不是建议，没有忽略")},
        {Outcome::Case::alreadyIgnored, QStringLiteral("i")},
        {Outcome::Case::notPending, QStringLiteral("已经采纳了，这条建议已经处理过，没有忽略")},
        {Outcome::Case::sourceGone, QString()},
        {Outcome::Case::conflict, QStringLiteral("建议现在的标题是「新标题」，和读取时不一样")},
        {Outcome::Case::failed, QStringLiteral("忽略没有生效，这条建议仍然在建议列表里")},
        {Outcome::Case::failed, QStringLiteral("没能写入忽略，这条建议没有改动")},
    };
    ASSERT_EQ(results.size(), expected.size());
    for (qsizetype i = 0; i < results.size(); ++i)
        EXPECT_EQ(results.at(i).outcome, expected.at(i)) << i;
    EXPECT_EQ(store.written, (QStringList{QStringLiteral("p"), QStringLiteral("s"), QStringLiteral("r")})); // the conflict wrote nothing

    const ConversationToolResult tool = ConversationIgnoreResult::toolResult(QStringLiteral("c"), results);
    EXPECT_EQ(tool.status, ConversationToolStatus::partial);
    EXPECT_EQ(tool.items.at(7).code, QStringLiteral("ignore_conflict"));
    EXPECT_EQ(tool.items.at(7).reason, QStringLiteral("建议发生冲突：建议现在的标题是「新标题」，和读取时不一样"));
    EXPECT_EQ(tool.items.at(7).latestFact, QStringLiteral("建议现在的标题是「新标题」，和读取时不一样"));
    EXPECT_EQ(tool.items.at(6).reason, QStringLiteral("来源已不在待处理列表，未执行本次操作"));
    EXPECT_EQ(ConversationIgnoreResult::toolResult(QStringLiteral("c"), {}),
              ConversationToolResult::failed(QStringLiteral("c"), QStringLiteral("没有指定要忽略的建议，没有改动任何内容")));
}

TEST(ConversationIgnoreSuggestions, StaleReadRulesAndExpectations)
{
    const auto r = ignoreRef(kSuggestion, "s");
    using Expectations = std::optional<QList<ConversationEditExpectation>>;
    // No title and an empty detail against a suggestion without detail: no conflict.
    EXPECT_FALSE(ConversationIgnoreSuggestions::changedFact(r, QStringLiteral("T"), std::nullopt,
                                                            Expectations{{{r, std::nullopt, QString(), std::nullopt}}}));
    EXPECT_EQ(ConversationIgnoreSuggestions::changedFact(r, QStringLiteral("T"), QStringLiteral("新"),
                                                         Expectations{{{r, QStringLiteral("T"), QStringLiteral("旧"), std::nullopt}}}),
              QStringLiteral("建议的说明在读取之后被改过"));
    EXPECT_FALSE(ConversationIgnoreSuggestions::changedFact(r, QStringLiteral("T"), std::nullopt, Expectations{}));

    WorkContextItem item;
    item.ref = r;
    item.title = QStringLiteral("T");
    item.detail = QStringLiteral("D");
    item.date = QDateTime::currentDateTimeUtc();
    const QHash<WorkItemReference, WorkContextItem> baseline{{r, item}};
    const ConversationJSON refs = ConversationJSON::fromJsonText(R"([{"source":"suggestion","id":"s"},{"source":"suggestion","id":"z"}])");
    EXPECT_EQ(ConversationIgnoreSuggestions::expectedJSON(refs, baseline).toJsonText(),
              QByteArray(R"([{"detail":"D","ref":{"id":"s","source":"suggestion"},"title":"T"}])")); // no time
    EXPECT_EQ(ConversationIgnoreSuggestions::expectedJSON(ConversationJSON("s"), baseline), ConversationJSON::array({}));
    EXPECT_EQ(ConversationIgnoreSuggestions::expectedJSON(std::nullopt, baseline), ConversationJSON::array({}));

    EXPECT_THROW(ConversationIgnoreSuggestionsRequest::fromJson(QJsonObject{{QStringLiteral("refs"), QStringLiteral("x")}}),
                 DecodeError);
    EXPECT_EQ(ConversationIgnoreSuggestionsRequest::fromJson(QJsonObject{{QStringLiteral("refs"), QJsonValue::Null}}),
              ConversationIgnoreSuggestionsRequest{});
}
