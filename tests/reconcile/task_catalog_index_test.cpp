#include "core/reconcile/task_catalog_index.h"

#include "core/reconcile/task_relation_classifier.h"
#include "reconcile/reconcile_test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace vesk {
namespace {

using test::u;

// A catalog of mixed Chinese and English titles with near-duplicates, shared source tasks,
// projects and source keys, repeated ids and ids beyond the BMP, all drawn from a fixed seed.
struct Corpus {
    QList<TaskCatalogItem> items;
    QList<TaskObservation> observations;

    explicit Corpus(int itemCount, unsigned seed)
    {
        std::mt19937 random(seed);
        const QStringList words{u("季度"), u("报告"), u("财务"), u("整理"), u("会议"), u("纪要"), u("评审"), u("发版"),
                                u("Roadmap"), u("Vesk"), u("deploy"), u("budget"), u("Q3"), u("登录页"), u("样式"),
                                u("review"), u("PR"), u("邮件"), u("回复"), u("合同")};
        const QStringList tasks{u("Vesk 发布"), u("季度复盘"), u("QA"), u("写"), QString()};
        const QStringList projects{u("P-1"), u("p1"), u("Q3"), QString()};
        const QStringList keys{u("live:S1:w3"), u("live:S1:w4"), u("live:S2:w1"), u("final:S1"), QString()};
        const auto pick = [&](const QStringList& list) { return list[static_cast<qsizetype>(random() % list.size())]; };
        const auto title = [&] {
            QString text;
            const int count = 1 + static_cast<int>(random() % 4);
            for (int i = 0; i < count; ++i)
                text += pick(words) + (random() % 3 == 0 ? u(" ") : QString());
            return text;
        };
        const auto optional = [](const QString& text) { return text.isEmpty() ? std::nullopt : std::optional<QString>(text); };
        for (int i = 0; i < itemCount; ++i) {
            TaskCatalogItem item;
            // Some ids repeat, some carry a character beyond U+FFFF, which orders after U+E000...U+FFFF.
            item.id = (i % 17 == 0) ? u("t") + QString::number(i / 2) : u("t") + QString::number(i);
            if (i % 29 == 0)
                item.id = u("a") + QString::fromUcs4(U"\U0001F600") + QString::number(i);
            if (i % 31 == 0)
                item.id = u("a") + QChar(0xFF10) + QString::number(i);
            item.title = title();
            item.sourceTaskName = optional(pick(tasks));
            item.projectID = optional(pick(projects));
            item.sourceKey = optional(pick(keys));
            if (i % 5 == 0)
                item.provenance = TaskCatalogProvenance::handledTimeline;
            items.append(item);
        }
        for (int i = 0; i < 16; ++i) {
            TaskObservation o;
            o.id = (i % 7 == 0) ? items[i * 3 % itemCount].id : u("o") + QString::number(i);
            o.title = i % 9 == 0 ? u("完全无关的事情") : title();
            o.sourceTaskName = optional(pick(tasks));
            o.projectID = optional(pick(projects));
            observations.append(o);
        }
    }
};

QStringList ids(const QList<TaskCatalogItem>& items)
{
    QStringList out;
    for (const auto& item : items)
        out.append(item.id);
    return out;
}

TEST(TaskCatalogIndexTest, RanksExactlyAsTheClassifier)
{
    const Corpus corpus(250, 7);
    TaskCatalogSnapshot catalog;
    catalog.items = corpus.items;
    TaskRankingFeatureCache cache;
    const std::optional<QString> sourceKeys[] = {std::nullopt, u("live:S1:w3"), u("final:S1")};
    for (const auto& sourceKey : sourceKeys) {
        const TaskCatalogIndex index(corpus.items, corpus.observations, sourceKey, cache);
        for (qsizetype o = 0; o < corpus.observations.size(); ++o) {
            // A shorter ranking is a prefix of a longer one.
            const auto full = TaskRelationClassifier::rankedCandidates(corpus.observations[o], catalog, sourceKey, 40);
            for (const qint64 limit : {0, 1, 8, 40}) {
                SCOPED_TRACE(corpus.observations[o].title.toStdString() + " / " + sourceKey.value_or(u("-")).toStdString()
                             + " / " + std::to_string(limit));
                const auto expected = full.mid(0, limit);
                const auto actual = index.rankedCandidates(o, limit);
                ASSERT_EQ(ids(actual), ids(expected));
                ASSERT_EQ(actual, expected); // the same items, not only the same ids
            }
        }
    }
}

TEST(TaskCatalogIndexTest, FeaturesOutliveOneCatalogButNotManyChanges)
{
    TaskRankingFeatureCache cache;
    const Corpus first(200, 1);
    const auto a = cache.features(first.items, {}, std::nullopt);
    const auto again = cache.features(first.items, {}, std::nullopt);
    // An unchanged item is not taken apart again (items that share an id replace each other).
    ASSERT_EQ(a.items.size(), again.items.size());
    const QStringList allIDs = ids(first.items);
    for (std::size_t i = 0; i < a.items.size(); ++i) {
        if (allIDs.count(allIDs[qsizetype(i)]) == 1) {
            EXPECT_EQ(a.items[i].get(), again.items[i].get());
        }
    }
    const qsizetype kept = cache.entryCount();

    // Catalogs of other texts: entries no longer used are dropped once they outnumber the used ones.
    for (unsigned seed = 2; seed < 14; ++seed)
        cache.features(Corpus(200, seed).items, {}, std::nullopt);
    EXPECT_LE(cache.entryCount(), 2 * 200 + 1024 + 200);
    EXPECT_GT(kept, 0);

    // Ranking after those changes still agrees with the classifier.
    const Corpus last(150, 99);
    TaskCatalogSnapshot catalog;
    catalog.items = last.items;
    const TaskCatalogIndex index(last.items, last.observations, u("live:S1:w4"), cache);
    for (qsizetype o = 0; o < last.observations.size(); ++o)
        ASSERT_EQ(ids(index.rankedCandidates(o, 8)),
                  ids(TaskRelationClassifier::rankedCandidates(last.observations[o], catalog, u("live:S1:w4"), 8)));
}

} // namespace
} // namespace vesk
