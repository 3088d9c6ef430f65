// Login-item launcher: starts the main application that sits beside this program and ends. A
// failure to start it is one line on standard output; the launcher always exits with status 0.
#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QProcess vesk;
    vesk.setProgram(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("vesk")));
    if (!vesk.startDetached()) {
        std::printf("[VeskLauncher] 启动 Vesk 失败: %s\n", qPrintable(vesk.errorString()));
        std::fflush(stdout);
    }
    return 0;
}
