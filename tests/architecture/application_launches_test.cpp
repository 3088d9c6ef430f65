// An application is opened for the user through Workspace::openApplication, which brings a copy
// that runs already forward; Workspace::launchApplication starts one more copy whatever runs, so a
// tool asked for twice (a fill, then its clipboard fallback) would stand there twice. Only the
// platform layer, which implements both, calls it. This test reads src and names every other call.
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "source_calls.h"

#include <gtest/gtest.h>

namespace {
namespace launches {

using namespace vesk::test::source_calls;

// A call of launchApplication.
const QRegularExpression& call()
{
    static const QRegularExpression pattern(QStringLiteral("\\blaunchApplication\\s*\\("));
    return pattern;
}

} // namespace launches
} // namespace

TEST(ApplicationLaunches, OnlyThePlatformLayerStartsASecondCopy)
{
    // The checker itself: a call is named, a comment about one is not.
    EXPECT_EQ(launches::callsIn(QStringLiteral("a.cpp"), QStringLiteral("// launchApplication(x)\n  ws.launchApplication(id, o);\n"), launches::call()),
              QStringList{QStringLiteral("a.cpp:2")});

    const launches::TreeCalls calls = launches::callsOutsideThePlatformLayer(launches::call());
    EXPECT_TRUE(calls.unreadable.isEmpty()) << calls.unreadable.join(QLatin1Char('\n')).toStdString();
    ASSERT_GT(calls.read, 200) << "the source tree was not found at " << launches::sourceRoot().toStdString();
    const QStringList& faults = calls.found;
    EXPECT_TRUE(faults.isEmpty()) << "open applications with Workspace::openApplication, which activates a running copy:\n"
                                  << faults.join(QLatin1Char('\n')).toStdString();
}
