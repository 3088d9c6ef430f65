#include "core/base/preferences.h"
#include "core/base/log.h"
#include "support/test_helpers.h"

#include <QFile>
#include <QSize>

#include <gtest/gtest.h>

#include <thread>

using namespace vesk;

TEST(Preferences, ValueOfAnotherTypeReadsAsMissing)
{
    Preferences prefs;
    prefs.setString("vesk_language", "en");
    prefs.setBool("vesk_auto_start", false);
    prefs.setInteger("count", 7);

    EXPECT_EQ(prefs.stringValue("vesk_language"), "en");
    EXPECT_FALSE(prefs.boolValue("vesk_language").has_value());
    EXPECT_FALSE(prefs.stringValue("vesk_auto_start").has_value());
    EXPECT_EQ(prefs.boolValue("vesk_auto_start"), false);
    EXPECT_FALSE(prefs.boolValue("count").has_value());
    EXPECT_EQ(prefs.integerValue("count"), 7);
    EXPECT_DOUBLE_EQ(prefs.doubleValue("count").value(), 7.0);
    EXPECT_FALSE(prefs.dataValue("count").has_value());
    EXPECT_FALSE(prefs.integerValue("absent").has_value());
    EXPECT_FALSE(prefs.setValue("bad", QVariant::fromValue(QSize(1, 2))));
    EXPECT_FALSE(prefs.contains("bad"));
}

TEST(Preferences, IntegerOutsideTheRangeReadsAsMissing)
{
    test::TempDir tmp;
    const QString path = tmp.filePath("suite.json");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"huge": 1e308, "tiny": -1e308, "past": 9223372036854775807, "edge": -9223372036854775808,
                       "fraction": -2.7, "big": 9.2e18})");
    }
    Preferences prefs(path);
    prefs.setDouble("infinite", std::numeric_limits<double>::infinity());
    prefs.setDouble("nan", std::numeric_limits<double>::quiet_NaN());
    prefs.setValue("unsigned", QVariant::fromValue(std::numeric_limits<quint64>::max()));
    for (const char* key : {"huge", "tiny", "past", "infinite", "nan", "unsigned"}) {
        EXPECT_FALSE(prefs.integerValue(key).has_value()) << key;
        EXPECT_TRUE(prefs.doubleValue(key).has_value()) << key;  // still a number
    }
    EXPECT_EQ(prefs.integerValue("edge"), std::numeric_limits<qint64>::min());
    EXPECT_EQ(prefs.integerValue("fraction"), -2);
    EXPECT_EQ(prefs.integerValue("big"), qint64(9'200'000'000'000'000'000));
}

TEST(Preferences, PersistsEveryKindAcrossReopen)
{
    test::TempDir tmp;
    const QByteArray bytes("\x00\x01\xfe", 3);
    {
        auto prefs = Preferences::openSuite("com.quimbo.app", tmp.path());
        ASSERT_TRUE(prefs);
        prefs->setBool("b", true);
        prefs->setDouble("d", 2.5);
        prefs->setString("s", "专注");
        prefs->setData("data", bytes);
        prefs->setList("list", {1, "two", QVariantMap{{"k", true}}});
        prefs->setMap("map", {{"inner", QVariantList{QByteArray("x")}}, {"$data", "plain text"}});
        prefs->setString("removed", "x");
        prefs->remove("removed");
    }
    ASSERT_TRUE(QFile::exists(tmp.filePath("com.quimbo.app.json")));

    Preferences reopened(tmp.filePath("com.quimbo.app.json"));
    EXPECT_EQ(reopened.boolValue("b"), true);
    EXPECT_EQ(reopened.doubleValue("d"), 2.5);
    EXPECT_EQ(reopened.stringValue("s"), QStringLiteral("专注"));
    EXPECT_EQ(reopened.dataValue("data"), bytes);
    const QVariantList list = reopened.listValue("list").value();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[1].toString(), "two");
    EXPECT_EQ(list[2].toMap().value("k").toBool(), true);
    const QVariantMap map = reopened.mapValue("map").value();
    EXPECT_EQ(map.value("inner").toList().value(0).toByteArray(), QByteArray("x"));
    EXPECT_EQ(map.value("$data").toString(), "plain text") << "a map key that looks like a marker stays a map entry";
    EXPECT_FALSE(reopened.contains("removed"));
}

TEST(Preferences, CorruptSuiteIsKeptAsideAndStartsEmpty)
{
    test::TempDir tmp;
    const QString path = tmp.filePath("com.tandrel.vesk.json");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\"vesk_language\": ");
    }
    LogCapture log;
    Preferences prefs(path);
    EXPECT_TRUE(prefs.keys().isEmpty());
    EXPECT_TRUE(log.contains("[Preferences]"));
    prefs.setString("vesk_language", "zh");

    const QStringList aside = tmp.dir().entryList({"com.tandrel.vesk.json.corrupt-*"});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(tmp.filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("{\"vesk_language\": "));
}

TEST(Preferences, RefusesSuiteNamesThatLeaveTheFolder)
{
    test::TempDir tmp;
    for (const char* name : {"../evil", "a/b", "", ".hidden", ".."})
        EXPECT_EQ(Preferences::openSuite(name, tmp.path()), nullptr) << name;
}

TEST(Preferences, ConcurrentWritersLoseNothing)
{
    test::TempDir tmp;
    Preferences prefs(tmp.filePath("suite.json"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&prefs, t] {
            for (int i = 0; i < 25; ++i)
                prefs.setInteger(QStringLiteral("k%1_%2").arg(t).arg(i), i);
        });
    }
    for (auto& thread : threads)
        thread.join();
    Preferences reopened(tmp.filePath("suite.json"));
    EXPECT_EQ(reopened.keys().size(), 100);
}
