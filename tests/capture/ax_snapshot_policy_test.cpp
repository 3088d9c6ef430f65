#include "core/capture/ax_snapshot_policy.h"

#include "support/fake_platform.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

// A tree of fake elements read with the walker's presence rules: a null title is absent, an empty
// one is present.
class TreeReader final : public AXTreeReading {
public:
    int reads = 0;
    std::optional<QString> role(const AXElementHandle& e) override
    {
        ++reads;
        const QString r = node(e)->roleValue;
        return r.isNull() ? std::nullopt : std::optional<QString>(r);
    }
    std::optional<QString> title(const AXElementHandle& e) override
    {
        ++reads;
        const QString t = node(e)->titleValue;
        return t.isNull() ? std::nullopt : std::optional<QString>(t);
    }
    std::optional<QString> value(const AXElementHandle& e) override
    {
        ++reads;
        return node(e)->valueValue;
    }
    std::optional<CGPointCodable> position(const AXElementHandle& e) override
    {
        ++reads;
        const auto p = node(e)->positionValue;
        return p ? std::optional<CGPointCodable>(CGPointCodable{double(p->x()), double(p->y())}) : std::nullopt;
    }
    std::optional<CGSizeCodable> size(const AXElementHandle&) override
    {
        ++reads;
        return std::nullopt;
    }
    QList<AXElementHandle> children(const AXElementHandle& e) override
    {
        ++reads;
        return node(e)->childList;
    }

private:
    static test::FakeAccessibleElement* node(const AXElementHandle& e)
    {
        return static_cast<test::FakeAccessibleElement*>(e.get());
    }
};

std::shared_ptr<test::FakeAccessibleElement> make(const QString& role, const QString& title = {},
                                                   std::optional<QString> value = std::nullopt)
{
    auto e = std::make_shared<test::FakeAccessibleElement>();
    e->roleValue = role;
    e->titleValue = title;
    e->valueValue = std::move(value);
    return e;
}

AXSnapshotBudget budget(qint64 maxDepth = 5, qint64 maxVisited = 200, qint64 maxCollected = 80, double total = 0.25)
{
    return {total, 0.1, maxDepth, maxVisited, maxCollected};
}

double frozen() { return 100.0; }

TEST(AXSnapshotWalkerTest, BreadthFirstWithCollectionRules)
{
    // window > [group > [button "Deep"], text field (long title, typed value), secure field, link]
    auto window = make("AXWindow", "Main");
    auto group = make("AXGroup");
    group->childList = {make("AXButton", "Deep")};
    const QString longTitle = QString(41, QChar('t'));
    auto field = make("AXTextField", longTitle, QString("secret typing"));
    auto secure = make("AXSecureTextField");
    auto emptyTitled = make("AXStaticText", QStringLiteral(""));
    window->childList = {group, field, secure, make("AXLink"), emptyTitled};
    TreeReader reader;
    const AXWalkResult result = AXSnapshotWalker::walk(window, budget(), reader, frozen);

    EXPECT_EQ(result.stop, AXWalkStop::done);
    EXPECT_EQ(result.visited, 7);
    QStringList roles;
    for (const auto& e : result.elements)
        roles << e.role;
    // The group is not collected but its child is visited, after all nodes of level 1.
    EXPECT_EQ(roles, (QStringList{"AXWindow", "AXTextField", "AXLink", "AXStaticText", "AXButton"}));
    EXPECT_EQ(result.elements[1].title, QString(40, QChar('t')));
    EXPECT_FALSE(result.elements[1].value);
    EXPECT_EQ(result.collected, 5);
}

TEST(AXSnapshotWalkerTest, BudgetsStopTheWalk)
{
    auto root = make("AXWindow", "w");
    root->childList = {make("AXButton", "a"), make("AXButton", "b")};
    static_cast<test::FakeAccessibleElement*>(root->childList[0].get())->childList = {make("AXButton", "c")};
    struct Case {
        const char* name;
        AXSnapshotBudget budget;
        AXWalkStop stop;
        qint64 visited;
        qsizetype collected;
    };
    const QList<Case> cases{
        {"negative total", budget(5, 200, 80, -1), AXWalkStop::deadline, 0, 0},
        {"no nodes", budget(5, 0), AXWalkStop::visited, 1, 0},
        {"two nodes", budget(5, 2), AXWalkStop::visited, 3, 2},
        {"collect 0", budget(5, 200, 0), AXWalkStop::collected, 1, 1},
        {"collect 1", budget(5, 200, 1), AXWalkStop::collected, 1, 1},
        {"depth 1", budget(1), AXWalkStop::done, 3, 3},
        {"negative depth", budget(-1), AXWalkStop::done, 0, 0},
    };
    for (const auto& c : cases) {
        TreeReader reader;
        const auto result = AXSnapshotWalker::walk(root, c.budget, reader, frozen);
        EXPECT_EQ(result.stop, c.stop) << c.name;
        EXPECT_EQ(result.visited, c.visited) << c.name;
        EXPECT_EQ(result.elements.size(), c.collected) << c.name;
    }
}

TEST(AXSnapshotWalkerTest, WebAreasAreSkippedAndTimeIsChecked)
{
    auto web = make("AXWebArea", "page");
    web->childList = {make("AXButton", "inside")};
    TreeReader reader;
    auto result = AXSnapshotWalker::walk(web, budget(), reader, frozen);
    EXPECT_TRUE(result.elements.isEmpty());
    EXPECT_EQ(result.visited, 1);
    EXPECT_TRUE(result.skippedWebArea);
    EXPECT_EQ(reader.reads, 1);

    // A clock that jumps backwards gives no negative time; one that runs past the budget stops.
    auto root = make("AXWindow", "w");
    root->childList = {make("AXButton", "a"), make("AXButton", "b"), make("AXButton", "c")};
    double t = 100;
    result = AXSnapshotWalker::walk(root, budget(), reader, [&] { return t -= 1; });
    EXPECT_EQ(result.stop, AXWalkStop::done);
    EXPECT_EQ(result.elapsed, 0.0);
    t = 0;
    result = AXSnapshotWalker::walk(root, budget(), reader, [&] { return t += 0.1; });
    EXPECT_EQ(result.stop, AXWalkStop::deadline);
    EXPECT_EQ(result.visited, 2);  // checks at 0.1 s and 0.2 s pass, the one at 0.3 s stops
}

TEST(AXSnapshotRulesTest, CharactersAndRawValues)
{
    const QString emoji = QString::fromUtf8("👍🏽");  // one character, four code units
    EXPECT_EQ(AXSnapshotRules::characterCount(emoji + "ab"), 3);
    EXPECT_EQ(AXSnapshotRules::prefixCharacters(emoji + "ab", 2), emoji + "a");
    EXPECT_EQ(axSnapshotDegradedFromRaw("webArea"), AXSnapshotDegraded::webArea);
    EXPECT_FALSE(axSnapshotDegradedFromRaw("WebArea"));
    EXPECT_EQ(axWalkStopFromRaw("collected"), AXWalkStop::collected);
}

} // namespace
} // namespace vesk
