// An application is opened for the user through Workspace::openApplication, which brings a copy
// that runs already forward; Workspace::launchApplication starts one more copy whatever runs, so a
// tool asked for twice (a fill, then its clipboard fallback) would stand there twice. Only the
// platform layer, which implements both, calls it. This test reads src and names every other call.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {
namespace launches {

QString sourceRoot()
{
    return QDir::cleanPath(QStringLiteral(VESK_TEST_DATA) + QStringLiteral("/../../.."));
}

// "file:line" of every call of launchApplication in `code`, line comments left out.
QStringList callsIn(const QString& file, const QString& code)
{
    static const QRegularExpression call(QStringLiteral("\\blaunchApplication\\s*\\("));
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

} // namespace launches
} // namespace

TEST(ApplicationLaunches, OnlyThePlatformLayerStartsASecondCopy)
{
    // The checker itself: a call is named, a comment about one is not.
    EXPECT_EQ(launches::callsIn(QStringLiteral("a.cpp"), QStringLiteral("// launchApplication(x)\n  ws.launchApplication(id, o);\n")),
              QStringList{QStringLiteral("a.cpp:2")});

    const QString src = launches::sourceRoot() + QStringLiteral("/src");
    QStringList faults;
    int read = 0;
    QDirIterator it(src, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(launches::sourceRoot()).relativeFilePath(path);
        if (relative.startsWith(QLatin1String("src/platform/")))
            continue;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << relative.toStdString();
        ++read;
        faults += launches::callsIn(relative, QString::fromUtf8(file.readAll()));
    }
    ASSERT_GT(read, 200) << "the source tree was not found at " << src.toStdString();
    EXPECT_TRUE(faults.isEmpty()) << "open applications with Workspace::openApplication, which activates a running copy:\n"
                                  << faults.join(QLatin1Char('\n')).toStdString();
}
