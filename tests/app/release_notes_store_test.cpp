#include "app/release_notes_store.h"
#include "core/base/log.h"
#include "support/scripted_http_server.h"

#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace vesk {
namespace {


QByteArray feedWith(qint64 build, const QString& notes)
{
    return QStringLiteral("<rss><channel><item><sparkle:version>%1</sparkle:version>"
                          "<sparkle:shortVersionString>1.%1</sparkle:shortVersionString>"
                          "<description><![CDATA[%2]]></description></item></channel></rss>")
        .arg(build)
        .arg(notes)
        .toUtf8();
}

class ReleaseNotesStoreTest : public ::testing::Test {
protected:
    ReleaseNotesStoreTest() { server.listen(); }

    std::unique_ptr<ReleaseNotesStore> make(std::optional<qint64> build)
    {
        return std::make_unique<ReleaseNotesStore>(ReleaseNotesStore::Dependencies{
            &preferences, &network, server.url(QStringLiteral("/appcast.xml")), build, false});
    }
    // One launch: evaluates and returns the announced notes.
    QList<ReleaseNote> launch(std::optional<qint64> build)
    {
        auto store = make(build);
        QList<ReleaseNote> announced;
        QCoro::waitFor(store->evaluateOnce([&](const ReleaseNote& note, bool notify) {
            EXPECT_TRUE(notify);
            announced.append(note);
        }));
        EXPECT_EQ(store->isCardVisible(), !announced.isEmpty());
        return announced;
    }

    ScriptedHttpServer server;
    QNetworkAccessManager network;
    Preferences preferences;
};

TEST_F(ReleaseNotesStoreTest, AnnouncesEachUpdateOnceAndSeedsAFreshInstallation)
{
    const QString shown = QStringLiteral("<p style=\"font-weight:600\">更快的录制</p>");
    server.setRoute("GET", QStringLiteral("/appcast.xml"), ScriptedReply::text(200, feedWith(5, shown)));
    LogCapture log;
    EXPECT_TRUE(launch(5).isEmpty());
    EXPECT_EQ(preferences.integerValue(ReleaseNotesStore::lastAnnouncedBuildKey), 5);
    EXPECT_TRUE(log.contains(QStringLiteral("[Vesk][ReleaseNotes] 跳过（firstRunSeed）")));
    EXPECT_TRUE(launch(5).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[Vesk][ReleaseNotes] 跳过（alreadyAnnounced），不推进已播记录")));

    server.setRoute("GET", QStringLiteral("/appcast.xml"), ScriptedReply::text(200, feedWith(6, shown)));
    const auto announced = launch(6);
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced[0].headline, QStringLiteral("更快的录制"));
    EXPECT_TRUE(launch(6).isEmpty());

    // Switched off: recorded without being shown, so switching on later does not announce it.
    server.setRoute("GET", QStringLiteral("/appcast.xml"), ScriptedReply::text(200, feedWith(7, shown)));
    preferences.setBool(ReleaseNotesStore::enabledKey, false);
    EXPECT_TRUE(launch(7).isEmpty());
    preferences.setBool(ReleaseNotesStore::enabledKey, true);
    EXPECT_TRUE(launch(7).isEmpty());
}

TEST_F(ReleaseNotesStoreTest, AnUnreachableFeedRecordsNothingAndIsTriedAgain)
{
    preferences.setInteger(ReleaseNotesStore::lastAnnouncedBuildKey, 4);
    server.setRoute("GET", QStringLiteral("/appcast.xml"), ScriptedReply::text(503, "down"));
    LogCapture log;
    EXPECT_TRUE(launch(5).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[Vesk][ReleaseNotes] feed 取不到，静默跳过")));
    EXPECT_EQ(preferences.integerValue(ReleaseNotesStore::lastAnnouncedBuildKey), 4);

    server.setRoute("GET", QStringLiteral("/appcast.xml"),
                    ScriptedReply::text(200, feedWith(5, QStringLiteral("<ul><li>托盘</li></ul>"))));
    EXPECT_EQ(launch(5).size(), 1);
}

TEST_F(ReleaseNotesStoreTest, EvaluatesOncePerProcessAndLoadsOnDemand)
{
    server.setRoute("GET", QStringLiteral("/appcast.xml"),
                    ScriptedReply::text(200, feedWith(5, QStringLiteral("<ul><li>托盘</li></ul>"))));
    auto store = make(5);
    QCoro::waitFor(store->evaluateOnce({}));
    QCoro::waitFor(store->evaluateOnce({}));
    EXPECT_EQ(server.requests().size(), 1);

    auto later = make(5);
    store->presentFullNotes();
    const auto note = QCoro::waitFor(later->loadNoteForManualView());
    ASSERT_TRUE(note);
    EXPECT_EQ(note->bullets, QStringList{QStringLiteral("托盘")});
    later->presentFullNotes();
    EXPECT_TRUE(later->showFullNotes());
    EXPECT_FALSE(QCoro::waitFor(make(std::nullopt)->loadNoteForManualView()));
}

} // namespace
} // namespace vesk
