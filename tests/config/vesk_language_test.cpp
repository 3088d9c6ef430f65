#include "core/config/l10n.h"
#include "core/config/qt_translations.h"
#include "core/config/vesk_config.h"
#include "core/config/vesk_language.h"
#include "core/config/date_formatter.h"

#include "support/test_helpers.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// Restores the process language after each test.
class LanguageTest : public ::testing::Test {
protected:
    ~LanguageTest() override { VeskLanguage::setCurrent(VeskLanguage::zhHans); }
};

QProcessEnvironment environmentWith(const QString& value)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("VESK_LANGUAGE"), value);
    return environment;
}

TEST_F(LanguageTest, ResolveFollowsOverrideThenSettingThenSystemList)
{
    using S = VeskLanguageSetting;
    struct Case {
        const char* name;
        std::optional<QString> overrideValue;
        std::optional<QString> stored;
        QStringList system;
        VeskLanguage expected;
    };
    const Case cases[] = {
        {"override, mixed case and spaces", QStringLiteral("  EN_us \n"), QStringLiteral("zh-Hans"), {QStringLiteral("zh-Hans")}, VeskLanguage::en},
        {"traditional tag gives simplified", QStringLiteral("zh-TW"), QStringLiteral("en"), {QStringLiteral("en")}, VeskLanguage::zhHans},
        {"override wins over stored choice", QStringLiteral("zh"), QStringLiteral("en"), {}, VeskLanguage::zhHans},
        {"unknown override ignored", QStringLiteral("fr"), QStringLiteral("en"), {QStringLiteral("zh-Hans")}, VeskLanguage::en},
        {"override 'system' ignored", QStringLiteral("system"), QStringLiteral("zh-Hans"), {QStringLiteral("en")}, VeskLanguage::zhHans},
        {"stored upper case is not a raw value", std::nullopt, QStringLiteral("ZH-HANS"), {QStringLiteral("en-US")}, VeskLanguage::en},
        {"system: zh-Hant-TW", std::nullopt, QStringLiteral("system"), {QStringLiteral("zh-Hant-TW")}, VeskLanguage::zhHans},
        {"system: only the first entry counts", std::nullopt, std::nullopt, {QStringLiteral("en-CN"), QStringLiteral("zh-Hans-CN")}, VeskLanguage::en},
        {"system: empty list", std::nullopt, std::nullopt, {}, VeskLanguage::en},
    };
    Preferences unused;
    for (const Case& c : cases) {
        const QProcessEnvironment environment = c.overrideValue ? environmentWith(*c.overrideValue) : QProcessEnvironment();
        EXPECT_EQ(VeskLanguage::resolve(S::fromStoredValue(c.stored), unused, c.system, environment), c.expected) << c.name;
    }
}

TEST_F(LanguageTest, RawValuesAndLabels)
{
    EXPECT_EQ(VeskLanguageSetting::fromRaw(QStringLiteral("ZH-HANS")), std::nullopt);
    EXPECT_EQ(VeskLanguageSetting::fromStoredValue(QStringLiteral("fr")), VeskLanguageSetting::system);
    EXPECT_EQ(VeskLanguageSetting::fromStoredValue(QStringLiteral("zh-Hans")), VeskLanguageSetting::zhHans);
    EXPECT_EQ(VeskLanguage(VeskLanguage::en).localeIdentifier(), QStringLiteral("en_US"));
    EXPECT_EQ(VeskLanguage(VeskLanguage::zhHans).rawValue(), QStringLiteral("zh-Hans"));
    EXPECT_TRUE(VeskLanguage(VeskLanguage::zhHans).promptLanguageDirective().isEmpty());
    const QString directive = VeskLanguage(VeskLanguage::en).promptLanguageDirective();
    EXPECT_EQ(directive.size(), 128);
    EXPECT_TRUE(directive.startsWith(QStringLiteral("\n\nOutput language: ")));

    const VeskLanguageSetting system = VeskLanguageSetting::system;
    EXPECT_EQ(system.displayName(), QStringLiteral("跟随系统"));
    EXPECT_EQ(VeskLanguageSetting(VeskLanguageSetting::zhHans).displayName(), QStringLiteral("中文"));
    VeskLanguage::setCurrent(VeskLanguage::en);
    EXPECT_EQ(system.displayName(), QStringLiteral("System"));
    EXPECT_EQ(VeskLanguageSetting(VeskLanguageSetting::zhHans).displayName(), QStringLiteral("中文"));
}

class BootstrapTest : public LanguageTest {
protected:
    void useFacts(QStringList arguments, QString bundleIdentifier = QStringLiteral("com.tandrel.vesk"))
    {
        ProcessFacts facts;
        facts.arguments = arguments;
        facts.environment.insert(QStringLiteral("VESK_RELEASE_SMOKE_DATA_DIRECTORY"), QStringLiteral("/tmp/vesk-release-smoke.lang"));
        facts.build.bundleIdentifier = bundleIdentifier;
        facts.applicationSupportFolder = home.path();
        facts.preferencesFolder = home.path();
        VeskConfig::replaceContextForTesting(std::make_shared<ConfigContext>(facts));
    }
    ~BootstrapTest() override
    {
        VeskConfig::replaceContextForTesting(nullptr);
        // Qt's texts as the test process began: its own English.
        QtTranslations::follow(VeskLanguage::en);
    }

    test::TempDir home;
    Preferences preferences;
    Preferences applicationDefaults;
};

TEST_F(BootstrapTest, SetsCurrentAndRewritesTheLanguageList)
{
    useFacts({});
    struct Case {
        const char* stored;
        std::optional<QVariantList> expectedList;
    };
    const Case cases[] = {
        {"en", QVariantList{QStringLiteral("en")}},
        {"zh-Hans", QVariantList{QStringLiteral("zh-Hans")}},
        {"system", std::nullopt},
    };
    for (const Case& c : cases) {
        applicationDefaults.setList(VeskLanguage::appleLanguagesKey, {QStringLiteral("fr")});
        preferences.setString(VeskLanguageSetting::storageKey, QString::fromUtf8(c.stored));
        const VeskLanguage result = VeskLanguage::bootstrap(preferences, {QStringLiteral("zh-Hans-CN")},
                                                            QProcessEnvironment(), true, &applicationDefaults);
        EXPECT_EQ(VeskLanguage::current(), result);
        EXPECT_EQ(applicationDefaults.listValue(VeskLanguage::appleLanguagesKey), c.expectedList) << c.stored;
    }
    EXPECT_EQ(VeskLanguage::current(), VeskLanguage::zhHans);
    preferences.setString(VeskLanguageSetting::storageKey, QStringLiteral("en"));
    applicationDefaults.setList(VeskLanguage::appleLanguagesKey, {QStringLiteral("fr")});
    EXPECT_EQ(VeskLanguage::bootstrap(preferences, {}, QProcessEnvironment(), false, &applicationDefaults), VeskLanguage::en);
    EXPECT_EQ(VeskLanguage::current(), VeskLanguage::en);
    EXPECT_EQ(applicationDefaults.listValue(VeskLanguage::appleLanguagesKey), QVariantList{QStringLiteral("fr")});
}

// On a desktop whose locale is English, a Chinese window's dates formatted without a named locale
// are Chinese, and the reverse (the application bootstraps before it formats anything).
TEST_F(BootstrapTest, TheDefaultLocaleFollowsTheLanguage)
{
    useFacts({});
    const QLocale before;
    const QDateTime saturday(QDate(2026, 12, 19), QTime(12, 0));
    for (const auto& [stored, desktop, weekday, month] :
         {std::tuple{"zh-Hans", "en_US", "星期六", "12月"}, std::tuple{"en", "zh_CN", "Saturday", "Dec"}}) {
        SCOPED_TRACE(stored);
        QLocale::setDefault(QLocale(QString::fromLatin1(desktop)));
        preferences.setString(VeskLanguageSetting::storageKey, QString::fromUtf8(stored));
        VeskLanguage::bootstrap(preferences, {QString::fromLatin1(desktop)}, QProcessEnvironment(), false, &applicationDefaults);
        EXPECT_EQ(QLocale().name().toStdString(), VeskLanguage::current().localeIdentifier().toStdString());
        EXPECT_EQ(DateFormatter(QStringLiteral("EEEE")).string(saturday).toStdString(), weekday);
        EXPECT_EQ(DateFormatter(QStringLiteral("MMM")).string(saturday).toStdString(), month);
    }
    QLocale::setDefault(before);
    VeskLanguage::setCurrent(VeskLanguage::zhHans);
}

// Qt's own texts follow the window's language, not the desktop's: the PDF export's save dialog, a
// message box's buttons and the report view's context menu were English in a Chinese window.
// Each launch replaces what the one before installed.
TEST_F(BootstrapTest, QtsOwnTextsFollowTheLanguage)
{
    useFacts({});
    struct Case {
        const char* stored;
        const char* desktop;
        const char* saveAs;
        const char* lookIn;
        const char* cancel;
        const char* copy;
    };
    const Case cases[] = {
        {"zh-Hans", "en-US", "另存为", "查找范围：", "取消", "复制"},
        {"en", "zh-Hans-CN", "Save As", "Look in:", "Cancel", "Copy"},
        {"system", "zh-Hans-CN", "另存为", "查找范围：", "取消", "复制"},
        {"system", "en-US", "Save As", "Look in:", "Cancel", "Copy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " on " + c.desktop);
        preferences.setString(VeskLanguageSetting::storageKey, QString::fromUtf8(c.stored));
        VeskLanguage::bootstrap(preferences, {QString::fromLatin1(c.desktop)}, QProcessEnvironment(), false,
                                &applicationDefaults);
        EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Save As").toStdString(), c.saveAs);
        EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:").toStdString(), c.lookIn);
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel").toStdString(), c.cancel);
        EXPECT_EQ(QCoreApplication::translate("RenderViewContextMenuQt", "Copy").toStdString(), c.copy);
    }
}

TEST_F(BootstrapTest, TestRunsNeverTouchTheLanguageList)
{
    for (const auto& [arguments, bundle] :
         {std::pair{QStringList{QStringLiteral("vesk"), QStringLiteral("--vesk-release-smoke-test")}, QStringLiteral("com.tandrel.vesk")},
          std::pair{QStringList{QStringLiteral("vesk")}, QStringLiteral("com.tandrel.vesk.onboarding-test.a")}}) {
        useFacts(arguments, bundle);
        applicationDefaults.setList(VeskLanguage::appleLanguagesKey, {QStringLiteral("fr")});
        VeskLanguage::bootstrap(preferences, {}, QProcessEnvironment(), true, &applicationDefaults);
        VeskLanguage::applyAppleLanguagesForLaunch(VeskLanguageSetting::en, VeskLanguage::en, applicationDefaults);
        EXPECT_EQ(applicationDefaults.listValue(VeskLanguage::appleLanguagesKey), QVariantList{QStringLiteral("fr")});
    }
}

TEST_F(LanguageTest, LookupFollowsTheRunningLanguage)
{
    const QString key = QStringLiteral("跟随系统");
    const QString untranslated = QStringLiteral("没有英文的句子");
    EXPECT_EQ(L10n::string(key), key);
    EXPECT_EQ(L10n::listSeparator(), QStringLiteral("；"));
    EXPECT_EQ(P(QStringLiteral("中"), QStringLiteral("en")), QStringLiteral("中"));
    EXPECT_TRUE(L10n::hasEnglishEntry(key));
    EXPECT_FALSE(L10n::hasEnglishEntry(untranslated));

    VeskLanguage::setCurrent(VeskLanguage::en);
    EXPECT_EQ(L10n::string(key), QStringLiteral("System"));
    EXPECT_EQ(L10n::string(untranslated), untranslated);
    EXPECT_EQ(L10n::listSeparator(), QStringLiteral("; "));
    EXPECT_EQ(P(QStringLiteral("中"), QStringLiteral("en")), QStringLiteral("en"));
    EXPECT_TRUE(L10n::hasEnglishEntry(key));
    EXPECT_FALSE(L10n::hasEnglishEntry(untranslated));
}

TEST_F(LanguageTest, FormatFillsPlaceholdersOnlyWithArguments)
{
    const QString key = QStringLiteral("已勾选 %lld 个应用");
    EXPECT_EQ(L10n::format(key), key);
    EXPECT_EQ(L10n::format(key, qlonglong(3)), QStringLiteral("已勾选 3 个应用"));
    VeskLanguage::setCurrent(VeskLanguage::en);
    EXPECT_EQ(L10n::format(key), QStringLiteral("%lld apps selected"));
    EXPECT_EQ(L10n::format(key, 12), QStringLiteral("12 apps selected"));

    struct Case {
        const char* format;
        QVariantList arguments;
        const char* expected;
    };
    const Case cases[] = {
        {"%@ 和 %@", {QStringLiteral("甲"), QStringLiteral("乙")}, "甲 和 乙"},
        {"%2$@ then %1$@", {QStringLiteral("a"), QStringLiteral("b")}, "b then a"},
        {"%.1f 秒 / %.3fs", {1.23456, 1.23456}, "1.2 秒 / 1.235s"},
        {"100%% %d", {5}, "100% 5"},
        {"%02d:%02d", {7, 5}, "07:05"},
        {"%d and %d", {1}, "1 and %d"},
        {"%d", {QStringLiteral("text")}, "%d"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(L10n::formatList(QString::fromUtf8(c.format), c.arguments), QString::fromUtf8(c.expected)) << c.format;
}

TEST_F(LanguageTest, EnglishCountsOfOneTakeTheSingularForm)
{
    struct Case {
        const char* key;
        qlonglong count;
        const char* english;
    };
    const Case cases[] = {
        {"%lld 次录制", 1, "1 recording"},
        {"%lld 次录制", 2, "2 recordings"},
        {"%lld 次录制", 0, "0 recordings"},
        {"%lld 帧", 1, "1 frame"},
        {"%lld 帧", 11, "11 frames"},
        {"已勾选 %lld 个应用", 1, "1 app selected"},
        {"有 %lld 条记忆被安全检查拦截：不会发送给模型，你可以修改内容后恢复，或直接删除。", 1,
         "1 memory entry was blocked by the safety check: it is never sent to the model. Edit it to restore it, or delete it."},
        {"%lld 个目标参与建议筛选", 1, "1 goal filters the suggestions"},
        {"%lld 个目标参与建议筛选", 3, "3 goals filter the suggestions"},
        {"已 %lld 天未更新", 1, "Not updated for 1 day"},
        {"%lld 步", 1, "1 step"},
        // A count filled into %@ chooses the form as well.
        {"... 还有 %@ 次切换", 1, "… 1 more switch"},
        {"... 还有 %@ 次切换", 4, "… 4 more switches"},
        {"来回切换了 <em>%@ 次</em>。", 1, "<em>1 time</em>."},
    };
    for (const Case& c : cases) {
        const QString key = QString::fromUtf8(c.key);
        VeskLanguage::setCurrent(VeskLanguage::zhHans);
        const QString number = QString::number(c.count);
        EXPECT_EQ(L10n::format(key, c.count), QString(key).replace(QStringLiteral("%lld"), number).replace(QStringLiteral("%@"), number));
        VeskLanguage::setCurrent(VeskLanguage::en);
        EXPECT_EQ(L10n::format(key, c.count), QString::fromUtf8(c.english)) << c.key;
        // A count that arrives from QML is a double.
        EXPECT_EQ(L10n::format(key, double(c.count)), QString::fromUtf8(c.english)) << c.key;
    }
    EXPECT_EQ(L10n::string(QStringLiteral("%lld 次录制")), QStringLiteral("%lld recordings"));
}

// A text stored in Chinese from a known key reads in the running language: the key's English form
// filled with the same values, a value that is itself such a text put into English too, a name
// as written; a text from no key is looked up whole.
TEST_F(LanguageTest, AComposedTextReadsInTheRunningLanguage)
{
    const QStringList keys{QStringLiteral("%@ 执行「%@」失败了。"), QStringLiteral("停止只中断后续步骤，此前 %lld 个执行节点产生的改动仍在 %@ 中；如不需要，请按上面逐条手动回滚。"),
                           QStringLiteral("延续前序目标：%@"), QStringLiteral("推进%@的下一步。"), QStringLiteral("%@帧，跳过 VLM")};
    const QString failed = QStringLiteral("Qoder 执行「整理周报」失败了。");
    EXPECT_EQ(L10n::fromComposed(failed, keys), failed);
    VeskLanguage::setCurrent(VeskLanguage::en);
    const struct {
        const char* stored;
        const char* shown;
    } cases[] = {
        {"Qoder 执行「整理周报」失败了。", "Qoder failed to carry out “整理周报”."},
        {"千问办公 执行「周报」失败了。", "Qwen Work failed to carry out “周报”."},
        {"停止只中断后续步骤，此前 1 个执行节点产生的改动仍在 Qoder 中；如不需要，请按上面逐条手动回滚。",
         "Stopping only ends the later steps: the changes of the 1 step reached before stay in Qoder; roll them back one by one as above if you do not need them."},
        {"延续前序目标：推进写周报的下一步。", "Carries on the earlier goal: Take the next step on 写周报."},
        // A count written into a %@ agrees with its noun.
        {"1帧，跳过 VLM", "1 frame, model skipped"},
        {"12帧，跳过 VLM", "12 frames, model skipped"},
        {"跟随系统", "System"},
        {"没有英文的句子", "没有英文的句子"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(L10n::fromComposed(QString::fromUtf8(c.stored), keys), QString::fromUtf8(c.shown)) << c.stored;
}

// A Chinese text that counts something (a number followed by its measure word: "%lld 个", "%@ 次")
// whose English form puts a plural noun after a number needs its form for one as well, or one
// item reads "1 goals", "1 more switches".
TEST_F(LanguageTest, EveryCountedEnglishTextHasItsFormForOne)
{
    L10n::hasEnglishEntry(QString()); // registers the table's resource
    QFile file(QStringLiteral(":/vesk/l10n/en/Localizable.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
    ASSERT_GT(table.size(), 1000);
    const QRegularExpression counted(QStringLiteral(
        "(?<!第)(?<!第 )%(?:\\d+\\$)?(?:lld|d|@)\\s*(?:<[^>]+>)?\\s*"
        "(?:个|次|条|天|步|项|段|帧|分钟|秒|小时|张|位|处|字|事件|簇|版|行|封|份|件|周|页|篇)"));
    const QRegularExpression pluralAfterNumber(
        QStringLiteral("%(?:\\d+\\$)?(?:lld|d|@)(?:<[^>]+>)?(?: [\\w-]+){0,3}? [A-Za-z]{2,}s\\b"));
    ASSERT_TRUE(counted.isValid() && pluralAfterNumber.isValid());
    int countedTexts = 0;
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        if (!counted.match(it.key()).hasMatch())
            continue;
        ++countedTexts;
        if (it.value().isString()) {
            EXPECT_FALSE(pluralAfterNumber.match(it.value().toString()).hasMatch())
                << "no form for one: " << it.key().toStdString() << " -> " << it.value().toString().toStdString();
        } else {
            const QJsonObject forms = it.value().toObject();
            EXPECT_FALSE(forms.value(QStringLiteral("one")).toString().isEmpty()) << it.key().toStdString();
        }
    }
    EXPECT_GT(countedTexts, 100); // the pattern still finds the table's counts
}

// Each English text (both forms of a counted one) keeps the placeholders of its key, so that
// filling it never drops a value or shows a bare placeholder.
TEST_F(LanguageTest, EnglishEntriesKeepTheirKeysPlaceholders)
{
    L10n::hasEnglishEntry(QString()); // registers the table's resource
    QFile file(QStringLiteral(":/vesk/l10n/en/Localizable.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonParseError error;
    const QJsonObject table = QJsonDocument::fromJson(file.readAll(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    // The conversions of a text, without their positions, sorted (a translation may reorder
    // positional ones).
    const QRegularExpression conversion(QStringLiteral("%(?:\\d+\\$)?([-+0 #]*\\d*(?:\\.\\d+)?(?:lld|ld|d|@|s|f))"));
    const auto conversions = [&](const QString& text) {
        QStringList found;
        for (auto it = conversion.globalMatch(QString(text).remove(QStringLiteral("%%"))); it.hasNext();)
            found.append(it.next().captured(1));
        found.sort();
        return found;
    };
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        QStringList forms;
        if (it.value().isObject()) {
            const QJsonObject object = it.value().toObject();
            EXPECT_FALSE(object.value(QStringLiteral("other")).toString().isEmpty()) << it.key().toStdString();
            for (const QJsonValue form : object)
                forms.append(form.toString());
        } else {
            EXPECT_TRUE(it.value().isString()) << it.key().toStdString();
            forms.append(it.value().toString());
        }
        for (const QString& form : forms)
            EXPECT_EQ(conversions(form), conversions(it.key())) << it.key().toStdString() << " -> " << form.toStdString();
    }
    // A key written twice keeps only its last entry, silently: the table's own entries start two
    // spaces in, one per line.
    file.seek(0);
    QSet<QString> keys;
    const QRegularExpression topLevelKey(QStringLiteral("^  \"((?:[^\"\\\\]|\\\\.)*)\":"));
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const QRegularExpressionMatch match = topLevelKey.match(line);
        if (match.hasMatch()) {
            EXPECT_FALSE(keys.contains(match.captured(1))) << "written twice: " << match.captured(1).toStdString();
            keys.insert(match.captured(1));
        }
    }
    EXPECT_EQ(keys.size(), table.size());
}

// Every entry of the table is found under its key, in both forms of a counted one. The table stays
// for the life of the process: its texts are handed out from it, not copied onto the heap (the
// 2,600 texts and keys held one by one cost twice the table's size).
TEST_F(LanguageTest, EveryEnglishEntryIsFoundAndHandedOutFromTheTable)
{
    L10n::hasEnglishEntry(QString()); // registers the table's resource
    QFile file(QStringLiteral(":/vesk/l10n/en/Localizable.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
    ASSERT_GT(table.size(), 1000);
    VeskLanguage::setCurrent(VeskLanguage::en);
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        const QString key = it.key();
        const QString text = L10n::string(key);
        if (it.value().isObject()) {
            const QJsonObject forms = it.value().toObject();
            EXPECT_EQ(text, forms.value(QStringLiteral("other")).toString()) << key.toStdString();
            if (forms.contains(QStringLiteral("one")) && key.count(u'%') == 1 && key.contains(QStringLiteral("%lld"))) {
                const QString one = forms.value(QStringLiteral("one")).toString().replace(QStringLiteral("%lld"), QStringLiteral("1"));
                EXPECT_EQ(L10n::format(key, qlonglong(1)), one) << key.toStdString();
            }
        } else {
            EXPECT_EQ(text, it.value().toString()) << key.toStdString();
        }
        EXPECT_TRUE(L10n::hasEnglishEntry(key));
        EXPECT_EQ(text.capacity(), 0) << "a copy of its own: " << key.toStdString();
    }
    // Keys next to a real one, before the first and after the last are not in it.
    for (const QString& absent : {QString(), QStringLiteral("今天 "), QStringLiteral("今"), QStringLiteral(" "), QString(QChar(0xffff))})
        EXPECT_FALSE(L10n::hasEnglishEntry(absent)) << absent.toStdString();
}

} // namespace
} // namespace vesk
