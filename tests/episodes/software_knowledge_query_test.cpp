#include "core/episodes/software_knowledge_query.h"

#include "core/base/text_units.h"

#include <gtest/gtest.h>

namespace vesk {
namespace software_knowledge_query_test {

using text::u;
namespace Query = SoftwareKnowledgeQuery;

const QDateTime t0 = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

SoftwareCapabilityObservation seen(const QString& id, const QString& step, const QDateTime& at)
{
    SoftwareCapabilityObservation o;
    o.id = id;
    o.sessionID = QStringLiteral("s");
    o.appName = QStringLiteral("App");
    o.currentStep = step;
    o.observedAt = at;
    return o;
}

SoftwareCapabilityObservation onlyText(const QString& text)
{
    SoftwareCapabilityObservation o;
    o.currentStep = text;
    return o;
}

TEST(SoftwareKnowledgeQuery, Scores)
{
    struct Case {
        const char* name;
        QString query;
        QString text;
        qint64 score;
    };
    const QList<Case> cases{
        // Pairs ex xc ce el (8), triples exc xce cel (9), the term excel (5).
        {"pairs, triples and the term", "Excel", "open excel now", 22},
        {"a repeated term counts twice, keys once", "Excel Excel", "open excel now", 27},
        {"one shared pair is a match", "Excel", "text", 2},
        {"keys across tokens are not keys", u("周报 文档"), u("周报文档"), 4},
        {"single characters give nothing", u("a b 我"), "a b 我", 0},
        {"punctuation and symbols split", "ex+cel", "excel", 2 + 2 + 2 + 3},
        {"white space of the text is removed", "Excel", "ex cel", 22},
        // Keys are UTF-16 units: two characters outside the basic plane are four units, so they make
        // two pairs, two triples and a term whose length is two characters.
        {"units for keys, characters for terms", QString::fromUtf8("𠀀𠀀"), QString::fromUtf8("𠀀𠀀"), 2 + 2 + 3 + 3 + 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Query::Matcher(c.query).score(onlyText(c.text)), c.score) << c.name;
}

TEST(SoftwareKnowledgeQuery, SearchesTheDocumentedFields)
{
    SoftwareCapabilityObservation o;
    o.appName = "Aa";
    o.windowTitle = "Bb";
    o.taskName = "Cc";
    o.currentStep = "Dd";
    o.topic = "Ee";
    o.goal = "Ff";
    o.intent = "Gg";
    o.predictedNextStep = "Hh";
    o.evidence = {"Ii", "Jj"};
    o.contacts = {"Kk", "Ll"};
    o.id = "Mm";
    o.sessionID = "Nn";
    EXPECT_EQ(Query::searchableText(o), "Aa Bb Cc Dd Ee Ff Gg Ii Jj Kk Ll");
    EXPECT_EQ(Query::normalized(u("Ab, C-d　e😀")), QString::fromUtf8("abcde😀"));
}

TEST(SoftwareKnowledgeQuery, RanksAndRenders)
{
    // A profile of 401 observations: the oldest, the only one that matches, is outside the window.
    QList<SoftwareCapabilityObservation> window;
    for (int i = 0; i < 400; ++i)
        window.append(seen(QStringLiteral("w:%1").arg(i), "nothing", t0.addSecs(-i)));
    window.append(seen("w:old", "excel", t0.addDays(-1)));
    SoftwareCapabilityProfile hidden{"hidden", "Hidden", {}, window, t0, t0};

    // Ten matching observations: the 8 latest are kept, 5 rendered, all 10 count.
    QList<SoftwareCapabilityObservation> many;
    for (int i = 0; i < 10; ++i) {
        auto o = seen(QStringLiteral("m:%1").arg(i), "excel", t0.addSecs(i));
        o.taskName = QStringLiteral("task %1").arg(i);
        many.append(o);
    }
    SoftwareCapabilityProfile numbers{"numbers", "Numbers", {}, many, t0, t0.addSecs(9)};

    auto detailed = seen("d:1", "excel", t0);
    detailed.goal = u("  ");
    detailed.taskName = u("写周报");
    detailed.topic = u("表格");
    detailed.contacts = {u("张三"), u("李四")};
    detailed.evidence = {"a", "b", "c"};
    auto stepOnly = seen("d:2", "excel sheet", t0.addSecs(-5));
    SoftwareCapabilityProfile excel{"excel", "Excel", {}, {detailed, stepOnly}, t0, t0};
    // The same total as `excel` but updated later.
    SoftwareCapabilityProfile later{"later", "Later", {}, {seen("l:1", "excel", t0), seen("l:2", "excel sheet", t0)}, t0,
                                    t0.addSecs(1)};

    const auto text = Query::context({hidden, excel, numbers, later}, "Excel", 100000);
    ASSERT_TRUE(text);
    const QStringList lines = text->split('\n');
    QStringList apps;
    for (const QString& line : lines) {
        if (line.startsWith(u("软件：")))
            apps.append(line.mid(3));
    }
    EXPECT_EQ(apps, (QStringList{"Numbers", "Later", "Excel"}));
    EXPECT_EQ(lines.at(0), u("【软件功能与信息位置（来自真实使用记录）】"));
    EXPECT_EQ(lines.at(1), QString()); // a blank line before each application
    EXPECT_EQ(lines.at(3), u("观察到的作用："));
    EXPECT_EQ(lines.at(4), "- task 9");
    EXPECT_EQ(lines.at(8), "- task 5");
    EXPECT_TRUE(text->contains(u("- 写周报\n  信息类型：表格\n  涉及人物：张三、李四\n  证据：a；b\n- excel sheet")));
    EXPECT_TRUE(text->endsWith("- excel sheet"));

    EXPECT_FALSE(Query::context({hidden}, "Excel", 100));
    EXPECT_FALSE(Query::context({excel}, "", 100));
    EXPECT_EQ(Query::context({excel}, "Excel", 0), QString());
    EXPECT_EQ(Query::context({excel}, "Excel", 3), u("【软件"));
}

} // namespace software_knowledge_query_test
} // namespace vesk
