// A synthetic key goes to whichever window holds the keyboard focus when the display server takes
// it: one sent without naming its window reaches a window that took the focus a moment before (the
// user's terminal, a dialog that popped up) and may close it, send its draft or drop its edit.
// Outside the platform layer, which implements them, nothing calls the keys that name no window
// (SyntheticInput::pressKey, pressKeysym, typeText); every key goes through pressKeysymInto or
// typeTextInto, checked against its window at the key. This test reads src and names every other call.
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "source_calls.h"

#include <gtest/gtest.h>

namespace {
namespace unchecked_keys {

using namespace vesk::test::source_calls;

// A call of a key that names no window.
const QRegularExpression& call()
{
    static const QRegularExpression pattern(QStringLiteral("(\\.|->)\\s*(pressKey|pressKeysym|typeText)\\s*\\("));
    return pattern;
}

} // namespace unchecked_keys
} // namespace

TEST(UncheckedKeys, NoKeyOutsideThePlatformLayerGoesWithoutItsWindow)
{
    // The checker itself: calls through an object or a pointer are named; a comment about one, a
    // key for a window and a name that only ends the same are not.
    EXPECT_EQ(unchecked_keys::callsIn(QStringLiteral("a.cpp"),
                                      QStringLiteral("// input.pressKeysym(k, 0)\n  desktop_.input.pressKeysym(k, 0);\n"
                                                     "  input->typeText (t);\n  input.typeTextInto(w, t);\n"
                                                     "  executor->executePressKey(p);\n  in.pressKey(36, 0);\n"),
                                      unchecked_keys::call()),
              (QStringList{QStringLiteral("a.cpp:2"), QStringLiteral("a.cpp:3"), QStringLiteral("a.cpp:6")}));

    const unchecked_keys::TreeCalls calls = unchecked_keys::callsOutsideThePlatformLayer(unchecked_keys::call());
    EXPECT_TRUE(calls.unreadable.isEmpty()) << calls.unreadable.join(QLatin1Char('\n')).toStdString();
    ASSERT_GT(calls.read, 200) << "the source tree was not found at " << unchecked_keys::sourceRoot().toStdString();
    const QStringList& faults = calls.found;
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}
