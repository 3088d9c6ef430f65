#include "core/startup/release_announcement_policy.h"
#include "core/startup/release_notes_parser.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

QString item(const QString& build, const QString& version, const QString& notes)
{
    QString text = QStringLiteral("<item><title>x</title>");
    if (!build.isNull())
        text += QStringLiteral("<sparkle:version>%1</sparkle:version>").arg(build);
    if (!version.isNull())
        text += QStringLiteral("<sparkle:shortVersionString>%1</sparkle:shortVersionString>").arg(version);
    if (!notes.isNull())
        text += QStringLiteral("<description>\n <![CDATA[") + notes + QStringLiteral("]]> </description>");
    return text + QStringLiteral("</item>");
}

QString feed(const QStringList& items)
{
    return QStringLiteral("<?xml version=\"1.0\"?><rss><channel><!-- <item>hidden</item> -->") + items.join(QString())
           + QStringLiteral("</channel></rss>");
}

TEST(ReleaseNotesParserTest, FindsTheReleasedItemOfABuild)
{
    const QString xml = feed({
        item(QStringLiteral("57"), QStringLiteral("1.4.2-beta"), QStringLiteral("<li>beta</li>")),
        item(QStringLiteral("57"), QStringLiteral("1.4.2"), QStringLiteral("<li>first</li>")),
        item(QStringLiteral("57"), QStringLiteral("1.4.2"), QStringLiteral("<li>second</li>")),
        item(QStringLiteral("58"), QStringLiteral("1.4.3-Beta"), QStringLiteral("<li>capital</li>")),
        item(QStringLiteral(" +59 "), QString(), QStringLiteral("<li>no version</li>")),
        item(QStringLiteral("6x"), QStringLiteral("1.5"), QStringLiteral("<li>bad build</li>")),
        item(QStringLiteral("99999999999999999999"), QStringLiteral("1.6"), QStringLiteral("<li>overflow</li>")),
        item(QString(), QStringLiteral("1.7"), QString()),
    });
    const auto raw = ReleaseNotesParser::rawItems(xml);
    ASSERT_EQ(raw.size(), 8);  // the commented-out item is not one
    EXPECT_TRUE(raw[0].beta);
    EXPECT_FALSE(raw[3].beta);
    EXPECT_EQ(raw[4].build, 59);
    EXPECT_EQ(raw[5].build, 0);
    EXPECT_EQ(raw[6].build, 0);
    EXPECT_EQ(raw[7].notes, QString());

    EXPECT_EQ(ReleaseNotesParser::note(57, xml)->bullets, QStringList{QStringLiteral("first")});
    EXPECT_EQ(ReleaseNotesParser::note(58, xml)->bullets, QStringList{QStringLiteral("capital")});
    EXPECT_FALSE(ReleaseNotesParser::note(59, xml));
    EXPECT_FALSE(ReleaseNotesParser::note(0, xml));
    EXPECT_TRUE(ReleaseNotesParser::rawItems(QStringLiteral("<rss></rss>")).isEmpty());

    const auto empty = ReleaseNotesParser::note(ReleaseNotesParser::RawItem{7, QStringLiteral("1"), false, QString()});
    EXPECT_FALSE(empty.headline);
    EXPECT_EQ(empty.liCount, 0);
    EXPECT_EQ(empty.plainText, QString());
    EXPECT_FALSE(empty.hasSomethingToShow());
    EXPECT_FALSE(empty.summaryLine());
}

TEST(ReleaseNotesParserTest, SanitizesToTheAllowedTags)
{
    struct Case {
        QString html;
        QString expected;
    };
    const QList<Case> cases{
        {QStringLiteral("<P STYLE=\"font-weight: 600\">新</P>"), QStringLiteral("<p class=\"cl-sub\">新</p>")},
        {QStringLiteral("<p style=\"color:red\" onclick=\"x()\">a</p>"), QStringLiteral("<p>a</p>")},
        {QStringLiteral("<span class=\"k\">a <a href=\"javascript:x\">b</a></span>"), QStringLiteral("a b")},
        {QStringLiteral("a<br/>b<BR>"), QStringLiteral("a<br>b<br>")},
        {QStringLiteral("<h2>t</h2><h3 id=\"v\">v</h3>"), QStringLiteral("t<h3>v</h3>")},
        {QStringLiteral("<pre>x</pre>"), QStringLiteral("<p>x")},
        {QStringLiteral("<script>alert(1)</script><img src=x onerror=y>"), QStringLiteral("alert(1)")},
        {QStringLiteral("a &amp; b"), QStringLiteral("a &amp; b")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReleaseNotesParser::sanitize(c.html), c.expected) << c.html.toStdString();
}

// Inputs that slipped a tag past the filter when removing one tag joined its neighbours into
// another, when a name held a character outside [a-zA-Z0-9], or when nothing closed the tag.
TEST(ReleaseNotesParserTest, NoMarkupButTheAllowedTagsSurvivesSanitizing)
{
    struct Case {
        QString html;
        QString expected;
    };
    const QList<Case> cases{
        {QStringLiteral("<<script>script>alert(1)<</script>/script>"), QStringLiteral("&lt;script>alert(1)&lt;/script>")},
        {QStringLiteral("<<img src=x onerror=alert(1)>img src=x onerror=alert(1)>"),
         QStringLiteral("&lt;img src=x onerror=alert(1)>")},
        {QStringLiteral("<scr<script>ipt>x"), QStringLiteral("ipt>x")},
        {QStringLiteral("<x_y onmouseover=alert(1)>hi</x_y>"), QStringLiteral("hi")},
        {QStringLiteral("<b\u00e9 onclick=alert(1)>hi</b\u00e9>"), QStringLiteral("hi")},
        {QStringLiteral("<svg/onload=alert(1)><li/>"), QStringLiteral("<li>")},
        {QStringLiteral("<b>bold</b><img src=x onerror=alert(1)"), QStringLiteral("<b>bold</b>&lt;img src=x onerror=alert(1)")},
        {QStringLiteral("<!-- <script> --></LI x=\"y\">"), QStringLiteral("&lt;!--  --></li>")},
        {QStringLiteral("1 < 2 & 3 &amp; &#60; &#x3C; &bogus &#; &#xZ;"),
         QStringLiteral("1 &lt; 2 &amp; 3 &amp; &#60; &#x3C; &amp;bogus &amp;#; &amp;#xZ;")},
    };
    for (const Case& c : cases) {
        const QString clean = ReleaseNotesParser::sanitize(c.html);
        EXPECT_EQ(clean, c.expected) << c.html.toStdString();
        EXPECT_EQ(ReleaseNotesParser::sanitize(clean), clean) << "escaped text stays escaped: " << c.html.toStdString();
    }
}

TEST(ReleaseNotesParserTest, BuildsTheNoteFromTheCleanedHtml)
{
    const QString notes = QStringLiteral(
        "<div><h3>Vesk 1.4.2（修复版）</h3><p style=\"font-weight:600\">更快 <b>的</b> 录制</p>"
        "<ul><li>修复 &amp; 改进</li><li>  </li><li>新的\n<code>托盘</code></li></ul></div>");
    const auto note =
        ReleaseNotesParser::note(ReleaseNotesParser::RawItem{57, QStringLiteral("1.4.2"), false, notes});
    EXPECT_EQ(note.headline, QStringLiteral("更快 的 录制"));
    EXPECT_EQ(note.bullets, (QStringList{QStringLiteral("修复 &amp; 改进"), QStringLiteral("新的 托盘")}));
    EXPECT_EQ(note.liCount, 3);
    EXPECT_EQ(note.plainText, QStringLiteral("更快 的 录制 修复 &amp; 改进 新的 托盘"));
    EXPECT_EQ(note.bodyHTML, notes);
    EXPECT_EQ(note.summaryLine(), QStringLiteral("更快 的 录制"));

    // Only a heading at the very start that names the product and a version is dropped.
    EXPECT_EQ(ReleaseNotesParser::dropVersionLine(QStringLiteral("<h3>Vesk&nbsp;2.0</h3><p>x</p>")),
              QStringLiteral("<p>x</p>"));
    EXPECT_EQ(ReleaseNotesParser::dropVersionLine(QStringLiteral("<h3>新功能</h3><p>x</p>")),
              QStringLiteral("<h3>新功能</h3><p>x</p>"));
    EXPECT_EQ(ReleaseNotesParser::dropVersionLine(QStringLiteral("<p>x</p><h3>Vesk 2.0</h3>")),
              QStringLiteral("<p>x</p><h3>Vesk 2.0</h3>"));
}

TEST(ReleaseAnnouncementPolicyTest, DecidesByTheFirstMatchingRule)
{
    using R = ReleaseAnnouncementReason;
    ReleaseNote shown;
    shown.headline = QStringLiteral("新");
    const ReleaseNote blank;
    const auto loaded = ReleaseNoteFeed::loaded(shown);
    struct Case {
        std::optional<qint64> current;
        std::optional<qint64> last;
        bool enabled;
        ReleaseNoteFeed feed;
        ReleaseAnnouncementDecision expected;
    };
    const QList<Case> cases{
        {std::nullopt, 1, true, loaded, {false, false, R::currentBuildUnknown}},
        {5, 4, false, loaded, {false, true, R::disabled}},
        {5, 4, true, ReleaseNoteFeed::unavailable(), {false, false, R::feedUnavailable}},
        {5, 4, true, ReleaseNoteFeed::missingBuild(), {false, true, R::missingBuild}},
        {5, std::nullopt, true, loaded, {false, true, R::firstRunSeed}},
        {5, 5, true, loaded, {false, false, R::alreadyAnnounced}},
        {5, 4, true, loaded, {true, true, R::announce}},
        {5, 4, true, ReleaseNoteFeed::loaded(blank), {false, true, R::emptyNote}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReleaseAnnouncementPolicy::decide(c.current, c.last, c.enabled, c.feed), c.expected)
            << toRaw(c.expected.reason).toStdString();
    EXPECT_EQ(releaseAnnouncementReasonFromRaw(QStringLiteral("emptyNote")), R::emptyNote);
    EXPECT_EQ(releaseAnnouncementReasonFromRaw(QStringLiteral("EmptyNote")), std::nullopt);
}

} // namespace
} // namespace vesk
