#include "core/vision/knowledge_retriever.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using Kind = KnowledgeDocument::Kind;

const QString kReferenceHeading = QStringLiteral(
    "【知识库：产品与项目事实（高优先级）】\n以下内容来自用户维护的资料。涉及产品能力、术语、流程时，以这里为准；截图推断与其冲突时，不得编造功能，应保守指出信息不足。\n");
const QString kMemoryHeading = QStringLiteral(
    "【跨次工作记忆（只用于判断工作连续性）】\n以下内容来自过去录制的分析，可能含旧推断。可用于识别用户近期在推进什么，不可用来覆盖上面的产品事实。\n");

KnowledgeDocument doc(const QString& id, const QString& title, const QString& text, Kind kind = Kind::reference,
                      int day = 1)
{
    return {id, title, text, kind, QDateTime(QDate(2024, 1, day), QTime(0, 0), Qt::UTC)};
}

TEST(KnowledgeRetrieverTest, NothingWithoutTokensBudgetOrResults)
{
    const QList<KnowledgeDocument> docs{doc("a", "发布", "产品发布计划")};
    EXPECT_FALSE(KnowledgeRetriever::context(QStringLiteral(" ，。!? "), docs, 4800, 6));
    EXPECT_FALSE(KnowledgeRetriever::context(QStringLiteral("产品发布"), docs, 0, 6));
    EXPECT_FALSE(KnowledgeRetriever::context(QStringLiteral("产品发布"), docs, 4800, 0));
    EXPECT_FALSE(KnowledgeRetriever::context(QStringLiteral("无关查询"), docs, 4800, 6));
}

TEST(KnowledgeRetrieverTest, ScoresSharedPiecesPhrasesAndKind)
{
    // 产品发布计划 inside a longer sentence: nine shared pieces (9.0), the phrase in the text (3.0),
    // and the reference bonus (1.5) give 13.5; a text of just 产品 shares one piece: 2.5. A newer work
    // memory with the same 13.5 - 1.5 = 12.0 ranks below.
    const QList<KnowledgeDocument> docs{
        doc("short", "甲", "产品", Kind::reference, 1),
        doc("memory", "乙", "我们的产品发布计划在下周", Kind::workMemory, 9),
        doc("long", "丙", "我们的产品发布计划在下周", Kind::reference, 1),
    };
    const auto text = KnowledgeRetriever::context(QStringLiteral("产品发布计划"), docs, 4800, 6);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, kReferenceHeading + QStringLiteral("- [丙] 我们的产品发布计划在下周\n- [甲] 产品\n\n") + kMemoryHeading
                         + QStringLiteral("- [乙] 我们的产品发布计划在下周"));
}

TEST(KnowledgeRetrieverTest, TitlePhraseBeatsTextPhraseAndTiesGoToNewer)
{
    const QList<KnowledgeDocument> docs{
        doc("old", "notes", "the release checklist", Kind::reference, 1),
        doc("new", "notes", "the release checklist", Kind::reference, 5),
        doc("title", "release checklist", "body", Kind::reference, 1),
    };
    const auto text = KnowledgeRetriever::context(QStringLiteral("release"), docs, 4800, 2);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, kReferenceHeading + QStringLiteral("- [release checklist] body\n- [notes] the release checklist"));
}

TEST(KnowledgeRetrieverTest, OnlyMemoriesStartWithTheMemoryHeading)
{
    const QList<KnowledgeDocument> docs{doc("m", "周报", "整理周报", Kind::workMemory)};
    const auto text = KnowledgeRetriever::context(QStringLiteral("周报"), docs, 4800, 6);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, kMemoryHeading + QStringLiteral("- [周报] 整理周报"));
}

TEST(KnowledgeRetrieverTest, BudgetsLimitSectionsAndExcerpts)
{
    // 120 characters leave 80 for references: no line is written, the heading stands alone.
    const QList<KnowledgeDocument> one{doc("a", "t", "alpha beta")};
    EXPECT_EQ(KnowledgeRetriever::context(QStringLiteral("alpha"), one, 120, 6), kReferenceHeading);

    // A long text is cut to 1200 characters when the budget allows it.
    const QString body = QStringLiteral("alpha ") + QString(2000, QChar(u'x'));
    const auto text = KnowledgeRetriever::context(QStringLiteral("alpha"), {doc("a", "t", body)}, 4800, 6);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, kReferenceHeading + QStringLiteral("- [t] ") + body.left(1200));

    // A blank document scores but writes nothing; it still takes its place among the results.
    const QList<KnowledgeDocument> docs{doc("blank", "alpha", "   "), doc("b", "t", "alpha beta")};
    EXPECT_EQ(KnowledgeRetriever::context(QStringLiteral("alpha"), docs, 4800, 1), kReferenceHeading);
}

TEST(KnowledgeRetrieverTest, PhraseLengthLimits)
{
    // A 2-character phrase gives no bonus; 41 characters is not a phrase at all. Both documents share
    // the same tokens, so only the phrase bonus could order them; input order stays.
    const QString longWord(41, QChar(u'q'));
    const QList<KnowledgeDocument> docs{doc("first", "x", "ab " + longWord), doc("second", "ab " + longWord, "y")};
    const auto text = KnowledgeRetriever::context(QStringLiteral("ab ") + longWord, docs, 4800, 1);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->contains(QStringLiteral("- [x] ")));
}

} // namespace
} // namespace vesk
