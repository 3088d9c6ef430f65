// Login-item launcher: starts the main application that sits beside this program.
#include <QCoreApplication>
#include <QDir>
#include <QProcess>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString vesk = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("vesk"));
    return QProcess::startDetached(vesk, {}) ? 0 : 1;
}
