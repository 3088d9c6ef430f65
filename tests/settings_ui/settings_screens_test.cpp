// The settings rendered offscreen over their model, page by page, in Chinese and in English; the
// images are kept where VESK_SCREENSHOT_DIR points, for a person to look at.

#include "settings_ui_fixture.h"

#include "core/config/l10n.h"
#include "core/engine/conversation_engine.h"
#include "core/gateway/api_key_resolver.h"
#include "core/memory/memory_store.h"
#include "core/skills/builtin_skills.h"
#include "core/skills/skill_library.h"
#include "core/skills/skill_version_service.h"
#include "support/double_click.h"
#include "support/quick_items.h"
#include "ui/kit/double_click_guard.h"
#include "ui/kit/pressable_accessible.h"
#include "ui/kit/row_removal_focus.h"
#include "ui/memory_settings/memory_settings_page_model.h"
#include "ui/skill_versions/skill_versions_page_model.h"

#include <QAccessible>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <map>
#include <variant>

namespace vesk {
namespace {

using namespace std::chrono_literals;

using test::u;

bool hasHan(const QString& text)
{
    static const QRegularExpression han(QStringLiteral("[\\x{2E80}-\\x{9FFF}\\x{F900}-\\x{FAFF}\\x{FF00}-\\x{FFEF}]"));
    return text.contains(han);
}

// The application's scope source, counting how often the running applications are listed.
class CountingScope : public ObservationScopeSource {
public:
    explicit CountingScope(ObservationScopeSource& inner)
        : inner_(inner)
    {
        connect(&inner_, &ObservationScopeSource::scopeChanged, this, &ObservationScopeSource::scopeChanged);
    }
    ObservationScope scope() const override { return inner_.scope(); }
    void setScope(const ObservationScope& scope) override { inner_.setScope(scope); }
    QList<ObservedAppOption> availableApps() override
    {
        ++listings;
        return inner_.availableApps();
    }

    int listings = 0;

private:
    ObservationScopeSource& inner_;
};

// Blocks every text with the word it names, as the safety screening blocks a text it now finds
// hostile.
class BlockingWord final : public MemoryContentScreening {
public:
    explicit BlockingWord(QString word)
        : word_(std::move(word))
    {
    }
    MemoryScreeningVerdict screen(const QString& text, std::optional<MemoryBlock>, MemorySource) const override
    {
        return text.contains(word_) ? MemoryScreeningVerdict::reject(QStringLiteral("疑似凭据")) : MemoryScreeningVerdict::allow();
    }

private:
    QString word_;
};

class SettingsScreensTest : public test::SettingsUiFixture {
protected:
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void TearDown() override
    {
        delete root;
        root = nullptr;
        test::SettingsUiFixture::TearDown();
    }

    QQuickItem* show(SettingsViewModel& settings)
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        // Tall enough to show each page whole.
        window.resize(1000, 1500);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Vesk/Ui/Settings/SettingsView.qml")));
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        root = qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&settings)}}));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        if (!root)
            return nullptr;
        root->setParentItem(window.contentItem());
        root->setSize(window.size());
        window.show();
        EXPECT_TRUE(test::spinUntil([&] { return window.isExposed(); }));
        // The window shows under the pointer where the desktop left it; the pointer starts out of
        // it, as for a person at the keys, and a test that points moves it in (a line that comes
        // under a resting pointer waits for it to move).
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&window, &leave);
        return root;
    }

    QImage settle() { return test::settle(window); }

    void keep(const QString& name)
    {
        const QImage image = settle();
        EXPECT_FALSE(image.isNull());
        const QString folder = qEnvironmentVariable("VESK_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            image.save(QDir(folder).filePath(name + (VeskLanguage::current().isEnglish() ? u("_en.png") : u("_zh.png"))));
    }

    QList<QQuickItem*> visibleItems() const { return test::visibleItems(window); }

    // Scrolls the page to its end, for the part a tall page keeps below the window.
    void scrollPageToEnd()
    {
        for (QQuickItem* item : visibleItems()) {
            if (item->inherits("QQuickFlickable") && item->property("contentHeight").toReal() > item->height()) {
                item->setProperty("contentY", item->property("contentHeight").toReal() - item->height());
                return;
            }
        }
    }

    // A new settings window on the skills page with `name` selected: the page's model, or null.
    SkillVersionsPageModel* showSkill(const QString& name)
    {
        delete root;
        root = nullptr;
        SettingsViewModel& settings = makeModel();
        if (!show(settings))
            return nullptr;
        settings.selectPage(u("skills"));
        auto* skills = qobject_cast<SkillVersionsPageModel*>(settings.pageModel(u("skills")));
        if (skills)
            skills->select(name);
        return skills;
    }

    // A key pressed and released, typing `text`.
    void press(Qt::Key key, const QString& text)
    {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(&window, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(&window, &up);
    }

    QQuickItem* named(const QString& name) const
    {
        for (QQuickItem* item : visibleItems()) {
            if (item->objectName() == name)
                return item;
        }
        return nullptr;
    }

    // The texts on screen that are in Chinese.
    QStringList chineseTexts() const
    {
        QStringList texts;
        for (QQuickItem* item : visibleItems()) {
            const QVariant text = item->property("text");
            if (text.typeId() == QMetaType::QString && hasHan(text.toString()) && !texts.contains(text.toString()))
                texts.append(text.toString());
        }
        return texts;
    }

    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem* root = nullptr;
};

// Every page, the key states and the notification states, in one language per run of the loop.
TEST_F(SettingsScreensTest, EveryPageInBothLanguages)
{
    // Shown as the system writes them in either language: the chips, the fixed conversation text,
    // the language's own name and the probe's success line.
    const QRegularExpression verbatim(u("^(每 |低 ·|中 ·|高 ·|极高 ·|中文|连接正常|与 Vesk 对话时)"));
    for (const VeskLanguage language : {VeskLanguage(VeskLanguage::zhHans), VeskLanguage(VeskLanguage::en)}) {
        SCOPED_TRACE(language.rawValue().toStdString());
        VeskLanguage::setCurrent(language);
        delete root;
        root = nullptr;
        runningApps({u("org.gnome.TextEditor"), u("org.mozilla.firefox"), u("com.slack.Slack")});
        server.setRoute("POST", kCompletionsPath, ScriptedReply::text(401, R"({"code":"InvalidApiKey"})"));
        SettingsViewModel& settings = makeModel();
        ASSERT_TRUE(show(settings));
        const auto englishOnly = [&] {
            if (!language.isEnglish())
                return;
            QStringList stray;
            for (const QString& text : chineseTexts()) {
                if (!verbatim.match(text).hasMatch())
                    stray.append(text);
            }
            EXPECT_TRUE(stray.isEmpty()) << stray.join(QStringLiteral(" | ")).toStdString();
        };

        EXPECT_EQ(settings.page(), u("system"));
        // However wide the window, the page keeps one column of at most 760 at its left.
        window.resize(1800, 1500);
        root->setSize(window.size());
        settle();
        ASSERT_TRUE(named(u("pageColumn")));
        EXPECT_EQ(named(u("pageColumn"))->width(), 760);
        EXPECT_EQ(named(u("pageColumn"))->x(), 28);
        window.resize(1000, 1500);
        root->setSize(window.size());
        keep(u("settings_system"));
        englishOnly();

        // A setting the disk had no room for: said under every page until a save keeps it.
        EXPECT_FALSE(named(u("settingsSaveError")));
        {
            const test::ScopedFileSizeLimit diskFull(0);
            state->settings().setAutoAnalyze(!state->settings().autoAnalyze());
        }
        keep(u("settings_not_saved"));
        ASSERT_TRUE(named(u("settingsSaveError")));
        EXPECT_EQ(named(u("settingsSaveError"))->property("text").toString(), settings.settingsSaveError());
        englishOnly();
        state->settings().setAutoAnalyze(!state->settings().autoAnalyze());
        settle();
        EXPECT_FALSE(named(u("settingsSaveError")));

        settings.selectPage(u("capture"));
        settings.toggleCaptureApp(u("com.slack.Slack"));
        keep(u("settings_capture"));
        EXPECT_TRUE(named(u("callAudioNotice"))) << "the capture page does not say when the microphone records";
        englishOnly();
        scrollPageToEnd();
        keep(u("settings_capture_apps"));
        state->settings().setSmartCapture(false);
        keep(u("settings_capture_fixed_interval"));
        state->settings().setSmartCapture(true);

        settings.selectPage(u("privacy"));
        keep(u("settings_privacy_no_key"));
        englishOnly();
        settings.setEditingAPIKey(u("sk-live-0042"));
        settings.saveAPIKey();
        keep(u("settings_privacy_key_set"));
        settings.statusPanel()->startProbe();
        keep(u("settings_privacy_probing"));
        ASSERT_TRUE(test::spinUntil([&] { return !settings.statusPanel()->isProbing(); }));
        keep(u("settings_privacy_rejected"));
        englishOnly();
        EXPECT_FALSE(named(u("channelLine"))) << "no channel in use beside a rejected key";
        settings.statusPanel()->retryRejectedKey();
        server.setRoute("POST", kCompletionsPath, ScriptedReply::json(200, QByteArray(R"({"choices":[]})")));
        test::runTask(settings.statusPanel()->runProbe());
        keep(u("settings_privacy_success"));
        EXPECT_TRUE(named(u("channelLine")));
        state->settings().setAutoAnalyze(false);
        recordOneSession();
        settings.wipeCapturedData();
        scrollPageToEnd();
        keep(u("settings_privacy_storage"));
        state->settings().setAutoAnalyze(true);
        server.setRoute("POST", kCompletionsPath, ScriptedReply::text(503, "busy"));
        test::runTask(settings.statusPanel()->runProbe());
        keep(u("settings_privacy_failure"));
        englishOnly();
        // The hosted channel paused by a failure, with the button that resumes it.
        state->keys().noteAPIFailure(APIFailure::noKey(), APIKeyMode::builtinGateway);
        keep(u("settings_privacy_hosted_paused"));
        englishOnly();
        ASSERT_TRUE(named(u("resumeSharedChannelButton")));
        QMetaObject::invokeMethod(named(u("resumeSharedChannelButton")), "clicked");
        settle();
        EXPECT_FALSE(named(u("resumeSharedChannelButton")));

        settings.selectPage(u("notifications"));
        for (const auto& [auth, name] : {std::pair{LocalNotifications::Authorization::notDetermined, "undetermined"},
                                         std::pair{LocalNotifications::Authorization::denied, "denied"},
                                         std::pair{LocalNotifications::Authorization::authorized, "authorized"}}) {
            notices->state = auth;
            settings.reloadNotificationAuth();
            keep(u("settings_notifications_") + u(name));
            englishOnly();
        }

        // A memory page with a profile fact and a note the screening now blocks: shown masked.
        if (state->conversations().memoryStore()->entries().isEmpty()) {
            state->conversations().memory().edit(MemoryEdit::add(MemoryBlock::profile, u("偏好用中文回复，周报用表格")));
            state->conversations().memory().edit(MemoryEdit::add(MemoryBlock::notes, u("部署口令 ZX-SECRET-41 别外传")));
            state->conversations().memoryStore()->setScreening(std::make_shared<BlockingWord>(u("ZX-SECRET")));
        }
        // A skill patched once, its history open with the diff and the rollback asked for.
        const QString weekly = QDir(state->conversations().skills().library()->directory()).filePath(u("weekly"));
        if (!QFileInfo::exists(weekly)) {
            ASSERT_TRUE(QDir().mkpath(weekly));
            QFile file(weekly + u("/SKILL.md"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("---\nname: weekly\ndescription: 每周五整理周报\n---\n1. 查询本周任务\n2. 按项目分组\n");
            file.close();
            const SkillChangeOutcome patched = state->conversations().skills().versionService()->patch(
                u("weekly"), u("按项目分组"), u("按项目分组并标出风险"), std::nullopt, std::nullopt);
            ASSERT_TRUE(std::holds_alternative<SkillChangeApplied>(patched));
        }
        // The user's words (memory entries, the skill file and its description), a reason of the
        // test's screening and the built-in skill's name, which is the command the user types.
        const QStringList ours{u("偏好用中文回复，周报用表格"), u("疑似凭据"), u("每周五整理周报"), u("/派发前检查"),
                               u("Blocked, never sent to the model: 疑似凭据")};
        const auto englishOutsideOurs = [&](const char* page) {
            if (!language.isEnglish())
                return;
            for (const QString& text : chineseTexts()) {
                EXPECT_TRUE(ours.contains(text) || text.contains(u("按项目分组")) || text.contains(u("查询本周任务")))
                    << page << ": " << text.toStdString();
            }
        };
        for (const char* page : {"memory", "relationships", "skills", "context"}) {
            settings.selectPage(u(page));
            keep(u("settings_") + u(page));
            englishOutsideOurs(page);
        }
        settings.selectPage(u("skills"));
        auto* skills = qobject_cast<SkillVersionsPageModel*>(settings.pageModel(u("skills")));
        ASSERT_TRUE(skills);
        skills->select(u("weekly"));
        skills->showDiff(1, 2);
        keep(u("settings_skills_diff"));
        englishOutsideOurs("skill history");
        skills->askRollback(1);
        keep(u("settings_skills_rollback"));
        englishOutsideOurs("skill rollback");
        skills->cancelRollback();
        settings.selectPage(u("context"));
        englishOnly();

        settings.selectPage(u("system"));
        settings.chooseLanguage(language.isEnglish() ? u("zh-Hans") : u("en"));
        relaunchFailure = u("exec failed");
        settings.relaunchApp();
        keep(u("settings_language_restart"));
        englishOnly();
        settings.setShowLanguageRestart(false);
        state->settings().setLanguageSetting(VeskLanguageSetting::system);
    }
}

// Every page whole in the settings window at the size it opens with and at its least size, in
// either language: nothing past the page's or its card's edge, no text cut short where it could
// wrap, none wrapped letter by letter, the footer's whole line; a page opens at its top.
// The model's replies bring and take the privacy page's lines (the rejected key's banner, the
// probe's result, the paused hosted channel) while the pointer may rest on a button below them. A
// failure shows at once; a line that goes leaves the button under the pointer until the pointer
// moves away or the hold's bound has passed, and the page then takes its new layout in one step.
TEST_F(SettingsScreensTest, ALineARepliesBringsOrTakesShowsAFailureAtOnceAndMovesNoButtonOtherwise)
{
    server.setRoute("POST", kCompletionsPath, ScriptedReply::text(401, R"({"code":"InvalidApiKey"})"));
    SettingsViewModel& settings = makeModel();
    ASSERT_TRUE(show(settings));
    settings.selectPage(u("privacy"));
    settings.setEditingAPIKey(u("sk-live-0042"));
    settings.saveAPIKey();
    settle();
    const struct {
        const char* what;
        std::function<void()> reply;
        const char* line;
        bool shown;
    } steps[] = {
        {"the probe's reply rejects the key", [&] { test::runTask(settings.statusPanel()->runProbe()); },
         "rejectedKeyBanner", true},
        {"the key tried again takes the banner away", [&] { settings.statusPanel()->retryRejectedKey(); },
         "rejectedKeyBanner", false},
        {"a failure pauses the hosted channel",
         [&] { state->keys().noteAPIFailure(APIFailure::noKey(), APIKeyMode::builtinGateway); }, "sharedFailure", true},
    };
    const auto moveTo = [&](QPointF at) {
        QMouseEvent move(QEvent::MouseMove, at, window.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &move);
        settle();
    };
    QPointF rest;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        QQuickItem* button = named(u("reanalyzeButton"));
        ASSERT_TRUE(button);
        const auto place = [&] { return button->mapRectToScene(QRectF(0, 0, button->width(), button->height())); };
        // Moved on from where the last step left it.
        rest = place().center() + QPointF(rest.isNull() ? 0 : 4, 0);
        moveTo(rest);
        const QRectF before = place();
        ASSERT_TRUE(before.contains(rest));

        step.reply();
        settle();
        QQuickItem* line = named(QString::fromLatin1(step.line));
        if (step.shown) {
            ASSERT_TRUE(line) << "the failure waited for the pointer";
            EXPECT_TRUE(line->isVisible());
            EXPECT_EQ(test::controlsUnder(window, *line), QStringList());
            EXPECT_NE(place().top(), before.top()) << "the page kept the failure out of its layout";
            continue;
        }
        EXPECT_EQ(place(), before) << "the button moved under the pointer";
        clock.advance(NoticeRoomHold::longestHold);
        settle();
        EXPECT_EQ(named(QString::fromLatin1(step.line)), nullptr);
        EXPECT_NE(place().top(), before.top()) << "the page never took its new layout";
    }
}

// "Test Connection" pressed by the keys with its button at the end of what the page shows (the
// settings window at 940×720): the result under it comes into sight, success and failure alike,
// in either language, instead of lying below the page's end under the footer.
TEST_F(SettingsScreensTest, TheConnectionTestsResultComesIntoSightUnderItsButton)
{
    struct LanguageBack {
        ~LanguageBack() { VeskLanguage::setCurrent(VeskLanguage::zhHans); }
    } languageBack;
    for (const VeskLanguage language : {VeskLanguage(VeskLanguage::zhHans), VeskLanguage(VeskLanguage::en)}) {
        for (const int status : {200, 503}) {
            SCOPED_TRACE(language.rawValue().toStdString() + " " + std::to_string(status));
            VeskLanguage::setCurrent(language);
            delete root;
            root = nullptr;
            server.setRoute("POST", kCompletionsPath,
                            status == 200 ? ScriptedReply::json(200, QByteArray(R"({"choices":[]})")) : ScriptedReply::text(503, "busy"));
            SettingsViewModel& settings = makeModel();
            ASSERT_TRUE(show(settings));
            window.resize(940, 720);
            root->setSize(window.size());
            settings.selectPage(u("privacy"));
            settle();
            QQuickItem* button = named(u("probeButton"));
            ASSERT_TRUE(button);
            QQuickItem* view = button->parentItem();
            while (view && !view->inherits("QQuickFlickable"))
                view = view->parentItem();
            ASSERT_TRUE(view);
            // The button is the last thing the page shows (in English it is so at the page's top).
            const qreal buttonBottom = button->mapToItem(view->property("contentItem").value<QQuickItem*>(), QPointF(0, button->height())).y();
            view->setProperty("contentY", std::max(0.0, buttonBottom - view->height() + 2));
            settle();
            const auto inSight = [&](QQuickItem* item) {
                const QRectF shown = view->mapRectToScene(QRectF(0, 0, view->width(), view->height()));
                return shown.contains(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())));
            };
            ASSERT_TRUE(inSight(button));
            button->forceActiveFocus(Qt::TabFocusReason);
            for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QKeyEvent space(type, Qt::Key_Space, Qt::NoModifier, u(" "));
                QCoreApplication::sendEvent(&window, &space);
            }
            ASSERT_TRUE(test::spinUntil([&] { return settings.statusPanel()->hasOutcome(); }));
            settle();
            QQuickItem* result = named(u("probeResult"));
            ASSERT_TRUE(result);
            EXPECT_TRUE(inSight(result)) << "the result lies out of sight";
            EXPECT_TRUE(inSight(button)) << "the button went out of sight";
        }
    }
}

// Narrow, the sidebar shows its symbols alone, each named by its tip. The first row's tip lay
// over the page's heading beside it; it lies over no control and no heading, in either language.
TEST_F(SettingsScreensTest, ANarrowSidebarsTipLiesOverNoControlAndNoHeading)
{
    for (const VeskLanguage language : {VeskLanguage(VeskLanguage::zhHans), VeskLanguage(VeskLanguage::en)}) {
        SCOPED_TRACE(language.rawValue().toStdString());
        VeskLanguage::setCurrent(language);
        delete root;
        root = nullptr;
        SettingsViewModel& settings = makeModel();
        ASSERT_TRUE(show(settings));
        window.resize(680 - 245, 520);
        root->setSize(window.size());
        settings.selectPage(u("capture"));
        settle();
        QQuickItem* row = named(u("settingsRow:capture"));
        ASSERT_TRUE(row);
        const QPointF at = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
        QMouseEvent move(QEvent::MouseMove, at, window.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &move);
        QQuickItem* card = nullptr;
        ASSERT_TRUE(test::spinUntil([&] {
            for (QObject* tip : row->children()) {
                const auto* shown = tip->property("card").value<QObject*>();
                if (shown && shown->property("opened").toBool())
                    card = shown->property("background").value<QQuickItem*>();
            }
            return card != nullptr;
        })) << "no tip over the pointer";
        settle();
        EXPECT_EQ(test::controlsUnder(window, *card), QStringList());
        const QRectF over = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
        const QString heading = L10n::string(u("采集范围"));
        for (QQuickItem* item : visibleItems()) {
            if (!item->inherits("QQuickText") || item->property("text").toString() != heading
                || card->parentItem()->isAncestorOf(item))
                continue;
            const QRectF words(0, 0, item->property("contentWidth").toReal(), item->property("contentHeight").toReal());
            EXPECT_FALSE(over.intersects(item->mapRectToScene(words))) << "the tip lies over the page's heading";
        }
    }
}

TEST_F(SettingsScreensTest, EveryPageIsWholeAtTheDefaultAndTheLeastSize)
{
    state->conversations().memory().edit(MemoryEdit::add(MemoryBlock::profile, u("偏好用中文回复，周报用表格")));
    // A patched skill with a long note, its history open: one line per version where the page has
    // room, its actions under its facts where it has not, the note cut to one line.
    const std::optional<SkillVersionService> service = state->conversations().skills().versionService();
    ASSERT_TRUE(service);
    ASSERT_TRUE(std::holds_alternative<SkillChangeApplied>(
        service->patch(u("派发前检查"), u("不要猜。"), u("不要猜，也不要替用户决定范围。"),
                       u("用户说过：范围说不清时先问，不要替他决定派发哪几项任务，也不要把几项任务合并成一项"), std::nullopt)));
    for (const VeskLanguage language : {VeskLanguage(VeskLanguage::zhHans), VeskLanguage(VeskLanguage::en)}) {
        SCOPED_TRACE(language.rawValue().toStdString());
        VeskLanguage::setCurrent(language);
        delete root;
        root = nullptr;
        SettingsViewModel& settings = makeModel();
        ASSERT_TRUE(show(settings));
        for (const QSize size : {QSize(940, 720), QSize(780, 580)}) {
            SCOPED_TRACE(size.width());
            window.resize(size);
            root->setSize(size);
            for (const char* page : {"system", "capture", "privacy", "notifications", "memory", "relationships", "skills", "context"}) {
                SCOPED_TRACE(page);
                settings.selectPage(u(page));
                if (QLatin1String(page) == QLatin1String("skills")) {
                    auto* skills = qobject_cast<SkillVersionsPageModel*>(settings.pageModel(u("skills")));
                    ASSERT_TRUE(skills);
                    skills->select(u("派发前检查"));
                }
                keep(u("settings_whole_%1_%2").arg(u(page)).arg(size.width()));
                for (const QString& fault : test::wholenessFaults(window, root))
                    ADD_FAILURE() << fault.toStdString();
                for (const QString& control : test::plainControls(window))
                    ADD_FAILURE() << "a plain control: " << control.toStdString();
                for (QQuickItem* item : visibleItems()) {
                    if (item->inherits("QQuickFlickable") && item->objectName() != u("settingsSidebar")) {
                        EXPECT_TRUE(item->property("atYBeginning").toBool()) << "opens scrolled: " << item->objectName().toStdString();
                    }
                }
                scrollPageToEnd();
                keep(u("settings_whole_%1_%2_end").arg(u(page)).arg(size.width()));
                for (const QString& fault : test::wholenessFaults(window, root))
                    ADD_FAILURE() << "scrolled to the end: " << fault.toStdString();
            }
        }
    }
}

// A first start in English installs the built-in skill in English: the skills page, its history and
// a patch's diff show no Chinese, and the Chinese twin is not installed beside it.
class EnglishFirstStartScreensTest : public SettingsScreensTest {
protected:
    void SetUp() override
    {
        VeskLanguage::setCurrent(VeskLanguage::en);
        SettingsScreensTest::SetUp();
    }
};

// The shipped skill is the same on an English first start: 派发前检查, its name and text shown as
// they are written (they are the skill's, not Vesk's words); every other text is English.
TEST_F(EnglishFirstStartScreensTest, TheBuiltInSkillIsTheOneShippedSkill)
{
    SettingsViewModel& settings = makeModel();
    ASSERT_TRUE(show(settings));
    const std::optional<SkillVersionService> service = state->conversations().skills().versionService();
    ASSERT_TRUE(service);
    const QString name = BuiltinSkills::all().constFirst().name;
    EXPECT_EQ(name, u("派发前检查"));
    const SkillChangeOutcome patched = service->patch(name, u("不要猜。"), u("不要猜，先问用户。"), std::nullopt, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<SkillChangeApplied>(patched));
    settings.selectPage(u("skills"));
    auto* skills = qobject_cast<SkillVersionsPageModel*>(settings.pageModel(u("skills")));
    ASSERT_TRUE(skills);
    skills->reload();
    ASSERT_EQ(skills->skills().size(), 1);
    EXPECT_EQ(skills->skills().first().toMap().value(u("name")).toString(), name);
    // Chinese only where the skill's own words stand: every run of Chinese characters shown is one
    // of its text.
    const QString skillText = BuiltinSkills::all().constFirst().markdown + u("\n不要猜，先问用户。");
    const auto vesksOwnChinese = [&] {
        static const QRegularExpression han(u("\\p{Han}+"));
        QStringList stray;
        for (const QString& text : chineseTexts()) {
            for (auto match = han.globalMatch(text); match.hasNext();) {
                const QString run = match.next().captured();
                if (!skillText.contains(run))
                    stray.append(run);
            }
        }
        return stray;
    };
    keep(u("settings_skills_first_start"));
    EXPECT_EQ(vesksOwnChinese(), QStringList());
    skills->select(name);
    skills->showDiff(1, 2);
    keep(u("settings_skills_first_start_diff"));
    EXPECT_TRUE(skills->diffText().contains(u("不要猜，先问用户。")));
    EXPECT_EQ(vesksOwnChinese(), QStringList());
}

// At the settings' least size, in English: deleting a memory entry far down the page keeps the page
// where it was and its undo in view (in English), and the relationships page leaves its columns
// room for their cards, its empty state whole.
TEST_F(SettingsScreensTest, AtTheLeastSizeTheUndoStaysInViewAndTheColumnsKeepTheirRoom)
{
    VeskLanguage::setCurrent(VeskLanguage::en);
    // A conversation to journal the page's edits in, so that they can be undone.
    state->conversations().sessionStore().startNewSession(QString());
    for (int i = 0; i < 14; ++i)
        state->conversations().memory().edit(MemoryEdit::add(MemoryBlock::notes, u("Convention %1 of the team").arg(i)));
    SettingsViewModel& settings = makeModel();
    ASSERT_TRUE(show(settings));
    window.resize(780, 580);
    root->setSize(window.size());
    settings.selectPage(u("memory"));
    settle();
    QQuickItem* list = named(u("memoryScroller"));
    ASSERT_TRUE(list);
    list->setProperty("contentY", list->property("contentHeight").toReal() - list->height());
    settle();
    const qreal scrolled = list->property("contentY").toReal();
    ASSERT_GT(scrolled, 200);
    QQuickItem* lastDelete = nullptr;
    for (QQuickItem* item : visibleItems()) {
        if (item->objectName() == u("deleteMemory"))
            lastDelete = item;
    }
    ASSERT_TRUE(lastDelete);
    QMetaObject::invokeMethod(lastDelete, "clicked");
    keep(u("settings_memory_deleted_least"));
    EXPECT_GT(list->property("contentY").toReal(), scrolled - 120) << "the page jumped back up";
    QQuickItem* undo = named(u("undoButton"));
    ASSERT_TRUE(undo);
    EXPECT_TRUE(QRectF(QPointF(0, 0), window.size()).contains(undo->mapRectToScene(QRectF(0, 0, undo->width(), undo->height()))));
    EXPECT_TRUE(named(u("statusMessage"))->property("text").toString().startsWith(u("Memory updated: removed “")))
        << named(u("statusMessage"))->property("text").toString().toStdString();

    settings.selectPage(u("relationships"));
    settle();
    keep(u("settings_relationships_least"));
    QQuickItem* people = named(u("peopleColumn"));
    ASSERT_TRUE(people);
    EXPECT_GE(people->height(), 240) << "the columns keep room for their cards";
    QQuickItem* scroller = named(u("relationshipScroller"));
    ASSERT_TRUE(scroller);
    // Scrolled to its end, the empty state shows whole above the footer.
    scroller->setProperty("contentY", scroller->property("contentHeight").toReal() - scroller->height());
    settle();
    for (QQuickItem* item : visibleItems()) {
        if (item->property("text").toString() != settings.relationshipsPage()->peopleEmptyDetail())
            continue;
        const QRectF rect = item->mapRectToItem(scroller, QRectF(0, 0, item->width(), item->height()));
        EXPECT_GE(rect.top(), 0);
        EXPECT_LE(rect.bottom(), scroller->height() + 0.5);
    }
    delete root;
    root = nullptr;
}

// After a delete on the memory page, the status line with its "撤销" covers none of the page's
// controls (the next entry's "删除", the add field), at the page's room in the main window at its
// least and default sizes and in the settings window at its least: a click meant for the next
// "删除" deletes that entry. The line shows the latest outcome until the page is made anew, the undo's
// own result too: leaving on a timer, it gave the list its room back and moved the entries under a
// still pointer.
TEST_F(SettingsScreensTest, TheMemoryStatusLineCoversNoControlAndStays)
{
    VeskLanguage::setCurrent(VeskLanguage::en);
    // A conversation to journal the page's edits in, so that they can be undone.
    state->conversations().sessionStore().startNewSession(QString());
    for (int i = 0; i < 8; ++i)
        state->conversations().memory().edit(MemoryEdit::add(MemoryBlock::profile, u("Fact %1 about the user").arg(i)));
    const auto count = [&] { return state->conversations().memoryStore()->entries().size(); };
    int inputTime = 0;
    // (The main window's page room: its size less the sidebar and its hairline.)
    for (const QSize size : {QSize(680 - 245, 520), QSize(800 - 245, 600), QSize(780, 580)}) {
        SCOPED_TRACE(size.width());
        delete root;
        root = nullptr;
        SettingsViewModel& settings = makeModel();
        ASSERT_TRUE(show(settings));
        window.resize(size);
        root->setSize(window.size());
        settings.selectPage(u("memory"));
        settle();
        QQuickItem* list = named(u("memoryScroller"));
        ASSERT_TRUE(list);
        // Scrolled to where an entry's buttons lie at the bottom of the page, as the user reaches the
        // entries below.
        list->setProperty("contentY", 120);
        settle();
        const auto lowestDelete = [&] {
            QQuickItem* lowest = nullptr;
            const QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
            for (QQuickItem* item : visibleItems()) {
                const QPointF at = test::sceneCentre(*item);
                if (item->objectName() == u("deleteMemory") && shown.contains(at)
                    && (!lowest || at.y() > test::sceneCentre(*lowest).y()))
                    lowest = item;
            }
            return lowest;
        };
        QQuickItem* target = lowestDelete();
        ASSERT_TRUE(target);
        const qsizetype before = count();
        test::clickAt(window, test::sceneCentre(*target), inputTime);
        settle();
        ASSERT_EQ(count(), before - 1);
        keep(u("settings_memory_status_%1").arg(size.width()));
        QQuickItem* line = named(u("statusLine"));
        ASSERT_TRUE(line);
        ASSERT_TRUE(named(u("undoButton")));
        EXPECT_EQ(test::controlsUnder(window, *line).join(u("; ")).toStdString(), "");
        // A click on the lowest "删除" now in view deletes that entry; the undo offered is its.
        QQuickItem* next = lowestDelete();
        ASSERT_TRUE(next);
        test::clickAt(window, test::sceneCentre(*next), inputTime);
        settle();
        EXPECT_EQ(count(), before - 2) << "the click undid the delete instead";
        EXPECT_EQ(test::controlsUnder(window, *line).join(u("; ")).toStdString(), "");

        // The offered undo stays, and so does the undo's result, for as long as the page lives:
        // the line's leaving would give the list its room back and move the entries under the
        // pointer.
        clock.advance(std::chrono::seconds(30));
        settle();
        ASSERT_TRUE(named(u("undoButton")));
        QMetaObject::invokeMethod(named(u("undoButton")), "clicked");
        settle();
        ASSERT_TRUE(named(u("statusLine")));
        EXPECT_TRUE(named(u("statusMessage"))->property("text").toString().startsWith(u("Undid")))
            << named(u("statusMessage"))->property("text").toString().toStdString();
        const auto places = [&] {
            std::map<std::string, qreal> found;
            for (QQuickItem* item : visibleItems()) {
                if (item->objectName() == u("memoryText"))
                    found[item->property("text").toString().toStdString()] = item->mapToScene(QPointF()).y();
            }
            return found;
        };
        const auto shown = places();
        clock.advance(std::chrono::minutes(5));
        settle();
        EXPECT_TRUE(named(u("statusLine"))) << "the undo's result went";
        EXPECT_EQ(places(), shown);
    }
    delete root;
    root = nullptr;
}

// The memory page scrolled to its end at the least size, "删除" on the last entry takes that entry
// away and nothing above it moves, though the status line comes below the list at once: no other
// entry's "删除" comes under the pointer (the list clamped to its new end and moved the entries down
// by the height lost).
TEST_F(SettingsScreensTest, ADeleteAtTheEndOfTheMemoriesLeavesTheEntriesAboveWhereTheyAre)
{
    state->conversations().sessionStore().startNewSession(QString());
    for (int i = 0; i < 14; ++i)
        state->conversations().memory().edit(MemoryEdit::add(MemoryBlock::notes, u("Convention %1 of the team").arg(i)));
    SettingsViewModel& settings = makeModel();
    ASSERT_TRUE(show(settings));
    window.resize(680, 520);
    root->setSize(window.size());
    settings.selectPage(u("memory"));
    settle();
    QQuickItem* list = named(u("memoryScroller"));
    ASSERT_TRUE(list);
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    settle();
    // Where each entry's text lies, by its text.
    const auto places = [&] {
        std::map<QString, qreal> found;
        for (QQuickItem* item : visibleItems()) {
            if (item->objectName() == u("memoryText")
                && item->mapRectToScene(item->boundingRect()).intersects(QRectF(QPointF(), window.size())))
                found[item->property("text").toString()] = item->mapToScene(QPointF()).y();
        }
        return found;
    };
    QQuickItem* lastDelete = nullptr;
    for (QQuickItem* item : visibleItems()) {
        if (item->objectName() == u("deleteMemory")
            && (!lastDelete || item->mapToScene(QPointF()).y() > lastDelete->mapToScene(QPointF()).y()))
            lastDelete = item;
    }
    ASSERT_TRUE(lastDelete);
    const QPointF at = test::sceneCentre(*lastDelete);
    std::map<QString, qreal> expected = places();
    ASSERT_GT(expected.size(), 1u);
    // The lowest entry shown is the last one, whose "删除" is pressed.
    const QString gone = test::lowestShown(expected);
    expected.erase(gone);
    QMetaObject::invokeMethod(lastDelete, "clicked");
    settle();
    settle();
    const auto after = places();
    ASSERT_FALSE(after.count(gone));
    EXPECT_EQ(test::stillShown(after, expected), expected);
    EXPECT_FALSE(test::namedItemUnder(window, u("deleteMemory"), at)) << test::namesUnder(window, at).toStdString();
    delete root;
    root = nullptr;
}

// At the memory page's end an edit's outcome comes in the status line below the list, and the page's
// end stays in sight above it: the notes' add field and "添加" the user just used, at the least and
// the default size, in either language, for an add and for its undo.
TEST_F(SettingsScreensTest, AnEditsOutcomeAtTheMemoryPagesEndLeavesItsAddFieldInSight)
{
    state->conversations().sessionStore().startNewSession(QString());
    for (int i = 0; i < 14; ++i)
        state->conversations().memory().edit(MemoryEdit::add(MemoryBlock::notes, u("Convention %1 of the team").arg(i)));
    int inputTime = 0;
    for (const VeskLanguage language : {VeskLanguage(VeskLanguage::zhHans), VeskLanguage(VeskLanguage::en)}) {
        for (const QSize size : {QSize(680 - 245, 520), QSize(800 - 245, 600)}) {
            SCOPED_TRACE(language.rawValue().toStdString() + " " + std::to_string(size.width()));
            VeskLanguage::setCurrent(language);
            delete root;
            root = nullptr;
            SettingsViewModel& settings = makeModel();
            ASSERT_TRUE(show(settings));
            window.resize(size);
            root->setSize(window.size());
            settings.selectPage(u("memory"));
            settle();
            QQuickItem* list = named(u("memoryScroller"));
            ASSERT_TRUE(list);
            QMetaObject::invokeMethod(list, "positionViewAtEnd");
            settle();
            // The lowest of the named items: the notes' own, at the page's end.
            const auto lowest = [&](const QString& name) {
                QQuickItem* found = nullptr;
                for (QQuickItem* item : visibleItems()) {
                    if (item->objectName() == name && (!found || item->mapToScene(QPointF()).y() > found->mapToScene(QPointF()).y()))
                        found = item;
                }
                return found;
            };
            // What of the page's end the list's view does not show whole.
            const auto cut = [&] {
                const QRectF view = list->mapRectToScene(QRectF(0, 0, list->width(), list->height())).adjusted(-0.5, -0.5, 0.5, 0.5);
                QStringList found;
                for (const char* name : {"addMemoryText", "addMemory"}) {
                    QQuickItem* item = lowest(QString::fromLatin1(name));
                    if (!item || !view.contains(item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))))
                        found.append(QString::fromLatin1(name));
                }
                return found.join(u", ").toStdString();
            };
            ASSERT_EQ(cut(), "");
            QObject* page = settings.pageModel(u("memory"));
            ASSERT_TRUE(page);
            QMetaObject::invokeMethod(page, "setNewText", Q_ARG(QString, u("notes")), Q_ARG(QString, u("Reports go out on Fridays")));
            settle();
            QQuickItem* add = lowest(u("addMemory"));
            ASSERT_TRUE(add);
            test::clickAt(window, test::sceneCentre(*add), inputTime);
            settle();
            settle();
            QQuickItem* line = named(u("statusLine"));
            ASSERT_TRUE(line) << "the add's outcome is not shown";
            EXPECT_EQ(cut(), "") << "the status line took the page's end out of sight";
            EXPECT_EQ(test::controlsUnder(window, *line).join(u("; ")).toStdString(), "");
            QQuickItem* undo = named(u("undoButton"));
            ASSERT_TRUE(undo);
            test::clickAt(window, test::sceneCentre(*undo), inputTime);
            settle();
            settle();
            EXPECT_EQ(cut(), "") << "the undo's outcome took the page's end out of sight";
        }
    }
    delete root;
    root = nullptr;
}

// A double-click on a memory entry's "删除" removes that entry only, and the undo brings it back: the
// next entry, which moves up under the pointer, stays.
TEST_F(SettingsScreensTest, ADoubleClickOnAMemorysDeleteRemovesThatEntryOnly)
{
    const DoubleClickGuard guard;
    int inputTime = 0;
    // A conversation to journal the page's edits in, so that they can be undone.
    state->conversations().sessionStore().startNewSession(QString());
    for (const char* text : {"First fact", "Second fact", "Third fact"})
        state->conversations().memory().edit(MemoryEdit::add(MemoryBlock::profile, u(text)));
    const auto entries = [&] {
        QStringList texts;
        for (const MemoryEntry& entry : state->conversations().memoryStore()->entries())
            texts.append(entry.text);
        texts.sort();
        return texts.join(u'|');
    };
    SettingsViewModel& settings = makeModel();
    ASSERT_TRUE(show(settings));
    settings.selectPage(u("memory"));
    settle();
    QQuickItem* first = nullptr;
    for (QQuickItem* item : visibleItems()) {
        if (item->objectName() == u("deleteMemory")
            && (!first || item->mapToScene(QPointF()).y() < first->mapToScene(QPointF()).y()))
            first = item;
    }
    ASSERT_TRUE(first);
    const QPointF at = test::sceneCentre(*first);
    test::doubleClickAt(window, at, inputTime, [&] {
        settle();
        EXPECT_TRUE(test::comesUnder(window, u("deleteMemory"), at))
            << test::namesUnder(window, at).toStdString();
    });
    EXPECT_EQ(state->conversations().memoryStore()->entries().size(), 2) << entries().toStdString();
    QQuickItem* undo = named(u("undoButton"));
    ASSERT_TRUE(undo);
    QMetaObject::invokeMethod(undo, "clicked");
    settle();
    EXPECT_EQ(entries(), u("First fact|Second fact|Third fact"));
}

// "编辑" on a memory entry, pressed from the keyboard, leaves the focus in the field it opens, so
// what is typed next goes into the entry, and "取消" gives it back to "编辑"; in both languages.
TEST_F(SettingsScreensTest, EditingAMemoryEntryPutsTheFocusInItsField)
{
    state->conversations().memory().edit(MemoryEdit::add(MemoryBlock::profile, u("偏好用中文回复")));
    for (const VeskLanguage language : {VeskLanguage(VeskLanguage::zhHans), VeskLanguage(VeskLanguage::en)}) {
        SCOPED_TRACE(language.rawValue().toStdString());
        VeskLanguage::setCurrent(language);
        delete root;
        root = nullptr;
        SettingsViewModel& settings = makeModel();
        ASSERT_TRUE(show(settings));
        settings.selectPage(u("memory"));
        auto* memory = qobject_cast<MemorySettingsPageModel*>(settings.pageModel(u("memory")));
        ASSERT_TRUE(memory);
        settle();
        window.requestActivate();
        QQuickItem* edit = named(u("editMemory"));
        ASSERT_TRUE(edit);
        edit->forceActiveFocus(Qt::TabFocusReason);
        press(Qt::Key_Return, QString());
        settle();
        ASSERT_NE(memory->editingID(), QString());
        QQuickItem* focused = window.activeFocusItem();
        ASSERT_TRUE(focused);
        EXPECT_TRUE(focused->inherits("QQuickTextEdit") && focused->isVisible()) << focused->metaObject()->className();
        keep(u("settings_memory_editing"));
        press(Qt::Key_Exclam, u("!"));
        EXPECT_EQ(memory->editText(), u("偏好用中文回复!"));
        // Tab goes on to "取消"; once the editor closes the keys are back on the row's "编辑".
        press(Qt::Key_Tab, QString());
        press(Qt::Key_Return, QString());
        settle();
        EXPECT_EQ(memory->editingID(), QString());
        ASSERT_TRUE(window.activeFocusItem());
        EXPECT_EQ(window.activeFocusItem()->objectName().toStdString(), "editMemory");
    }
}

// A memory deleted from the keyboard leaves the keys on the next entry's "删除" (on the one before
// it when it was the last), never back at the window's first control.
TEST_F(SettingsScreensTest, DeletingAMemoryByTheKeysLeavesThemOnTheNextEntrysDelete)
{
    const RowRemovalFocus focus;
    for (const char* text : {"偏好用中文回复", "周报周五发", "会议不超过半小时"})
        state->conversations().memory().edit(MemoryEdit::add(MemoryBlock::profile, QString::fromUtf8(text)));
    SettingsViewModel& settings = makeModel();
    ASSERT_TRUE(show(settings));
    settings.selectPage(u("memory"));
    auto* memory = qobject_cast<MemorySettingsPageModel*>(settings.pageModel(u("memory")));
    ASSERT_TRUE(memory);
    settle();
    window.requestActivate();
    // The entry a "删除" belongs to, by its text.
    const auto entryOf = [](const QQuickItem* item) {
        for (const QQuickItem* up = item; up; up = up->parentItem()) {
            if (up->objectName() == u("memoryRow"))
                return up->property("modelData").toMap().value(u("text")).toString();
        }
        return QString();
    };
    const auto deletes = [&] {
        QList<QQuickItem*> found;
        for (QQuickItem* item : visibleItems()) {
            if (item->objectName() == u("deleteMemory"))
                found.append(item);
        }
        std::sort(found.begin(), found.end(), [](const QQuickItem* a, const QQuickItem* b) {
            return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
        });
        return found;
    };
    const QList<QQuickItem*> shown = deletes();
    ASSERT_EQ(shown.size(), 3);
    const QString second = entryOf(shown.at(1));
    const QString third = entryOf(shown.at(2));
    shown.first()->forceActiveFocus(Qt::TabFocusReason);
    press(Qt::Key_Space, u(" "));
    settle();
    settle();
    QQuickItem* focused = window.activeFocusItem();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->objectName().toStdString(), "deleteMemory");
    EXPECT_EQ(entryOf(focused).toStdString(), second.toStdString()) << "the entry that took the deleted one's place";

    deletes().last()->forceActiveFocus(Qt::TabFocusReason);
    press(Qt::Key_Space, u(" "));
    settle();
    settle();
    focused = window.activeFocusItem();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->objectName().toStdString(), "deleteMemory");
    EXPECT_EQ(entryOf(focused).toStdString(), second.toStdString()) << "the last went: the one before it";
    EXPECT_NE(entryOf(focused), third);
}

// "回滚到此版本" pressed from the keyboard opens the question with the keys on its confirming
// button, so Return answers it; in both languages.
TEST_F(SettingsScreensTest, TheRollbackQuestionOpensWithTheKeysOnItsButton)
{
    const std::optional<SkillVersionService> service = state->conversations().skills().versionService();
    ASSERT_TRUE(service);
    for (const VeskLanguage language : {VeskLanguage(VeskLanguage::zhHans), VeskLanguage(VeskLanguage::en)}) {
        SCOPED_TRACE(language.rawValue().toStdString());
        VeskLanguage::setCurrent(language);
        // The file differs from the first version (each round rolls back to it).
        ASSERT_TRUE(std::holds_alternative<SkillChangeApplied>(
            service->patch(u("派发前检查"), u("不要猜。"), u("不要猜，先问用户。"), std::nullopt, std::nullopt)));
        SkillVersionsPageModel* skills = showSkill(u("派发前检查"));
        ASSERT_TRUE(skills);
        settle();
        window.requestActivate();
        const qsizetype versions = skills->versions().size();
        // Every row offers both, the newest included; the oldest version's is at the list's end.
        QQuickItem* rollback = nullptr;
        qsizetype rollbacks = 0, diffs = 0;
        for (QQuickItem* item : visibleItems()) {
            rollbacks += item->objectName() == u("rollbackButton");
            diffs += item->objectName() == u("diffWithCurrentButton");
            rollback = item->objectName() == u("rollbackButton") ? item : rollback;
        }
        EXPECT_EQ(rollbacks, versions);
        EXPECT_EQ(diffs, versions);
        ASSERT_TRUE(rollback);
        rollback->forceActiveFocus(Qt::TabFocusReason);
        press(Qt::Key_Space, u(" "));
        settle();
        ASSERT_GT(skills->pendingRollback(), 0);
        ASSERT_TRUE(window.activeFocusItem());
        EXPECT_EQ(window.activeFocusItem()->objectName().toStdString(), "confirmRollback");
        keep(u("settings_skill_rollback_keys"));
        press(Qt::Key_Return, QString());
        settle();
        EXPECT_EQ(skills->pendingRollback(), 0);
        EXPECT_EQ(skills->versions().size(), versions + 1) << skills->message().toStdString();
    }
}

// A skill's diff wraps its long lines inside its panel, so each is read whole without scrolling
// sideways: in the settings window and on the page in the main window at 800 × 600 and 680 × 520,
// in both languages.
TEST_F(SettingsScreensTest, ASkillsDiffWrapsItsLinesInsideThePanel)
{
    const std::optional<SkillVersionService> service = state->conversations().skills().versionService();
    ASSERT_TRUE(service);
    ASSERT_TRUE(std::holds_alternative<SkillChangeApplied>(
        service->patch(u("派发前检查"), u("不要猜。"),
                       u("不要猜：范围说不清时先问用户，不要替他决定派发哪几项任务，也不要把几项任务合并成一项；"
                         "用户说过的范围以他的原话为准 (never guess the scope: ask the user, in their own words)"),
                       std::nullopt, std::nullopt)));
    for (const VeskLanguage language : {VeskLanguage(VeskLanguage::zhHans), VeskLanguage(VeskLanguage::en)}) {
        SCOPED_TRACE(language.rawValue().toStdString());
        VeskLanguage::setCurrent(language);
        SkillVersionsPageModel* skills = showSkill(u("派发前检查"));
        ASSERT_TRUE(skills);
        skills->showDiff(1, 2);
        ASSERT_FALSE(skills->diffText().isEmpty());
        for (const QSize size : {QSize(940, 720), QSize(800 - 245, 600), QSize(680 - 245, 520)}) {
            SCOPED_TRACE(size.width());
            window.resize(size);
            root->setSize(size);
            settle();
            QQuickItem* diff = named(u("diffText"));
            ASSERT_TRUE(diff);
            QQuickItem* view = diff->parentItem();
            while (view && !view->inherits("QQuickScrollView"))
                view = view->parentItem();
            ASSERT_TRUE(view);
            const qreal right = diff->mapToItem(view, QPointF(diff->width(), 0)).x();
            EXPECT_LE(right, view->width() + 0.5) << "the diff runs past its panel";
            EXPECT_LE(diff->property("contentWidth").toReal(), diff->width() + 0.5) << "a line runs past the diff's width";
            EXPECT_GT(diff->property("lineCount").toInt(), skills->diffText().count(u'\n') + 1) << "no line wrapped";
            // The panel in view for the image.
            QQuickItem* panel = named(u("diffPanel"));
            ASSERT_TRUE(panel);
            for (QQuickItem* up = panel->parentItem(); up; up = up->parentItem()) {
                if (up->inherits("QQuickFlickable")) {
                    const QQuickItem* content = up->property("contentItem").value<QQuickItem*>();
                    up->setProperty("contentY", std::max(0.0, panel->mapToItem(content, QPointF(0, 0)).y() - 40));
                    break;
                }
            }
            keep(u("settings_skill_diff_%1").arg(size.width()));
        }
    }
}

// The memory page on the main window's settings, at its least size (680 × 520 less the sidebar)
// and a wide one, in both languages: each entry's "编辑" and "删除" whole inside its row and the
// window, beside the entry's text, the source and the date giving way under it instead; the page
// settles without feeding a size back into itself.
TEST_F(SettingsScreensTest, TheMemoryRowsKeepTheirButtonsInsideTheMainWindow)
{
    test::BindingLoopLog loops;
    state->conversations().memory().edit(MemoryEdit::add(MemoryBlock::profile, u("偏好用中文回复，周报用表格")));
    state->conversations().memory().edit(MemoryEdit::add(MemoryBlock::notes, u("部署口令 ZX-SECRET-41 别外传")));
    state->conversations().memoryStore()->setScreening(std::make_shared<BlockingWord>(u("ZX-SECRET")));
    for (const VeskLanguage language : {VeskLanguage(VeskLanguage::zhHans), VeskLanguage(VeskLanguage::en)}) {
        SCOPED_TRACE(language.rawValue().toStdString());
        VeskLanguage::setCurrent(language);
        delete root;
        root = nullptr;
        SettingsViewModel& settings = makeModel();
        ASSERT_TRUE(show(settings));
        settings.selectPage(u("memory"));
        for (const QSize size : {QSize(680 - 245, 520), QSize(1280 - 245, 950)}) {
            SCOPED_TRACE(size.width());
            window.resize(size);
            root->setSize(size);
            settle();
            // The entries lie below the page's header: the page at its end shows them.
            QQuickItem* list = named(u("memoryScroller"));
            ASSERT_TRUE(list);
            QMetaObject::invokeMethod(list, "positionViewAtEnd");
            keep(u("settings_memory_main_window_%1").arg(size.width()));
            for (const QString& fault : test::wholenessFaults(window, root))
                ADD_FAILURE() << fault.toStdString();
            int rows = 0;
            for (QQuickItem* row : visibleItems()) {
                if (row->objectName() != u("memoryRow"))
                    continue;
                ++rows;
                const auto inRow = [&](const QString& name) -> QQuickItem* {
                    for (QQuickItem* item : visibleItems()) {
                        if (item->objectName() == name && row->isAncestorOf(item))
                            return item;
                    }
                    return nullptr;
                };
                const auto rect = [&](const QQuickItem* item) {
                    return item->mapRectToItem(row, QRectF(0, 0, item->width(), item->height()));
                };
                QQuickItem* text = inRow(u("memoryText"));
                ASSERT_TRUE(text);
                for (const QString& name : {u("editMemory"), u("deleteMemory")}) {
                    SCOPED_TRACE(name.toStdString());
                    QQuickItem* button = inRow(name);
                    ASSERT_TRUE(button);
                    EXPECT_LE(rect(button).right(), row->width() + 0.5) << "past its row";
                    EXPECT_LE(button->mapToItem(root, QPointF(button->width(), 0)).x(), root->width() + 0.5) << "past the window";
                    EXPECT_GE(button->width(), button->implicitWidth() - 0.5) << "squeezed";
                    EXPECT_GE(rect(button).left(), rect(text).right()) << "over the entry's text";
                }
            }
            EXPECT_EQ(rows, 2);
        }
    }
    EXPECT_EQ(loops.take(), QStringList());
}

// A showing makes what it shows: the page of the router's tab and no other first, the dialogs once
// one is asked for, and the running applications only when the capture page shows them (once for
// each appearance).
TEST_F(SettingsScreensTest, AShowingMakesOnlyWhatItShows)
{
    PressableAccessible::install();
    runningApps({u("org.a.Alpha"), u("org.b.Beta")});
    CountingScope counting(*scope);
    SettingsViewModel settings(settingsDependencies(*state, router, counting, *updater));
    ASSERT_TRUE(show(settings));
    settle();
    EXPECT_EQ(settings.page(), u("system"));
    QQuickItem* languages = named(u("languagePicker"));
    ASSERT_TRUE(languages);
    // Its capsules are of one height (the Latin "English" as the Chinese ones), and a screen reader
    // hears each as one of the language choices, with the one chosen.
    QList<qreal> heights;
    int chosen = 0;
    QList<QQuickItem*> segments;
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (item->inherits("QQuickAbstractButton") && item->isVisible())
            segments << item;
        for (QQuickItem* child : item->childItems())
            collect(child);
    };
    collect(languages);
    for (QQuickItem* item : segments) {
        heights << item->height();
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(item);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->role(), QAccessible::RadioButton);
        EXPECT_EQ(read->text(QAccessible::Name),
                  L10n::format(u("%@：%@"), L10n::string(u("界面与 AI 语言")), item->property("text").toString()));
        chosen += read->state().checked ? 1 : 0;
    }
    ASSERT_GE(heights.size(), 2);
    EXPECT_EQ(*std::min_element(heights.begin(), heights.end()), *std::max_element(heights.begin(), heights.end()));
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(counting.listings, 0);
    EXPECT_FALSE(root->findChild<QObject*>(u("wipeDialog")));

    settings.setConfirmWipeCapture(true);
    settle();
    QObject* wipe = root->findChild<QObject*>(u("wipeDialog"));
    ASSERT_TRUE(wipe);
    EXPECT_TRUE(wipe->property("visible").toBool());
    settings.setConfirmWipeCapture(false);
    settle();
    EXPECT_FALSE(wipe->property("visible").toBool());

    settings.selectPage(u("capture"));
    settle();
    EXPECT_TRUE(named(u("appSwitch:org.b.Beta")));
    settings.selectPage(u("privacy"));
    settings.selectPage(u("capture"));
    settle();
    EXPECT_EQ(counting.listings, 1);

    // Shown again on the capture page: the applications started since then are listed.
    runningApps({u("org.a.Alpha"), u("org.b.Beta"), u("org.c.Gamma")});
    router.setSelectedSettingsTab(NavigationRouter::SettingsTab::recording);
    settings.appear();
    settle();
    EXPECT_EQ(counting.listings, 2);
    EXPECT_TRUE(named(u("appSwitch:org.c.Gamma")));
    delete root;  // before the model it shows
    root = nullptr;
}

// Every control of a page is reached with Tab, and Space flips the switch that has the focus.
TEST_F(SettingsScreensTest, TheKeyboardReachesEveryControl)
{
    SettingsViewModel& settings = makeModel();
    ASSERT_TRUE(show(settings));
    settings.selectPage(u("capture"));
    settle();
    window.requestActivate();
    root->forceActiveFocus();
    QSet<QQuickItem*> reached;
    bool toggledSmartCapture = false;
    for (int i = 0; i < 80; ++i) {
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &tab);
        QKeyEvent tabUp(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &tabUp);
        QQuickItem* focused = window.activeFocusItem();
        ASSERT_TRUE(focused);
        reached.insert(focused);
        if (!toggledSmartCapture && focused->parentItem() && focused->parentItem()->objectName() == u("smartCaptureSwitch")) {
            const bool before = state->settings().smartCapture();
            QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, u(" "));
            QCoreApplication::sendEvent(&window, &space);
            QKeyEvent spaceUp(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, u(" "));
            QCoreApplication::sendEvent(&window, &spaceUp);
            EXPECT_NE(state->settings().smartCapture(), before);
            toggledSmartCapture = true;
        }
    }
    EXPECT_TRUE(toggledSmartCapture);
    // The sidebar rows and the page's controls share the chain.
    EXPECT_GE(reached.size(), 20);
}


// The saved key on the privacy page, read as a program on the accessibility bus reads the window:
// while masked, no element's name, description, value, text or selection holds it or a part of
// it, the key's field is a password field, and a copy of the whole field puts none of it on the
// clipboard. The reveal button shows the key in the field, and hiding it again takes it away.
TEST_F(SettingsScreensTest, TheSavedKeyIsOnScreenOnlyWhenRevealedAndNeverOnTheAccessibilityBus)
{
    const QString key = u("sk-live-7f3a9c2e41b8d05f");
    const QString part = u("7f3a9c2e");
    SettingsViewModel& settings = makeModel();
    settings.setEditingAPIKey(key);
    settings.saveAPIKey();
    ASSERT_EQ(state->settings().apiKey(), key);
    ASSERT_TRUE(show(settings));
    settings.selectPage(u("privacy"));
    settle();
    QQuickItem* input = named(u("apiKeyInput"));
    ASSERT_TRUE(input);
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(input);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->role(), QAccessible::EditableText);
    EXPECT_TRUE(field->state().passwordEdit);
    ASSERT_TRUE(field->textInterface());
    EXPECT_EQ(field->textInterface()->characterCount(), key.size()) << "one mask character for each of the key's";
    EXPECT_EQ(test::accessibleTextsHolding(window, part).join(u'|').toStdString(), "");
    QMetaObject::invokeMethod(input, "selectAll");
    QGuiApplication::clipboard()->setText(u("before"));
    QMetaObject::invokeMethod(input, "copy");
    EXPECT_FALSE(QGuiApplication::clipboard()->text().contains(part));
    EXPECT_EQ(test::accessibleTextsHolding(window, part).join(u'|').toStdString(), "") << "the whole field selected";
    EXPECT_EQ(input->property("text").toString().count(part), 0);

    ASSERT_TRUE(named(u("revealKey")));
    QMetaObject::invokeMethod(named(u("revealKey")), "clicked");
    settle();
    EXPECT_TRUE(settings.showAPIKey());
    EXPECT_EQ(input->property("text").toString(), key);
    QMetaObject::invokeMethod(named(u("revealKey")), "clicked");
    settle();
    EXPECT_FALSE(settings.showAPIKey());
    EXPECT_EQ(test::accessibleTextsHolding(window, part).join(u'|').toStdString(), "");
    EXPECT_EQ(settings.editingAPIKey(), key) << "showing and hiding leave the key as it was";
    EXPECT_TRUE(settings.isSaveDisabled()) << "nothing to save";
}

} // namespace
} // namespace vesk
