// A synthetic key goes to whichever window holds the keyboard focus when the display server takes
// it: one sent without naming its window reaches a window that took the focus a moment before (the
// user's terminal, a dialog that popped up) and may close it, send its draft or drop its edit.
// Outside the platform layer, which implements them, nothing calls the keys that name no window
// (SyntheticInput::pressKey, pressKeysym, typeText); every key goes through pressKeysymInto or
// typeTextInto, checked against its window at the key. This test reads src and names every other call.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {
namespace unchecked_keys {

QString sourceRoot()
{
    return QDir::cleanPath(QStringLiteral(VESK_TEST_DATA) + QStringLiteral("/../../.."));
}

// "file:line" of every call of a key that names no window in `code`, line comments left out.
QStringList callsIn(const QString& file, const QString& code)
{
    static const QRegularExpression call(QStringLiteral("(\\.|->)\\s*(pressKey|pressKeysym|typeText)\\s*\\("));
    QStringList found;
    const QStringList lines = code.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        const qsizetype comment = line.indexOf(QLatin1String("//"));
        if (call.match(comment < 0 ? line : line.left(comment)).hasMatch())
            found.append(QStringLiteral("%1:%2").arg(file).arg(i + 1));
    }
    return found;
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
                                                     "  executor->executePressKey(p);\n  in.pressKey(36, 0);\n")),
              (QStringList{QStringLiteral("a.cpp:2"), QStringLiteral("a.cpp:3"), QStringLiteral("a.cpp:6")}));

    const QString src = unchecked_keys::sourceRoot() + QStringLiteral("/src");
    QStringList faults;
    int read = 0;
    QDirIterator it(src, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(unchecked_keys::sourceRoot()).relativeFilePath(path);
        if (relative.startsWith(QLatin1String("src/platform/")))
            continue;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << relative.toStdString();
        ++read;
        faults += unchecked_keys::callsIn(relative, QString::fromUtf8(file.readAll()));
    }
    ASSERT_GT(read, 200) << "the source tree was not found at " << src.toStdString();
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}
