// Every text input and every control of the main window's pages and sheets as a screen reader
// finds it on the accessibility bus: the application runs in a program of its own, shows each
// screen in turn, and the test reads that program's tree as any program on the bus would. Every
// editable text on the screen has a name, empty and once filled in, in both languages: its label
// where the screen gives one, else its placeholder. So has every button, toggle, check box, radio
// button, menu item, chooser and slider the user can reach, and every sheet, dialog and menu, the
// pop-up menus and choosers read while open with the entries they hold; a row's control is named
// with its row, a toggle that folds a section says whether it is unfolded, and a choice (a
// segment, a filter pill, a tab) whether it is the one taken.
#include "x11_test_support.h"

#include <atspi/atspi-constants.h>

#include <QHash>

#include <gtest/gtest.h>

#include <algorithm>

namespace vesk {
namespace {

// Shown, or scrolled out of its view and reached by Tab, which brings it in: a control scrolled
// out of sight reads as not showing (and, on this bus, not visible) but stays focusable.
bool onScreen(const test::BusObject& object)
{
    return object.hasState(ATSPI_STATE_VISIBLE) || object.hasState(ATSPI_STATE_FOCUSABLE);
}

// The editable texts `tree` shows without a name: their role, description and text.
QStringList unnamedInputs(const QList<test::BusObject>& tree)
{
    QStringList unnamed;
    for (const test::BusObject& object : tree) {
        if (object.hasState(ATSPI_STATE_EDITABLE) && onScreen(object) && object.name.trimmed().isEmpty())
            unnamed.append(QStringLiteral("role %1, described \"%2\", text \"%3\"")
                               .arg(object.role)
                               .arg(object.description, object.text.value_or(QString())));
    }
    return unnamed;
}

// What a screen reader offers to press, toggle, choose or set, and what holds the user's attention
// while it is open (a sheet, a dialog, a menu): each is read out by its name.
bool isControlOrDialog(const test::BusObject& object)
{
    switch (object.role) {
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
    case ATSPI_ROLE_CHECK_BOX:
    case ATSPI_ROLE_RADIO_BUTTON:
    case ATSPI_ROLE_PAGE_TAB:
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_COMBO_BOX:
    case ATSPI_ROLE_SLIDER:
    case ATSPI_ROLE_SPIN_BUTTON:
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_POPUP_MENU:
        return true;
    default:
        return false;
    }
}

// The controls and dialogs `tree` shows without a name: their role, description and parent.
QStringList unnamedControls(const QList<test::BusObject>& tree)
{
    QStringList unnamed;
    for (const test::BusObject& object : tree) {
        if (isControlOrDialog(object) && onScreen(object) && object.name.trimmed().isEmpty()) {
            // Where it is and what it holds, for the reader to find it.
            QString parent;
            QStringList holds;
            for (const test::BusObject& other : tree) {
                if (other.path == object.parent)
                    parent = QStringLiteral("role %1 \"%2\"").arg(other.role).arg(other.name);
                if (other.parent == object.path && holds.size() < 3)
                    holds.append(other.name.isEmpty() ? other.text.value_or(QString()) : other.name);
            }
            unnamed.append(QStringLiteral("role %1, described \"%2\", in %3, holding \"%4\"")
                               .arg(object.role)
                               .arg(object.description, parent, holds.join(u'|')));
        }
    }
    return unnamed;
}

QStringList controlNames(const QList<test::BusObject>& tree)
{
    QStringList names;
    for (const test::BusObject& object : tree) {
        if (isControlOrDialog(object) && onScreen(object))
            names.append(object.name);
    }
    return names;
}

QStringList inputNames(const QList<test::BusObject>& tree)
{
    QStringList names;
    for (const test::BusObject& object : tree) {
        if (object.hasState(ATSPI_STATE_EDITABLE) && onScreen(object))
            names.append(object.name);
    }
    return names;
}

TEST(TextInputNamesBusTest, EveryTextInputAndControlOfEveryScreenHasANameEmptyAndFilledIn)
{
    VESK_REQUIRE_DISPLAY();
    const std::optional<QString> address = test::accessibilityBusAddress();
    if (!address)
        GTEST_SKIP() << "needs the accessibility bus (run under tests/desktop-session.sh)";
    QDBusConnection bus = QDBusConnection::connectToBus(*address, QStringLiteral("text-input-reader"));
    ASSERT_TRUE(bus.isConnected());

    // Names of the screens the issue was found on, as each language writes them: the label where
    // the screen has one, else the placeholder.
    struct Named {
        const char* screen;
        const char* zh;
        const char* en;
    };
    const Named expected[] = {
        {"correctionSheet", "补充正确关系或适用范围（可选）", "Add the correct relationship or where it applies (optional)"},
        {"workspace", "职责与日常产出物", "Responsibilities and deliverables"},
        {"workspace", "显示名称", "Display name"},
        {"goalsSheet", "补充信息（可选）：交付物、验收标准、涉及的人和系统、现在卡在哪",
         "More (optional): deliverables, acceptance criteria, people and systems involved, where it is stuck"},
        {"goalsSheet", "截止日期", "Deadline"},
    };

    // Controls and dialogs the issue was found on, as each language names them.
    const Named namedControls[] = {
        {"workspace", "清空职责与当前目标", "Clear responsibilities and goals"},
        {"settings-context", "清空职责与当前目标", "Clear responsibilities and goals"},
        {"relationshipsSheet", "项目与信息边界", "Projects and information boundaries"},
        {"relationshipsSheet", "人物与协作关系", "People and collaboration"},
        {"relationshipsSheet", "关系库 · 项目与协作边界", "Relationships · projects and collaboration boundaries"},
        {"itemEditorSheet", "编辑任务", "Edit Task"},
        {"sessionDetailSheet", "录制详情", "Recording details"},
        {"feedbackPopup", "标记分析问题", "Flag an Analysis Problem"},
        {"accountMenu", "账号与设置", "Account and settings"},
        // A row's control, named with its row: a goal's one empty step, the task's sub-step and
        // the task on the timeline.
        {"goalsSheet", "删除：未命名的子目标", "Delete: Unnamed step"},
        {"tasks-today-expanded", "删除子步骤：列出本周完成的事", "Remove sub-step: 列出本周完成的事"},
        {"tasks-today-expanded", "删除：写周报并发给团队", "Delete: 写周报并发给团队"},
        {"tasks-today", "标记为完成：写周报并发给团队", "Mark as done: 写周报并发给团队"},
        // A suggestion's three buttons, an archived conversation's restore, a proposed relation's
        // answers on its list and on the person's card, the person's forget and an insight's
        // dismiss: each list names its rows' controls with the row.
        {"tasks-pending", "加入日历：给王芳发 Atlas 周报", "Add to calendar: 给王芳发 Atlas 周报"},
        {"tasks-pending", "确认执行：给王芳发 Atlas 周报", "Confirm and run: 给王芳发 Atlas 周报"},
        {"tasks-pending", "忽略：给王芳发 Atlas 周报", "Ignore: 给王芳发 Atlas 周报"},
        {"archivedSheet", "恢复：上季度的复盘", "Restore: 上季度的复盘"},
        {"relationshipsSheet", "确认关系：王芳 · Atlas", "Confirm: 王芳 · Atlas"},
        {"relationshipsSheet", "拒绝：王芳 · Atlas", "Reject: 王芳 · Atlas"},
        {"relationshipsSheet", "确认关系：Atlas", "Confirm: Atlas"},
        {"relationshipsSheet", "忘记这条：王芳", "Forget: 王芳"},
        // A goal's own buttons, a task group's header and a conversation's "⋯" name their row too.
        {"goalsSheet", "拆一步子目标：把评测报告收尾", "Add a step: 把评测报告收尾"},
        {"goalsSheet", "删除这条目标：把评测报告收尾", "Delete this goal: 把评测报告收尾"},
        {"sidebar-row", "更多操作：周报的提纲", "More actions: 周报的提纲"},
    };
    // The actions of a list's rows, which a control of a row never reads as alone.
    const std::pair<const char*, const char*> bareRowActions[] = {
        {"加入日历", "Add to calendar"}, {"确认执行", "Confirm and run"}, {"忽略", "Ignore"}, {"保持独立", "Keep separate"},
        {"恢复", "Restore"}, {"确认关系", "Confirm"}, {"拒绝", "Reject"}, {"设为失效", "Invalidate"}, {"忘记这条", "Forget"},
        {"忽略此洞察", "Dismiss this insight"}, {"撤销这次操作", "Undo this change"}, {"引用这条回应", "Quote this reply"},
        {"复制回应全文", "Copy the whole reply"}, {"删除这条目标", "Delete this goal"}, {"加截止日期", "Add deadline"},
        {"拆一步子目标", "Add a step"}, {"解散", "Dissolve"}, {"与上一版的差异", "Diff with previous"},
        {"与当前的差异", "Diff with current"}, {"回滚到此版本", "Roll back to this version"},
    };
    // Choices of which one is taken (a segment, a filter pill, a tab), and whether each is.
    struct Choice {
        const char* screen;
        const char* zh;
        const char* en;
        bool checked;
    };
    const Choice choices[] = {
        {"itemEditorSheet", "状态：计划中", "Status: Planned", true},
        {"itemEditorSheet", "状态：已推迟", "Status: Deferred", false},
        {"itemEditorSheet", "优先级：未设置", "Priority: Not set", true},
        {"itemEditorSheet", "能量：高", "Energy: High", false},
        {"history-recordings", "本周", "This week", true},
        {"history-recordings", "本月", "This month", false},
        {"history-runs", "进行中", "In progress", true},
        {"history-runs", "任务分派", "Task Dispatch", true},
        {"history-runs", "录屏分析", "Recording Analysis", false},
    };
    // Pop-up menus and choosers, read while open (a menu, or a dialog for a chooser), each by what
    // it chooses, and one of the entries it holds by its name.
    struct Popup {
        const char* screen;
        const char* zh;
        const char* en;
        const char* entryZh;
        const char* entryEn;
    };
    const Popup namedPopups[] = {
        {"goalProjectChooser", "项目", "Project", "Atlas", "Atlas"},
        {"conversationMenu", "更多操作", "More actions", "重命名", "Rename"},
        {"visibilityMenu", "对外可见范围", "Who may hear of it", "团队内", "Team"},
        {"reminderMenu", "提醒", "Reminder", "提前 15 分钟", "15 minutes before"},
    };
    // Toggles that fold a section, and whether each is unfolded as the screen opens.
    struct Fold {
        const char* screen;
        const char* zh;
        const char* en;
        bool unfolded;
    };
    const Fold folds[] = {
        {"relationshipsSheet", "项目与信息边界", "Projects and information boundaries", true},
        {"relationshipsSheet", "人物与协作关系", "People and collaboration", true},
        // A task's card on the timeline, folded and then unfolded.
        {"tasks-today", "写周报并发给团队", "写周报并发给团队", false},
        {"tasks-today-expanded", "写周报并发给团队", "写周报并发给团队", true},
        // The sidebar's group of recent conversations.
        {"today", "最近分组", "Recent group", true},
    };
    // Ticks that read as check boxes, and whether each is ticked as the screen opens: a task's
    // sub-step on today's list.
    const Choice ticks[] = {
        {"tasks-today-expanded", "列出本周完成的事", "列出本周完成的事", false},
    };
    // Where the keys stand as Tab moves along the sidebar's conversations, which keep the keyboard
    // focus in their list: the control the keys are on reads focused, not only the list.
    const Named keyFocus[] = {
        {"sidebar-header", "最近分组", "Recent group"},
        {"sidebar-row", "周报的提纲", "周报的提纲"},
        {"sidebar-more", "更多操作：周报的提纲", "More actions: 周报的提纲"},
    };

    for (const char* language : {"zh-Hans", "en"}) {
        SCOPED_TRACE(language);
        const bool english = QByteArrayView(language) == "en";
        test::TempDir home;
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("VESK_LANGUAGE"), QString::fromLatin1(language));
        test::TestWindow probe({home.path()}, environment, QStringLiteral(VESK_TEXT_INPUTS_PROBE));
        QString service;
        ASSERT_TRUE(test::spinUntil([&] {
            for (const QString& line : probe.lines()) {
                if (line.startsWith(QStringLiteral("ready ")))
                    service = line.mid(6);
            }
            return !service.isEmpty() || !probe.lines().filter(QStringLiteral("error")).isEmpty();
        }, std::chrono::minutes(2))) << probe.lines().join(u'\n').toStdString();
        ASSERT_FALSE(service.isEmpty()) << probe.lines().join(u'\n').toStdString();
        const test::AccessibleTreeReader reader(bus, service);

        probe.send("screens");
        ASSERT_TRUE(test::spinUntil([&] { return !probe.lines().filter(QStringLiteral("screens ")).isEmpty(); }));
        const QStringList screens = probe.lines().filter(QStringLiteral("screens ")).constFirst().mid(8).split(u' ');
        ASSERT_GE(screens.size(), 20);
        qsizetype inputs = 0;
        qsizetype controls = 0;
        for (const QString& screen : screens) {
            SCOPED_TRACE(screen.toStdString());
            probe.send("show " + screen.toUtf8());
            ASSERT_TRUE(test::spinUntil([&] {
                return probe.lines().contains(QStringLiteral("shown ") + screen)
                       || !probe.lines().filter(QStringLiteral("error")).isEmpty();
            }, std::chrono::minutes(1)));
            ASSERT_TRUE(probe.lines().contains(QStringLiteral("shown ") + screen)) << probe.lines().join(u'\n').toStdString();
            const QList<test::BusObject> empty = reader.readShown();
            inputs += inputNames(empty).size();
            EXPECT_EQ(unnamedInputs(empty).join(u'\n').toStdString(), "") << "empty";
            controls += controlNames(empty).size();
            EXPECT_EQ(unnamedControls(empty).join(u'\n').toStdString(), "") << "controls";
            for (const Named& named : namedControls) {
                if (screen != QLatin1String(named.screen))
                    continue;
                const QString name = QString::fromUtf8(english ? named.en : named.zh);
                EXPECT_TRUE(controlNames(empty).contains(name)) << name.toStdString() << " among "
                                                                << controlNames(empty).join(u'|').toStdString();
            }
            // A row's control never reads by its action alone, on any screen.
            for (const auto& [zh, en] : bareRowActions) {
                const QString name = QString::fromUtf8(english ? en : zh);
                EXPECT_FALSE(controlNames(empty).contains(name)) << name.toStdString() << " without its row";
            }
            for (const Choice& choice : choices) {
                if (screen != QLatin1String(choice.screen))
                    continue;
                const QString name = QString::fromUtf8(english ? choice.en : choice.zh);
                const auto found = std::find_if(empty.cbegin(), empty.cend(), [&](const test::BusObject& object) {
                    return object.name == name && isControlOrDialog(object) && onScreen(object);
                });
                if (found == empty.cend()) {
                    ADD_FAILURE() << name.toStdString() << " among " << controlNames(empty).join(u'|').toStdString();
                    continue;
                }
                EXPECT_EQ(found->hasState(ATSPI_STATE_CHECKED), choice.checked) << name.toStdString() << " checked";
                EXPECT_EQ(found->hasState(ATSPI_STATE_SELECTED), choice.checked) << name.toStdString() << " selected";
            }
            for (const Popup& popup : namedPopups) {
                if (screen != QLatin1String(popup.screen))
                    continue;
                const QString name = QString::fromUtf8(english ? popup.en : popup.zh);
                QStringList popups;
                QString path;
                for (const test::BusObject& object : empty) {
                    if ((object.role == ATSPI_ROLE_POPUP_MENU || object.role == ATSPI_ROLE_DIALOG) && onScreen(object)) {
                        popups.append(object.name);
                        if (object.name == name)
                            path = object.path;
                    }
                }
                if (path.isEmpty()) {
                    ADD_FAILURE() << name.toStdString() << " among the menus and dialogs shown: " << popups.join(u'|').toStdString();
                    continue;
                }
                // The controls and list rows shown inside it, at any depth (a chooser's list holds
                // its rows).
                QHash<QString, QString> parents;
                for (const test::BusObject& object : empty)
                    parents.insert(object.path, object.parent);
                QStringList inside;
                for (const test::BusObject& object : empty) {
                    if (!(isControlOrDialog(object) || object.role == ATSPI_ROLE_LIST_ITEM) || !onScreen(object))
                        continue;
                    QString up = object.parent;
                    for (int depth = 0; depth < 50 && !up.isEmpty() && up != path; ++depth)
                        up = parents.value(up);
                    if (up == path)
                        inside.append(object.name);
                }
                const QString entry = QString::fromUtf8(english ? popup.entryEn : popup.entryZh);
                EXPECT_TRUE(inside.contains(entry)) << entry.toStdString() << " in " << name.toStdString() << ", which holds "
                                                    << inside.join(u'|').toStdString();
            }
            for (const Choice& tick : ticks) {
                if (screen != QLatin1String(tick.screen))
                    continue;
                const QString name = QString::fromUtf8(english ? tick.en : tick.zh);
                const auto found = std::find_if(empty.cbegin(), empty.cend(), [&](const test::BusObject& object) {
                    return object.name == name && object.role == ATSPI_ROLE_CHECK_BOX && onScreen(object);
                });
                if (found == empty.cend()) {
                    ADD_FAILURE() << name.toStdString() << " as a check box among " << controlNames(empty).join(u'|').toStdString();
                    continue;
                }
                EXPECT_EQ(found->hasState(ATSPI_STATE_CHECKED), tick.checked) << name.toStdString() << " checked";
            }
            for (const Named& focus : keyFocus) {
                if (screen != QLatin1String(focus.screen))
                    continue;
                const QString list = QString::fromUtf8(english ? "Chats" : "对话");
                QStringList focused;
                for (const test::BusObject& object : empty) {
                    if (object.hasState(ATSPI_STATE_FOCUSED) && onScreen(object) && object.name != list)
                        focused.append(object.name);
                }
                const QString name = QString::fromUtf8(english ? focus.en : focus.zh);
                EXPECT_TRUE(focused.size() == 1 && focused.constFirst().startsWith(name))
                    << name.toStdString() << " focused; read focused: " << focused.join(u'|').toStdString();
            }
            for (const Fold& fold : folds) {
                if (screen != QLatin1String(fold.screen))
                    continue;
                const QString name = QString::fromUtf8(english ? fold.en : fold.zh);
                const auto found = std::find_if(empty.cbegin(), empty.cend(), [&](const test::BusObject& object) {
                    return object.name == name && isControlOrDialog(object);
                });
                ASSERT_NE(found, empty.cend()) << name.toStdString();
                EXPECT_TRUE(found->hasState(ATSPI_STATE_EXPANDABLE)) << name.toStdString() << " does not say it folds";
                EXPECT_EQ(found->hasState(ATSPI_STATE_EXPANDED), fold.unfolded) << name.toStdString() << " expanded";
                EXPECT_EQ(found->hasState(ATSPI_STATE_COLLAPSED), !fold.unfolded) << name.toStdString() << " collapsed";
            }

            const qsizetype before = probe.lines().size();
            probe.send("fill");
            ASSERT_TRUE(test::spinUntil([&] { return !probe.lines().mid(before).filter(QStringLiteral("filled ")).isEmpty(); }));
            // (What a filled field changes on its screen may show or hide others: a search filters
            // the lists under it.)
            const QList<test::BusObject> filled = reader.readShown();
            EXPECT_EQ(unnamedInputs(filled).join(u'\n').toStdString(), "") << "filled in";
            for (const Named& named : expected) {
                if (screen != QLatin1String(named.screen))
                    continue;
                const QString name = QString::fromUtf8(english ? named.en : named.zh);
                EXPECT_TRUE(inputNames(empty).contains(name)) << "empty: " << name.toStdString() << " among "
                                                              << inputNames(empty).join(u'|').toStdString();
                EXPECT_TRUE(inputNames(filled).contains(name)) << "filled in: " << name.toStdString() << " among "
                                                               << inputNames(filled).join(u'|').toStdString();
            }
        }
        EXPECT_GE(inputs, 30) << "the screens' text inputs were read";
        EXPECT_GE(controls, 300) << "the screens' controls were read";
        // The whole application leaves the desktop before the next test asks it anything.
        const qint64 pid = probe.pid();
        probe.send("quit");
        EXPECT_TRUE(test::spinUntil([&] { return probe.hasEnded() && test::accessibleServicesOf(bus, pid).isEmpty(); },
                                    std::chrono::minutes(1)));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("text-input-reader"));
}

} // namespace
} // namespace vesk
