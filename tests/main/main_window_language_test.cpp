// Every screen of the main window in one language at a time (rendered offscreen; the images are
// kept when VESK_SCREENSHOT_DIR names a folder).

#include "main_window_fixture.h"
#include "support/quick_items.h"
#include "ui/settings/settings_view_model.h"

namespace vesk {
namespace {

using namespace std::chrono_literals;
using Page = NavigationRouter::Page;
using Screen = ShellModel::Screen;

bool hasHan(const QString& text)
{
    static const QRegularExpression han(QStringLiteral("[\\x{2E80}-\\x{9FFF}\\x{F900}-\\x{FAFF}\\x{FF00}-\\x{FFEF}]"));
    return text.contains(han);
}

// Every screen in English and in Chinese, light and dark: in English no Chinese text that has an
// English form (nor any other of these screens' texts), counts in their English singular and
// plural; each screen's image is kept for a person to look at.
TEST_F(MainWindowTest, EveryScreenSpeaksTheLanguageOfTheRun)
{
    struct Run {
        const char* language;
        VeskAppearance appearance;
        const char* name;
    };
    for (const Run& run : {Run{"en", VeskAppearance::lightClassic, "en_light"}, Run{"zh", VeskAppearance::darkLuxury, "zh_dark"},
                           Run{"en", VeskAppearance::darkLuxury, "en_dark"}, Run{"zh", VeskAppearance::lightClassic, "zh_light"}}) {
        SCOPED_TRACE(run.name);
        const bool english = QByteArray(run.language) == "en";
        const QString suffix = QStringLiteral("_") + QString::fromLatin1(run.name);
        qputenv("VESK_LANGUAGE", run.language);
        makeApp();
        app->state().settings().setAppearance(run.appearance);
        app->state().sessions().updateAppUsageFromCounts({{QStringLiteral("Notes"), 4}});
        settle();
        QStringList seen;
        // In English no text of any screen is in Chinese but the language picker's own name of
        // Chinese; in Chinese none is the English form of a text, nor a date in English.
        static const QSet<QString> englishForms = [] {
            QFile table(QStringLiteral(":/vesk/l10n/en/Localizable.json"));
            QSet<QString> forms;
            if (!table.open(QIODevice::ReadOnly))
                return forms;
            const QJsonObject entries = QJsonDocument::fromJson(table.readAll()).object();
            for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
                const QString form = it.value().isString() ? it.value().toString() : it.value().toObject().value(QStringLiteral("other")).toString();
                if (form != it.key() && form.size() >= 3 && !form.contains(QLatin1Char('%')))
                    forms.insert(form);
            }
            return forms;
        }();
        static const QRegularExpression englishDate(
            QStringLiteral("\\b(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec|Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday)\\b"));
        ASSERT_FALSE(englishForms.isEmpty());
        const auto check = [&](const QString& screen) {
            settle();
            keep(screen + suffix);
            // Every character shown has a glyph in some font of the desktop (else it is a box).
            for (const QString& text : test::textsWithMissingGlyphs(*window()))
                ADD_FAILURE() << screen.toStdString() << " draws a character no font has: " << text.toStdString();
            for (const QString& text : visibleTextValues()) {
                seen.append(text);
                if (english && hasHan(text)) {
                    EXPECT_EQ(text, QStringLiteral("中文"))
                        << screen.toStdString() << ": " << text.toStdString();
                }
                // (The language picker's "English" and the test's application "Notes" are names.)
                if (!english && text != QStringLiteral("English") && text != QStringLiteral("Notes")) {
                    EXPECT_FALSE(englishForms.contains(text)) << screen.toStdString() << ": " << text.toStdString();
                    EXPECT_FALSE(englishDate.match(text).hasMatch()) << screen.toStdString() << ": " << text.toStdString();
                }
            }
        };

        // The texts their screens keep to one line or a few, cut by design.
        const QStringList& mayElide = test::elidedByDesign();

        OnboardingModel& wizard = *shell().onboarding();
        const char* steps[] = {"wizard_1_welcome", "wizard_2_scope", "wizard_3_permissions", "wizard_4_tools", "wizard_5_context"};
        for (const char* step : steps) {
            if (wizard.step() == OnboardingModel::Step::observationScope) {
                wizard.chooseCoverage(true);
                wizard.toggleApp(QStringLiteral("XTerm"));
            }
            check(QString::fromLatin1(step));
            if (wizard.step() != OnboardingModel::Step::context)
                wizard.primaryAction();
        }
        if (english) {
            EXPECT_TRUE(seen.contains(QStringLiteral("2 apps selected"))) << seen.join(u'|').toStdString();
            EXPECT_TRUE(seen.contains(QStringLiteral("5 / 5")));
        }
        // Without a name of the user's, the account panel shows the fixed one.
        if (!english)
            wizard.setInputDisplayName(QStringLiteral("Pemi"));
        wizard.primaryAction();
        ASSERT_EQ(shell().screen(), Screen::dashboard);
        for (const auto& [page, name] : {std::pair{Page::today, "page_today"}, std::pair{Page::tasks, "page_tasks"},
                                         std::pair{Page::insights, "page_insights"}, std::pair{Page::report, "page_report"},
                                         std::pair{Page::history, "page_history"}, std::pair{Page::connectors, "page_connectors"},
                                         std::pair{Page::workspace, "page_workspace"}, std::pair{Page::settings, "page_settings"},
                                         std::pair{Page::routines, "page_routines"}}) {
            router().navigate(page);
            // Also at the window's default and least sizes, for a person to look at.
            for (const auto& [size, sizeName] : {std::pair{QSize(800, 600), "_default"}, std::pair{QSize(680, 520), "_least"}}) {
                window()->resize(size);
                check(QString::fromLatin1(name) + QString::fromLatin1(sizeName));
                // Whole at either size: nothing past the window's or a card's edge, no text cut
                // short where it could wrap, none wrapped letter by letter.
                for (const QString& fault : test::wholenessFaults(*window(), window()->contentItem(), mayElide))
                    ADD_FAILURE() << name << sizeName << ": " << fault.toStdString();
                // The settings' footer shows whole at the window's bottom, without scrolling to it;
                // each of their pages is whole in the window's room.
                if (page == Page::settings) {
                    QQuickItem* footer = find("settingsBottomBar");
                    ASSERT_TRUE(footer);
                    EXPECT_LE(footer->mapToScene(QPointF(0, footer->height())).y(), window()->height() + 0.5) << sizeName;
                    SettingsViewModel* settings = dashboard().settingsPage();
                    ASSERT_TRUE(settings);
                    for (const char* settingsPage : {"capture", "privacy", "notifications", "memory", "relationships", "skills", "context"}) {
                        settings->selectPage(QString::fromLatin1(settingsPage));
                        settle();
                        keep(QStringLiteral("page_settings_%1%2").arg(QString::fromLatin1(settingsPage), QString::fromLatin1(sizeName)) + suffix);
                        for (const QString& fault : test::wholenessFaults(*window(), window()->contentItem(), mayElide))
                            ADD_FAILURE() << settingsPage << sizeName << ": " << fault.toStdString();
                        for (const QString& control : test::plainControls(*window()))
                            ADD_FAILURE() << settingsPage << sizeName << " has a plain control: " << control.toStdString();
                    }
                    settings->selectPage(QStringLiteral("system"));
                }
                // Drawn in the kit's look, like the rest of the window.
                for (const QString& control : test::plainControls(*window()))
                    ADD_FAILURE() << name << sizeName << " has a plain control: " << control.toStdString();
            }
            window()->resize(1100, 760);
            check(QString::fromLatin1(name));
            // The Today page asks for the day's goal, which its starter card takes.
            if (page == Page::today) {
                const QStringList texts = visibleTextValues();
                const QString invitation = english ? QStringLiteral("today's goal") : QString::fromUtf8("今天的目标");
                EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const QString& text) { return text.contains(invitation); }))
                    << texts.join(u'|').toStdString();
            }
        }
        router().navigate(Page::today);
        app->state().settings().setApiKey(QString());
        app->state().startRecording(false);
        ASSERT_TRUE(test::spinUntil([&] { return isRecording() && dashboard().banner()->hasFailure(); }, 10s));
        check(QStringLiteral("dashboard_recording_failure"));
        auto* identity = find("identityButton");
        ASSERT_TRUE(identity);
        QMetaObject::invokeMethod(identity, "clicked");
        check(QStringLiteral("dashboard_account_menu"));
        TearDown();

        qputenv("VESK_LANGUAGE", run.language);
        makeApp(accountServiceUrl());
        app->state().settings().setAppearance(run.appearance);
        check(QStringLiteral("sign_in_gate"));
        TearDown();
    }
}

} // namespace
} // namespace vesk
