// scripts/setup installs only what dpkg does not report as installed. A name on its list that dpkg
// never reports (a virtual package, provided by another under a different name, or a renamed one)
// sends every run and test back to apt. On a machine that setup has prepared, as every test run
// is, each listed name must read "install ok installed".
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

QString setupScript()
{
    return QDir::cleanPath(QStringLiteral(VESK_TEST_DATA) + QStringLiteral("/../../../scripts/setup"));
}

// The words of the `packages=( ... )` array, comments left out.
QStringList listedPackages(const QString& script)
{
    QStringList names;
    bool inList = false;
    for (const QString& raw : script.split(QLatin1Char('\n'))) {
        const QString line = raw.section(QLatin1Char('#'), 0, 0).trimmed();
        if (!inList) {
            inList = line.startsWith(QLatin1String("packages=("));
            continue;
        }
        if (line == QLatin1String(")"))
            break;
        names += line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    }
    return names;
}

TEST(SetupPackagesTest, EveryListedPackageIsInstalledUnderItsOwnName)
{
    if (QStandardPaths::findExecutable(QStringLiteral("dpkg-query")).isEmpty())
        GTEST_SKIP() << "no dpkg on this machine";
    QFile file(setupScript());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QStringList names = listedPackages(QString::fromUtf8(file.readAll()));
    ASSERT_GT(names.size(), 20) << "the package list of scripts/setup was not found";

    QProcess query;
    query.start(QStringLiteral("dpkg-query"),
                QStringList{QStringLiteral("-W"), QStringLiteral("-f=${Package}\\t${Status}\\n")} + names);
    ASSERT_TRUE(query.waitForFinished(60000));
    QSet<QString> installed;
    for (const QString& line : QString::fromUtf8(query.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() == 2 && fields.at(1) == QLatin1String("install ok installed"))
            installed.insert(fields.at(0));
    }
    QStringList notInstalled;
    for (const QString& name : names) {
        if (!installed.contains(name))
            notInstalled += name;
    }
    EXPECT_TRUE(notInstalled.isEmpty()) << "listed in scripts/setup but not installed under that name: "
                                        << notInstalled.join(QStringLiteral(", ")).toStdString();
}

} // namespace
