#pragma once

// The reading of the C++ sources that the call checks share: every call a pattern names, by
// "file:line", in one source or in every source of the tree outside the platform layer.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace vesk::test::source_calls {

inline QString sourceRoot()
{
    return QDir::cleanPath(QStringLiteral(VESK_TEST_DATA) + QStringLiteral("/../../.."));
}

// "file:line" of every line of `code` where `call` matches, line comments left out.
inline QStringList callsIn(const QString& file, const QString& code, const QRegularExpression& call)
{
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

struct TreeCalls {
    int read = 0;  // the files read: a tree not found reads none
    QStringList found;
    QStringList unreadable;
};

// The calls `call` names in every C++ source of src/ outside src/platform/, which alone may make them.
inline TreeCalls callsOutsideThePlatformLayer(const QRegularExpression& call)
{
    TreeCalls calls;
    const QDir root(sourceRoot());
    QDirIterator it(root.filePath(QStringLiteral("src")), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = root.relativeFilePath(path);
        if (relative.startsWith(QLatin1String("src/platform/")))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            calls.unreadable.append(relative);
            continue;
        }
        ++calls.read;
        calls.found += callsIn(relative, QString::fromUtf8(file.readAll()), call);
    }
    return calls;
}

} // namespace vesk::test::source_calls
