#include "core/connectors/connector_catalogue.h"
#include "core/execution/agent_execution_status.h"
#include "ui/kit/system_symbols.h"
#include "ui/kit/theme_colors.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(SystemSymbolsTest, EverySymbolOfTheScreensHasAGlyphInTheFont)
{
    const char* const names[] = {"square.grid.2x2", "briefcase", "target", "clock.arrow.circlepath", "lightbulb",
                                 "lightbulb.max", "chart.pie", "brain.head.profile", "checkmark.circle", "video",
                                 "chart.bar.fill", "chart.line.uptrend.xyaxis", "square.grid.3x3.topleft.filled",
                                 "gauge.with.dots.needle.33percent", "lock.fill", "arrow.up.circle.fill", "xmark",
                                 "doc.text.magnifyingglass", "arrow.clockwise", "photo", "square.and.arrow.up",
                                 "sun.max", "checklist", "arrow.triangle.2.circlepath", "person", "person.text.rectangle",
                                 "link", "exclamationmark.triangle.fill", "checkmark.circle.fill", "largecircle.fill.circle",
                                 "circle", "checkmark.square.fill", "square", "slider.horizontal.3", "hand.raised",
                                 "rectangle.dashed.badge.record", "bubble.left.and.text.bubble.right", "lock.shield",
                                 "arrow.down.circle", "checkmark.seal", "circle.dashed", "chevron.right", "record.circle",
                                 "chevron.left", "folder", "play.rectangle", "hand.thumbsup", "hand.thumbsup.fill",
                                 "hand.thumbsdown", "hand.thumbsdown.fill", "pause.fill", "play.fill", "stop.fill",
                                 "terminal", "timer", "arrow.uturn.backward", "arrow.uturn.backward.circle",
                                 "arrow.uturn.backward.circle.fill",
                                 "archivebox", "arrow.down", "arrow.up", "arrow.up.right", "doc.text", "ellipsis", "exclamationmark.circle", "flame", "pin.fill", "quote.bubble", "quote.opening", "rays", "return", "sidebar.right", "sidebar.trailing", "square.and.pencil", "tray.and.arrow.down.fill",
                                 "magnifyingglass.circle.fill", "app", "cursorarrow.click.2", "wand.and.stars",
                                 "photo.on.rectangle.angled", "bolt.horizontal.circle.fill", "checkmark", "doc.on.doc",
                                 "checkmark.seal.fill", "person.crop.circle.badge.questionmark",
                                 "questionmark.circle.fill", "hand.raised.fill", "viewfinder", "camera.viewfinder",
                                 "list.bullet"};
    const QFontMetrics metrics(QFont(SystemSymbols::fontFamily()));
    for (const char* name : names) {
        const QString glyph = SystemSymbols::glyphFor(QString::fromUtf8(name));
        EXPECT_NE(glyph, SystemSymbols::glyphFor(QStringLiteral("no.such.symbol"))) << name;
        EXPECT_TRUE(metrics.inFontUcs4(glyph.toUcs4().first())) << name;
    }
}

// Every symbol name the views and their models write (a dotted name such as "note.text", or the
// name of a SystemSymbol or an icon tile) has a glyph of its own: a missing one shows as a "•".
TEST(SystemSymbolsTest, EveryNameWrittenInTheScreensHasAGlyph)
{
    const QString root = QDir::cleanPath(QStringLiteral(VESK_TEST_DATA) + QStringLiteral("/../../../src/ui"));
    static const QRegularExpression dotted(QStringLiteral("\"([a-z][a-z0-9]*(?:\\.[a-z0-9]+)+)\""));
    static const QRegularExpression named(
        QStringLiteral("\\b(?:SystemSymbol|IconTile)\\s*\\{[^}]*?\\b(?:name|symbol)\\s*:\\s*\"([a-z0-9.]+)\""));
    static const QRegularExpression notSymbol(QStringLiteral("\\.(qml|png|json|md|jpg|sqlite|db)$"));
    const QString missing = SystemSymbols::glyphFor(QStringLiteral("no.such.symbol"));
    int files = 0;
    QStringList without;
    for (QDirIterator it(root, {QStringLiteral("*.qml"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QString source = QString::fromUtf8(file.readAll());
        ++files;
        QStringList names;
        for (auto m = dotted.globalMatch(source); m.hasNext();)
            names.append(m.next().captured(1));
        for (auto m = named.globalMatch(source); m.hasNext();)
            names.append(m.next().captured(1));
        for (const QString& name : names) {
            if (!notSymbol.match(name).hasMatch() && SystemSymbols::glyphFor(name) == missing)
                without.append(QDir(root).relativeFilePath(path) + QStringLiteral(": ") + name);
        }
    }
    ASSERT_GT(files, 100) << "the views were not found at " << root.toStdString();
    without.removeDuplicates();
    EXPECT_TRUE(without.isEmpty()) << without.join(QLatin1Char('\n')).toStdString();
}

// A glyph stands for one meaning: two names drawn alike are one thing in two forms (filled or not,
// with or without a badge that changes nothing the user reads). A goal's delete drawn as a step's
// remove, or the notifications' bell as the microphone, leaves the user guessing which one a
// control does.
TEST(SystemSymbolsTest, NoTwoMeaningsShareAGlyph)
{
    const QList<QStringList> oneMeaning = {
        {"checkmark", "checkmark.circle", "checkmark.seal", "checkmark.seal.fill", "checkmark.shield", "checkmark.shield.fill"},
        {"person", "person.crop.circle", "person.crop.circle.badge.checkmark", "person.badge.key", "person.2", "person.crop.rectangle"},
        {"person.fill", "person.2.fill", "person.crop.circle.fill", "person.badge.key.fill", "person.badge.shield.checkmark.fill",
         "person.2.crop.square.stack"},
        {"exclamationmark.triangle", "exclamationmark.triangle.fill", "exclamationmark.circle", "exclamationmark.circle.fill",
         "exclamationmark.shield.fill", "externaldrive.badge.exclamationmark"},
        // A message (one bubble or a letter) is not a conversation (two bubbles): DingTalk's and
        // WeChat's cards stand side by side on the connectors' grid.
        {"bubble.left.and.text.bubble.right", "message.fill", "bubble.left.and.exclamationmark.bubble.right", "envelope.fill"},
        {"bubble.left.and.bubble.right", "bubble.left.and.bubble.right.fill"},
        {"doc.text", "doc.text.fill", "doc.richtext", "doc.text.magnifyingglass"},
        {"sun.max", "sun.max.fill", "sunrise.fill", "rays"},
        {"questionmark.circle", "questionmark.circle.fill", "questionmark.diamond"},
        {"sparkles", "sparkles.rectangle.stack", "sparkles.tv", "wand.and.stars"},
        {"square.and.pencil", "pencil.circle.fill", "note.text", "text.badge.plus"},
        {"clock", "clock.arrow.circlepath", "timer"},
        {"lightbulb", "lightbulb.max", "lightbulb.fill"},
        {"lock.fill", "lock.shield", "shield.lefthalf.filled"},
        {"photo", "photo.on.rectangle", "photo.on.rectangle.angled"},
        {"checklist", "checkmark.square.fill", "checkmark.rectangle.stack.fill"},
        {"sidebar.left", "sidebar.right", "sidebar.trailing"},
        {"paperplane", "paperplane.fill", "arrow.forward.circle.fill"},
        {"eye.slash", "bell.slash.fill", "icloud.slash"},
        {"text.quote", "quote.bubble", "quote.opening"},
        {"target", "scope"},
        {"brain", "brain.head.profile"},
        {"arrow.clockwise", "clock.arrow.2.circlepath"},
        {"stop.fill", "stop.circle.fill"},
        {"person.text.rectangle", "person.text.rectangle.fill"},
        {"hand.raised", "hand.raised.fill"},
        {"bolt.fill", "bolt.horizontal.circle.fill"},
        {"circle.dashed", "circle.dotted"},
        {"folder", "folder.badge.gearshape"},
        {"play.circle", "play.rectangle"},
        {"xmark.circle.fill", "xmark.octagon.fill"},
        {"xmark.circle", "xmark.octagon"},
        {"plus.circle", "plus.circle.fill"},
        {"chevron.down", "chevron.down.circle.fill"},
        {"viewfinder", "camera.viewfinder"},
        {"bell.badge", "bell.badge.fill"},
        {"app", "macwindow.on.rectangle"},
        {"info.circle", "info.circle.fill"},
        {"globe", "globe.badge.chevron.backward"},
        {"arrow.up.right", "arrow.up.right.square"},
        {"magnifyingglass", "magnifyingglass.circle.fill"},
        {"line.3.horizontal.decrease", "line.3.horizontal.decrease.circle"},
        {"mic", "mic.fill"},
        {"pause.fill", "pause.circle.fill"},
        {"arrow.uturn.backward.circle", "arrow.uturn.backward.circle.fill"},
        {"books.vertical", "books.vertical.fill"},
    };
    const auto meaningOf = [&](const QString& name) {
        for (qsizetype i = 0; i < oneMeaning.size(); ++i) {
            if (oneMeaning.at(i).contains(name))
                return i;
        }
        return qsizetype(-1);
    };
    QHash<QString, QStringList> drawnAs;
    for (const QString& name : SystemSymbols::symbolNames())
        drawnAs[SystemSymbols::glyphFor(name)].append(name);
    ASSERT_GT(drawnAs.size(), 100);
    QStringList alike;
    for (auto it = drawnAs.cbegin(); it != drawnAs.cend(); ++it) {
        QStringList names = it.value();
        names.sort();
        for (const QString& name : names) {
            if (name != names.constFirst() && (meaningOf(name) < 0 || meaningOf(name) != meaningOf(names.constFirst()))) {
                alike.append(it.key() + QStringLiteral(": ") + names.join(QStringLiteral(", ")));
                break;
            }
        }
    }
    alike.sort();
    EXPECT_TRUE(alike.isEmpty()) << alike.join(QLatin1Char('\n')).toStdString();

    // A goal's delete and its step's remove sit in one column: both drawn by the symbols' own font.
    const QFontMetrics metrics(QFont(SystemSymbols::fontFamily()));
    for (const char* name : {"trash", "xmark"})
        EXPECT_TRUE(metrics.inFontUcs4(SystemSymbols::glyphFor(QString::fromLatin1(name)).toUcs4().first())) << name;
}

// The connectors' grid shows every connector by its symbol: two connectors given symbols of their
// own are drawn apart (DingTalk's and WeChat's were one envelope), those given one symbol alike.
TEST(SystemSymbolsTest, ConnectorsOfTwoSymbolsAreDrawnApart)
{
    const QList<ConnectorInfo>& connectors = ConnectorInfo::all();
    ASSERT_GE(connectors.size(), 2);
    const QFontMetrics metrics(QFont(SystemSymbols::fontFamily()));
    for (const ConnectorInfo& one : connectors) {
        const QString glyph = SystemSymbols::glyphFor(one.icon);
        EXPECT_TRUE(metrics.inFontUcs4(glyph.toUcs4().first())) << one.name.toStdString();
        for (const ConnectorInfo& other : connectors) {
            if (&one != &other) {
                EXPECT_EQ(glyph == SystemSymbols::glyphFor(other.icon), one.icon == other.icon)
                    << one.name.toStdString() << " and " << other.name.toStdString();
            }
        }
    }
}

TEST(ThemeColorsTest, FollowsTheCurrentPaletteWhenReloaded)
{
    VeskTheme::setAppearance(VeskAppearance::lightClassic);
    ThemeColors colors;
    EXPECT_EQ(colors.cardBg(), VeskPalette::lightClassic().cardBg);
    EXPECT_DOUBLE_EQ(colors.withOpacity(colors.accent(), 0.2).alphaF(), 0.2f);
    EXPECT_NEAR(colors.withOpacity(colors.hoverBg(), 0.5).alphaF(), VeskPalette::lightClassic().hoverBg.alphaF() / 2, 0.01);

    VeskTheme::setAppearance(VeskAppearance::darkLuxury);
    EXPECT_EQ(colors.cardBg(), VeskPalette::lightClassic().cardBg); // until the view rebuilds
    colors.reload();
    EXPECT_EQ(colors.cardBg(), VeskPalette::darkLuxury().cardBg);
    VeskTheme::setAppearance(VeskAppearance::lightClassic);
}

// A run's state is told by its glyph as by its name: states drawn by one symbol share its glyph
// (under way; waiting for a person; done; ended without a known full result), states of two
// symbols never do (a run waiting for the user's word and a run whose result is unknown were both
// "?").
TEST(SystemSymbolsTest, EachRunStateMeaningHasAGlyphOfItsOwn)
{
    using S = AgentExecutionStatus;
    const QList<QList<S>> oneMeaning = {
        {S::preparing, S::openingTool, S::locatingSession, S::running},
        {S::awaitingConfirmation, S::awaitingUser},
        {S::delivered},
        {S::completed, S::verified},
        {S::partiallyCompleted, S::resultUnknown},
        {S::failed},
        {S::cancelled},
    };
    QStringList alike;
    QStringList apart;
    for (qsizetype i = 0; i < oneMeaning.size(); ++i) {
        for (const S a : oneMeaning.at(i)) {
            if (SystemSymbols::glyphFor(systemImage(a)) != SystemSymbols::glyphFor(systemImage(oneMeaning.at(i).constFirst())))
                apart.append(toRaw(a) + QStringLiteral(" and ") + toRaw(oneMeaning.at(i).constFirst()));
        }
        for (qsizetype j = i + 1; j < oneMeaning.size(); ++j) {
            for (const S a : oneMeaning.at(i)) {
                for (const S b : oneMeaning.at(j)) {
                    if (SystemSymbols::glyphFor(systemImage(a)) == SystemSymbols::glyphFor(systemImage(b)))
                        alike.append(toRaw(a) + QStringLiteral(" and ") + toRaw(b));
                }
            }
        }
    }
    EXPECT_TRUE(alike.isEmpty()) << alike.join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(apart.isEmpty()) << apart.join(QStringLiteral("; ")).toStdString();
}

} // namespace
} // namespace vesk
