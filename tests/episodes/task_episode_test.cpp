#include "core/episodes/task_decomposition_evidence_formatter.h"
#include "core/episodes/task_episode.h"
#include "core/episodes/task_episode_sanitizer.h"

#include "core/base/json.h"
#include "core/base/text_units.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace vesk {
namespace task_episode_test {

using text::u;
using taskmemory::Sanitizer;

const QDateTime t0 = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);

TaskEpisodeTask task(const QString& title)
{
    TaskEpisodeTask t;
    t.title = title;
    return t;
}

TaskEpisodeProvenance source(const QString& kind, const QString& reference, const std::optional<QDateTime>& at,
                             const std::optional<TaskEpisodeOutcome>& outcome = std::nullopt)
{
    return {kind, reference, TaskEpisodeAuthority::userConfirmed, at, outcome, std::nullopt};
}

TEST(TaskEpisode, TolerantDecoding)
{
    const TaskEpisode minimal = TaskEpisode::fromJson(test::jsonObject(R"({"id": "t", "initialProposal": {"title": "x"}})"));
    EXPECT_EQ(minimal.schemaVersion, 2);
    EXPECT_EQ(minimal.createdAt, QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(minimal.updatedAt, minimal.createdAt);
    EXPECT_TRUE(minimal.sourceReferences.isEmpty());
    EXPECT_EQ(minimal.context, TaskEpisodeContext());
    EXPECT_FALSE(minimal.confirmedTask);
    EXPECT_TRUE(minimal.changes.isEmpty() && minimal.provenance.isEmpty());
    EXPECT_FALSE(minimal.outcome);

    for (int version : {1, 0, -4}) {
        QJsonObject o = minimal.toJson();
        o["schemaVersion"] = version;
        EXPECT_EQ(TaskEpisode::fromJson(o).schemaVersion, 2) << version;
    }
    QJsonObject future = minimal.toJson();
    future["schemaVersion"] = 3;
    try {
        TaskEpisode::fromJson(future);
        ADD_FAILURE() << "a future schema was read";
    } catch (const DecodeError& error) {
        EXPECT_STREQ(error.what(), "Unsupported future task episode schema 3");
    }

    // Changes: computed when the key is missing, kept as stored otherwise (also empty).
    QJsonObject confirmed = minimal.toJson();
    confirmed["confirmedTask"] = task("y").toJson();
    confirmed.remove("changes");
    EXPECT_EQ(TaskEpisode::fromJson(confirmed).changes.size(), 1);
    confirmed["changes"] = QJsonArray();
    EXPECT_TRUE(TaskEpisode::fromJson(confirmed).changes.isEmpty());

    const std::pair<const char*, std::function<void(QJsonObject&)>> broken[] = {
        {"context without people", [](QJsonObject& o) {
             QJsonObject c = TaskEpisodeContext().toJson();
             c.remove("people");
             o["context"] = c;
         }},
        {"unknown outcome", [](QJsonObject& o) { o["outcome"] = "done"; }},
        {"no id", [](QJsonObject& o) { o.remove("id"); }},
        {"proposal without title", [](QJsonObject& o) { o["initialProposal"] = QJsonObject(); }},
        {"provenance without authority", [](QJsonObject& o) {
             QJsonObject p = source("k", "r", std::nullopt).toJson();
             p.remove("authority");
             o["provenance"] = QJsonArray{p};
         }},
    };
    for (const auto& [name, damage] : broken) {
        QJsonObject o = minimal.toJson();
        damage(o);
        EXPECT_THROW(TaskEpisode::fromJson(o), DecodeError) << name;
    }

    // Written back: every field, whole seconds, absent optionals left out.
    TaskEpisode e = TaskEpisode::make("t", t0.addMSecs(600), {"r"}, {}, task("x"), task("y"), {source("k", "r", t0)},
                                      TaskEpisodeOutcome::completed);
    const QJsonObject json = e.toJson();
    EXPECT_EQ(json["createdAt"].toString(), "2026-03-01T09:00:00Z");
    EXPECT_FALSE(json["initialProposal"].toObject().contains("detail"));
    TaskEpisode back = TaskEpisode::fromJson(json);
    EXPECT_EQ(back.createdAt, t0);
    back.createdAt = e.createdAt;
    back.updatedAt = e.updatedAt;
    EXPECT_EQ(back, e);
}

TEST(TaskEpisode, Diff)
{
    TaskEpisodeTask a = task("t");
    EXPECT_TRUE(TaskEpisode::diff(a, a).isEmpty());
    a.estimatedMinutes = 30;
    a.scheduledAt = t0.addMSecs(100);
    TaskEpisodeTask b = a;
    b.estimatedMinutes = 45;
    b.scheduledAt = t0.addMSecs(900); // the same second
    b.detail = QStringLiteral("more");
    b.priority = 2;
    const QList<TaskEpisodeFieldChange> expected{{"detail", std::nullopt, QStringLiteral("more")},
                                                 {"estimatedMinutes", QStringLiteral("30"), QStringLiteral("45")},
                                                 {"priority", std::nullopt, QStringLiteral("2")}};
    EXPECT_EQ(TaskEpisode::diff(a, b), expected);
    b.scheduledAt = t0.addSecs(3600);
    EXPECT_EQ(TaskEpisode::diff(a, b).at(1),
              (TaskEpisodeFieldChange{"scheduledAt", QStringLiteral("2026-03-01T09:00:00Z"), QStringLiteral("2026-03-01T10:00:00Z")}));

    // Confirming twice: the diff is against the proposal, not the first confirmation.
    TaskEpisode e = TaskEpisode::make("t", t0, {}, {}, task("p"), std::nullopt, {}, std::nullopt);
    e.confirm(task("c1"), t0.addSecs(1));
    TaskEpisodeTask c2 = task("p");
    c2.category = QStringLiteral("work");
    e.confirm(c2, t0.addSecs(2));
    EXPECT_EQ(e.confirmedTask, c2);
    EXPECT_EQ(e.changes, (QList<TaskEpisodeFieldChange>{{"category", std::nullopt, QStringLiteral("work")}}));
    EXPECT_EQ(e.updatedAt, t0.addSecs(2));
}

TEST(TaskEpisode, MergeHistory)
{
    const TaskEpisode base = TaskEpisode::make("t", t0, {"r1"}, {}, task("p"), std::nullopt,
                                               {source("timeline", "r1", t0, TaskEpisodeOutcome::accepted)},
                                               TaskEpisodeOutcome::accepted);
    // The same kind and reference with another summary replaces it in place.
    TaskEpisode e = base;
    e.provenance.append(source("run", "r2", std::nullopt));
    TaskEpisodeProvenance changed = source("timeline", "r1", t0, TaskEpisodeOutcome::accepted);
    changed.summary = QStringLiteral("new");
    e.mergeHistory(changed, task("p"), false, std::nullopt, t0);
    EXPECT_EQ(e.provenance.at(0).summary, "new");
    EXPECT_EQ(e.provenance.size(), 2);

    // A new reference adds entry and reference; the same reference under another kind adds an
    // entry only.
    e = base;
    e.mergeHistory(source("run", "r2", std::nullopt), task("p"), false, std::nullopt, t0);
    e.mergeHistory(source("decision", "r2", std::nullopt), task("p"), false, std::nullopt, t0);
    EXPECT_EQ(e.sourceReferences, (QStringList{"r1", "r2"}));
    EXPECT_EQ(e.provenance.size(), 3);

    // Not confirmed: the confirmed task stays, whatever the task says.
    e = base;
    e.mergeHistory(source("run", "r2", std::nullopt), task("other"), false, std::nullopt, t0.addDays(1));
    EXPECT_FALSE(e.confirmedTask);
    EXPECT_EQ(e.updatedAt, t0);
    // Confirmed: replaces it and moves updatedAt to `at`, even backwards.
    e.mergeHistory(source("run", "r2", std::nullopt), task("other"), true, std::nullopt, t0.addDays(-1));
    EXPECT_EQ(e.confirmedTask, task("other"));
    EXPECT_EQ(e.changes.size(), 1);
    EXPECT_EQ(e.updatedAt, t0.addDays(-1));

    struct Case {
        const char* name;
        TaskEpisodeProvenance source;
        QDateTime at;
        std::optional<TaskEpisodeOutcome> expected;
        QDateTime updatedAt;
    };
    const QList<Case> outcomes{
        {"older than a dated outcome", source("run", "r2", t0.addSecs(-60), TaskEpisodeOutcome::failed), t0.addSecs(-60),
         TaskEpisodeOutcome::accepted, t0},
        {"newer", source("run", "r2", t0.addSecs(60), TaskEpisodeOutcome::completed), t0.addSecs(60),
         TaskEpisodeOutcome::completed, t0.addSecs(60)},
        // An undated source: only the other dated outcomes count.
        {"undated source, later at", source("run", "r2", std::nullopt, TaskEpisodeOutcome::cancelled), t0.addSecs(5),
         TaskEpisodeOutcome::cancelled, t0.addSecs(5)},
        {"undated source, earlier at", source("run", "r2", std::nullopt, TaskEpisodeOutcome::cancelled), t0.addSecs(-5),
         TaskEpisodeOutcome::accepted, t0},
    };
    for (const Case& c : outcomes) {
        e = base;
        e.mergeHistory(c.source, task("p"), false, c.source.outcome, c.at);
        EXPECT_EQ(e.outcome, c.expected) << c.name;
        EXPECT_EQ(e.updatedAt, c.updatedAt) << c.name;
    }
    // No other dated outcome: set.
    e = TaskEpisode::make("t", t0, {}, {}, task("p"), std::nullopt, {}, std::nullopt);
    e.mergeHistory(source("run", "r", std::nullopt), task("p"), false, TaskEpisodeOutcome::failed, t0.addDays(-3));
    EXPECT_EQ(e.outcome, TaskEpisodeOutcome::failed);
    EXPECT_EQ(e.updatedAt, t0);
    // The same outcome changes nothing beyond the sources.
    e = base;
    e.mergeHistory(source("timeline", "r1", t0, TaskEpisodeOutcome::accepted), task("p"), false,
                   TaskEpisodeOutcome::accepted, t0.addDays(9));
    EXPECT_EQ(e, base);
}

TEST(TaskEpisodeSanitizer, TextsAndLists)
{
    EXPECT_FALSE(Sanitizer::text(QStringLiteral(" \n\t "), 10));
    EXPECT_FALSE(Sanitizer::text(std::nullopt, 10));
    EXPECT_EQ(Sanitizer::text(QString(300, 'x'), 240)->size(), 240);
    EXPECT_EQ(Sanitizer::text(QString::fromUtf8("🇨🇳").repeated(5), 2), QString::fromUtf8("🇨🇳🇨🇳"));

    struct Case {
        QString in;
        QString out;
    };
    const QString R = Sanitizer::redaction;
    const QList<Case> cases{
        {"login password: hunter2 now, then more", "login " + R + ", then more"},
        {"\"api_key\": \"abc123\" next", R + " next"},
        {u("密码是 123456, 其余"), R + u(", 其余")},
        {"the token is abcdef", "the " + R},
        {"Authorization: Bearer abc.def", R},
        {"'authorization'='Basic dXNlcjpw'", R},
        {"bearer abcDEF123._~+/-x", R},
        {"key sk-abcdefghijklmnop end", "key " + R + " end"},
        {"key sk_abcdefghijklmnop end", "key " + R + " end"},
        {"pat glpat-abcdefghijklmnop", "pat " + R},
        {"pat ghp_abcdefghijklmnop", "pat " + R},
        {"pat github_pat_abcdefghijklmnop", "pat " + R},
        {"short sk-abc", "short sk-abc"},
        {"SK-abcdefghijklmnop", "SK-abcdefghijklmnop"},
        {"jwt eyJhbGci.eyJzdWIi.sig_-x end", "jwt " + R + " end"},
        {u("普通的任务说明"), u("普通的任务说明")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sanitizer::text(c.in, 1000), c.out) << c.in.toStdString();

    QStringList entries(12, QStringLiteral("  "));
    entries << "a" << "b" << "c";
    EXPECT_TRUE(Sanitizer::strings(entries, 12, 10).isEmpty());
    EXPECT_EQ(Sanitizer::strings({" a ", "", "bbb"}, 12, 2), (QStringList{"a", "bb"}));

    TaskEpisodeTask t = task("   ");
    t.detail = QString(2500, 'd');
    t.estimatedMinutes = 5;
    const TaskEpisodeTask clean = Sanitizer::task(t);
    EXPECT_EQ(clean.title, QString());
    EXPECT_EQ(clean.detail->size(), 2000);
    EXPECT_EQ(clean.estimatedMinutes, 5);
    const TaskEpisodeProvenance p = Sanitizer::provenance({" ", "", TaskEpisodeAuthority::toolVerified, t0, std::nullopt, QString(600, 's')});
    EXPECT_EQ(p.kind, "unknown");
    EXPECT_EQ(p.reference, "unknown");
    EXPECT_EQ(p.summary->size(), 500);
}

TEST(TaskDecompositionEvidenceFormatter, Lines)
{
    using F = TaskDecompositionEvidenceFormatter;
    EXPECT_EQ(F::format({}, std::nullopt, 2000), QString());
    TaskEpisodeContext project;
    project.project = QStringLiteral(" Vesk ");
    EXPECT_EQ(F::format(project, QStringLiteral("   "), 2000), u("项目：Vesk"));

    TaskEpisodeContext c;
    c.project = QStringLiteral("P");
    for (int i = 0; i < 10; ++i)
        c.people << QStringLiteral("p%1").arg(i) << QStringLiteral(" ");
    c.documents = {"d"};
    c.applications = {" ", ""};
    c.currentState = QStringLiteral("s");
    c.goalClues = {"g1", "g2"};
    c.evidenceExcerpts = {"e"};
    EXPECT_EQ(F::format(c, QStringLiteral("src"), 2000),
              u("来源工作：src\n项目：P\n涉及人物：p0；p1；p2；p3；p4；p5；p6；p7\n相关文档：d\n当前状态：s\n目标线索：g1；g2\n已有证据：e"));
    EXPECT_EQ(F::format(c, QStringLiteral("src"), 5), u("来源工作："));
    EXPECT_EQ(F::format(c, QStringLiteral("src"), 0), QString());
    EXPECT_EQ(F::format(c, QStringLiteral("src"), -3), QString());
}

} // namespace task_episode_test
} // namespace vesk
