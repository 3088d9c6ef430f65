// The kit's buttons as a screen reader reads and presses them over the accessibility bus: the
// buttons run in a program of their own and the test reads that program's tree as any program on
// the bus would. A disabled button (disabled itself or through the item it sits in) reads neither
// enabled nor sensitive and cannot be pressed; an enabled one reads both and presses; a chosen
// segment reads checked. A click, Space, Return and Enter on a focused button all do the same. The
// screens' buttons inside buttons are in the tree, and their ticks read as check boxes.
#include "x11_test_support.h"

#include <atspi/atspi-constants.h>

#include <algorithm>

#include <gtest/gtest.h>

namespace vesk {
namespace {

class PressableBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VESK_REQUIRE_DISPLAY();
        const std::optional<QString> address = test::accessibilityBusAddress();
        if (!address)
            GTEST_SKIP() << "needs the accessibility bus (run under tests/desktop-session.sh)";
        bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(*address, QStringLiteral("pressable-reader")));
        ASSERT_TRUE(bus_->isConnected());
        start({});
    }

    // The probe started afresh with `arguments`, its tree ready to read.
    void start(const QStringList& arguments)
    {
        reader_.reset();
        probe_.reset();
        probe_ = std::make_unique<test::TestWindow>(arguments, QProcessEnvironment{}, QStringLiteral(VESK_PRESSABLE_PROBE));
        ASSERT_TRUE(test::spinUntil([&] { return !service().isEmpty(); })) << probe_->lines().join(u'\n').toStdString();
        reader_ = std::make_unique<test::AccessibleTreeReader>(*bus_, service());
    }

    void TearDown() override
    {
        reader_.reset();
        probe_.reset();
        bus_.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("pressable-reader"));
    }

    QString service() const
    {
        for (const QString& line : probe_->lines()) {
            if (line.startsWith(QStringLiteral("ready ")))
                return line.mid(6);
        }
        return {};
    }

    // The button named `name` in the probe's tree as it reads now.
    std::optional<test::BusObject> button(const QString& name) const
    {
        for (const test::BusObject& object : reader_->read()) {
            if (object.name == name)
                return object;
        }
        return std::nullopt;
    }

    std::unique_ptr<QDBusConnection> bus_;
    std::unique_ptr<test::TestWindow> probe_;
    std::unique_ptr<test::AccessibleTreeReader> reader_;
};

TEST_F(PressableBusTest, ReadsEnabledAndCheckedAsTheButtonsAre)
{
    struct Case {
        const char* name;
        bool enabled;
        bool checked;
        uint role = ATSPI_ROLE_PUSH_BUTTON;
    };
    const Case cases[] = {
        {"可以按", true, false},
        {"不能按", false, false},
        {"不能按的着色按钮", false, false},
        {"不能按的页脚按钮", false, false},
        {"所在区域不能按", false, false},
        {"稍后可以按", false, false},
        {"选中的分段", true, true, ATSPI_ROLE_RADIO_BUTTON},
        {"没选中的分段", true, false, ATSPI_ROLE_RADIO_BUTTON},
        {"选中的标签页", true, true, ATSPI_ROLE_PAGE_TAB},
        {"开关", true, false, ATSPI_ROLE_CHECK_BOX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<test::BusObject> found = button(QString::fromUtf8(c.name));
        ASSERT_TRUE(found);
        EXPECT_EQ(found->role, c.role);
        EXPECT_EQ(found->hasState(ATSPI_STATE_ENABLED), c.enabled);
        EXPECT_EQ(found->hasState(ATSPI_STATE_SENSITIVE), c.enabled);
        EXPECT_EQ(found->hasState(ATSPI_STATE_FOCUSABLE), c.enabled);
        EXPECT_EQ(found->hasState(ATSPI_STATE_CHECKED), c.checked);
        EXPECT_EQ(reader_->actionCount(found->path) > 0, c.enabled) << "a disabled button offers nothing to do";
    }
    // The states follow the button: turned enabled, it reads enabled.
    probe_->send("enable");
    ASSERT_TRUE(probe_->waitForLine(QStringLiteral("enabled")));
    const std::optional<test::BusObject> later = button(QStringLiteral("稍后可以按"));
    ASSERT_TRUE(later);
    EXPECT_TRUE(later->hasState(ATSPI_STATE_ENABLED));
    EXPECT_TRUE(later->hasState(ATSPI_STATE_SENSITIVE));
}

// Pressing a disabled button through the bus fails and does nothing; an enabled one presses, and a
// checkable one turns over. The program answers the bus in order, so once the enabled button's
// press has arrived, a press of a disabled one would have arrived before it.
TEST_F(PressableBusTest, OnlyAnEnabledButtonCanBePressed)
{
    for (const char* name : {"不能按", "不能按的着色按钮", "不能按的页脚按钮", "所在区域不能按"}) {
        SCOPED_TRACE(name);
        const std::optional<test::BusObject> disabled = button(QString::fromUtf8(name));
        ASSERT_TRUE(disabled);
        EXPECT_FALSE(reader_->doAction(disabled->path, 0));
    }
    const std::optional<test::BusObject> enabled = button(QStringLiteral("可以按"));
    ASSERT_TRUE(enabled);
    EXPECT_TRUE(reader_->doAction(enabled->path, 0));
    ASSERT_TRUE(probe_->waitForLine(QStringLiteral("pressed 可以按")));
    EXPECT_EQ(probe_->lines().filter(QStringLiteral("pressed ")), QStringList{QStringLiteral("pressed 可以按")});

    const std::optional<test::BusObject> toggle = button(QStringLiteral("开关"));
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(reader_->doAction(toggle->path, 0));
    ASSERT_TRUE(probe_->waitForLine(QStringLiteral("pressed 开关：开")));
    const std::optional<test::BusObject> turned = button(QStringLiteral("开关"));
    ASSERT_TRUE(turned);
    EXPECT_TRUE(turned->hasState(ATSPI_STATE_CHECKED));
}

// A menu's entry is chosen through the bus as by a click: it runs, and the menu closes.
TEST_F(PressableBusTest, AMenusEntryIsChosenThroughTheBus)
{
    probe_->send("menu");
    ASSERT_TRUE(probe_->waitForLine(QStringLiteral("pressed 菜单已打开")));
    const std::optional<test::BusObject> entry = button(QStringLiteral("菜单里的一项"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->role, uint(ATSPI_ROLE_MENU_ITEM));
    EXPECT_TRUE(entry->hasState(ATSPI_STATE_ENABLED));
    ASSERT_GT(reader_->actionCount(entry->path), 0);
    EXPECT_TRUE(reader_->doAction(entry->path, 0));
    ASSERT_TRUE(probe_->waitForLine(QStringLiteral("pressed 菜单已关上"))) << probe_->lines().join(u'|').toStdString();
    EXPECT_EQ(probe_->lines().filter(QStringLiteral("pressed ")).join(u'|').toStdString(), "pressed 菜单已打开|pressed 菜单里的一项|pressed 菜单已关上");
}

// A focused button that hides itself as Space presses it hands the keys to the next control, and
// the bus says so: the button that went reads as focused no more, the next one does.
TEST_F(PressableBusTest, TheBusFollowsTheKeysOffAButtonThatWent)
{
    probe_->send("press space 按后隐藏");
    ASSERT_TRUE(probe_->waitForLine(QStringLiteral("done space 按后隐藏")));
    const auto focused = [&] {
        QStringList names;
        for (const test::BusObject& object : reader_->read()) {
            if (object.hasState(ATSPI_STATE_FOCUSED))
                names.append(object.name);
        }
        return names;
    };
    EXPECT_TRUE(test::spinUntil([&] { return focused() == QStringList{QStringLiteral("随后")}; }))
        << focused().join(u'|').toStdString();
}

// A focused button does the same for a click, Space, Return and Enter: a checkable one turns over
// (and reads so on the bus), then clicks; a plain one clicks once.
TEST_F(PressableBusTest, EveryWayOfPressingAButtonDoesWhatAClickDoes)
{
    const auto pressedSince = [&](qsizetype from) {
        return probe_->lines().mid(from).filter(QStringLiteral("pressed ")).join(QStringLiteral(", ")).toStdString();
    };
    bool on = false;
    for (const char* way : {"click", "space", "return", "enter"}) {
        SCOPED_TRACE(way);
        qsizetype from = probe_->lines().size();
        probe_->send(QByteArray("press ") + way + " 开关");
        ASSERT_TRUE(probe_->waitForLine(QStringLiteral("done %1 开关").arg(QLatin1String(way))));
        on = !on;
        EXPECT_EQ(pressedSince(from), on ? "pressed 开关：开, pressed 开关" : "pressed 开关：关, pressed 开关");
        const std::optional<test::BusObject> toggle = button(QStringLiteral("开关"));
        ASSERT_TRUE(toggle);
        EXPECT_EQ(toggle->hasState(ATSPI_STATE_CHECKED), on);

        from = probe_->lines().size();
        probe_->send(QByteArray("press ") + way + " 可以按");
        ASSERT_TRUE(probe_->waitForLine(QStringLiteral("done %1 可以按").arg(QLatin1String(way))));
        EXPECT_EQ(pressedSince(from), "pressed 可以按");
        const std::optional<test::BusObject> plain = button(QStringLiteral("可以按"));
        ASSERT_TRUE(plain);
        EXPECT_FALSE(plain->hasState(ATSPI_STATE_CHECKED));
    }
}

// The screens' rows in both languages as a screen reader walks them: a button drawn inside a
// button (a work period's 立即分析 and 补分析 N 段, a day card's done toggle) is a child of the
// outer one, which it names as its parent; a high-risk action's tick reads as a check box, checked
// as it is drawn. Every object of the tree names as its parent the object that listed it.
TEST_F(PressableBusTest, TheScreensButtonsInsideButtonsAndTheirTicksReadAsDrawn)
{
    struct Case {
        const char* zh;
        const char* en;
        uint role;
        bool checked;
        const char* inside = nullptr;  // the name of the button it sits in
    };
    const Case cases[] = {
        {"立即分析", "Analyse now", ATSPI_ROLE_PUSH_BUTTON, false, "整理季度报告"},
        {"补分析 3 段", "Analyse 3 more", ATSPI_ROLE_PUSH_BUTTON, false, "整理季度报告"},
        // (Named with its card, as every card of the board has one.)
        {"标为完成：写周报", "Mark as done: 写周报", ATSPI_ROLE_PUSH_BUTTON, false, "写周报"},
        {"对外可见内容", "Content others can see", ATSPI_ROLE_CHECK_BOX, true},
        {"删除数据", "Deleting data", ATSPI_ROLE_CHECK_BOX, false},
        {"推送 / 发布 / 部署", "Pushing / publishing / deploying", ATSPI_ROLE_CHECK_BOX, false},
    };
    for (const char* language : {"zh-Hans", "en"}) {
        SCOPED_TRACE(language);
        const bool english = QByteArrayView(language) == "en";
        start({QStringLiteral("rows"), QString::fromLatin1(language)});
        const QList<test::BusObject> tree = reader_->read();
        const auto byPath = [&](const QString& path) -> const test::BusObject* {
            for (const test::BusObject& object : tree) {
                if (object.path == path)
                    return &object;
            }
            return nullptr;
        };
        for (const test::BusObject& object : tree) {
            if (!object.listedBy.isEmpty()) {
                EXPECT_EQ(object.parent, object.listedBy) << object.name.toStdString();
            }
        }
        for (const Case& c : cases) {
            const QString name = QString::fromUtf8(english ? c.en : c.zh);
            SCOPED_TRACE(name.toStdString());
            const auto found = std::find_if(tree.begin(), tree.end(), [&](const test::BusObject& object) { return object.name == name; });
            if (found == tree.end()) {
                ADD_FAILURE() << "not in the tree";
                continue;
            }
            EXPECT_EQ(found->role, c.role);
            EXPECT_EQ(found->hasState(ATSPI_STATE_CHECKED), c.checked);
            EXPECT_TRUE(found->hasState(ATSPI_STATE_ENABLED));
            if (!c.inside)
                continue;
            const test::BusObject* outer = byPath(found->parent);
            ASSERT_TRUE(outer);
            EXPECT_EQ(outer->name, QString::fromUtf8(c.inside));
            EXPECT_EQ(outer->role, uint(ATSPI_ROLE_PUSH_BUTTON));
        }
    }
}

} // namespace
} // namespace vesk
