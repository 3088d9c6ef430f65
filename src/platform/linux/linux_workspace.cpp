#include "platform/linux/linux_workspace.h"

#include "platform/linux/desktop_app_aliases.h"

#include "platform/linux/desktop_entries.h"
#include "platform/linux/linux_window_system.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QProcess>
#include <QCoroProcess>
#include <QStandardPaths>

namespace vesk {

namespace {

// Runs a short helper program and returns its trimmed output; empty on failure.
QString runQuietly(const QString& program, const QStringList& arguments)
{
    if (QStandardPaths::findExecutable(program).isEmpty())
        return {};
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(3000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

bool startDetached(const QString& program, const QStringList& arguments)
{
    return !QStandardPaths::findExecutable(program).isEmpty() && QProcess::startDetached(program, arguments);
}

// Splits an Exec= value into words by the desktop entry quoting rules (double quotes, with
// backslash escapes inside them).
std::optional<QStringList> splitExec(const QString& exec)
{
    QStringList words;
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
                word += exec.at(++i);
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted)
        return std::nullopt;
    if (inWord)
        words << word;
    return words;
}

} // namespace

LinuxWorkspace::LinuxWorkspace(std::shared_ptr<DesktopEntries> entries, QObject* parent)
    : Workspace(parent)
    , entries_(entries ? std::move(entries) : std::make_shared<DesktopEntries>())
    , windows_(std::make_unique<LinuxWindowSystem>(entries_))
{
    connect(entries_.get(), &DesktopEntries::changed, this, &Workspace::installedApplicationsChanged);
}

QList<InstalledApplication> LinuxWorkspace::installedApplications()
{
    return entries_->installed();
}

LinuxWorkspace::~LinuxWorkspace() = default;

bool LinuxWorkspace::openUrl(const QUrl& url)
{
    if (url.scheme() == QLatin1String("x-apple.systempreferences")) {
        const QString pane = url.toString();
        if (pane.contains(QLatin1String("com.apple.preference.notifications")))
            return startDetached(QStringLiteral("gnome-control-center"), {QStringLiteral("notifications")})
                   || startDetached(QStringLiteral("systemsettings"), {QStringLiteral("kcm_notifications")});
        if (!pane.contains(QLatin1String("Privacy_Accessibility")))
            return false;  // X11 has no screen-recording permission to show
        return startDetached(QStringLiteral("gnome-control-center"), {QStringLiteral("universal-access")})
               || startDetached(QStringLiteral("systemsettings"), {QStringLiteral("kcm_access")});
    }
    // Without a desktop platform plugin (offscreen) Qt opens nothing; the desktop's own opener
    // still hands the URL to its registered handler.
    return QDesktopServices::openUrl(url)
           || startDetached(QStringLiteral("xdg-open"), {QString::fromUtf8(url.toEncoded())});
}

QCoro::Task<bool> LinuxWorkspace::openUrlAwaitingHandler(QUrl url)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (url.scheme() == QLatin1String("x-apple.systempreferences") || opener.isEmpty())
        co_return openUrl(url);
    // Owned by the workspace, not the coroutine: xdg-open may keep running with the handler as long
    // as the handler runs. Its output goes nowhere, so the handler never writes into a closed pipe.
    QPointer<QProcess> process = new QProcess(this);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(opener, {QString::fromUtf8(url.toEncoded())});
    // The wrapper and its task are named: g++ 12 mishandles temporaries inside a co_await. The
    // process is not deleted while it is awaited: the wait resumes through it.
    auto watched = qCoro(process.data());
    auto finishing = watched.waitForFinished(openerGrace_);
    co_await std::move(finishing);
    if (!process)
        co_return false;
    if (process->state() != QProcess::NotRunning) {
        connect(process, &QProcess::finished, process, &QObject::deleteLater);
        co_return true;
    }
    const bool opened = process->error() != QProcess::FailedToStart && process->exitStatus() == QProcess::NormalExit
                        && process->exitCode() == 0;
    process->deleteLater();
    co_return opened;
}

std::optional<QString> LinuxWorkspace::applicationPath(const QString& bundleIdentifier)
{
    if (auto entry = entryFor(bundleIdentifier))
        return entry->path;
    return std::nullopt;
}

std::optional<DesktopEntries::Entry> LinuxWorkspace::entryFor(const QString& bundleIdentifier)
{
    if (auto entry = entries_->byId(bundleIdentifier))
        return entry;
    // Well-known applications are reported under their aliases (see desktop_app_aliases.h).
    for (const QString& id : desktopEntryIdsForAlias(bundleIdentifier)) {
        if (auto entry = entries_->byId(id))
            return entry;
    }
    return std::nullopt;
}

std::optional<QString> LinuxWorkspace::applicationForUrl(const QUrl& url)
{
    QString mimeType;
    if (url.isLocalFile())
        mimeType = QMimeDatabase().mimeTypeForFile(url.toLocalFile()).name();
    else if (!url.scheme().isEmpty())
        mimeType = QStringLiteral("x-scheme-handler/") + url.scheme();
    if (mimeType.isEmpty())
        return std::nullopt;
    QString id = runQuietly(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), mimeType});
    if (id.endsWith(QLatin1String(".desktop")))
        id.chop(8);
    return applicationPath(id);
}

QStringList LinuxWorkspace::expandExec(const QString& exec, const QStringList& arguments, const QString& name,
                                       const QString& entryPath)
{
    const auto words = splitExec(exec);
    if (!words || words->isEmpty())
        return {};
    QStringList result;
    bool placedArguments = false;
    for (const QString& word : *words) {
        if (word == QLatin1String("%f") || word == QLatin1String("%F") || word == QLatin1String("%u")
            || word == QLatin1String("%U")) {
            result << arguments;
            placedArguments = true;
            continue;
        }
        if (word == QLatin1String("%i"))
            continue;
        QString expanded;
        for (qsizetype i = 0; i < word.size(); ++i) {
            if (word.at(i) != QLatin1Char('%') || i + 1 >= word.size()) {
                expanded += word.at(i);
                continue;
            }
            const QChar code = word.at(++i);
            if (code == QLatin1Char('%'))
                expanded += QLatin1Char('%');
            else if (code == QLatin1Char('c'))
                expanded += name;
            else if (code == QLatin1Char('k'))
                expanded += entryPath;
            // Every other field code (deprecated ones included) expands to nothing.
        }
        if (!expanded.isEmpty())
            result << expanded;
    }
    if (!placedArguments)
        result << arguments;
    return result;
}

std::optional<qint64> LinuxWorkspace::launchApplication(const QString& bundleIdentifier, const LaunchOptions& options)
{
    const auto entry = entryFor(bundleIdentifier);
    if (!entry)
        return std::nullopt;
    const QStringList command = expandExec(entry->exec, options.arguments, entry->name, entry->path);
    if (command.isEmpty())
        return std::nullopt;
    QProcess process;
    process.setProgram(command.front());
    process.setArguments(command.mid(1));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = options.environment.cbegin(); it != options.environment.cend(); ++it)
        environment.insert(it.key(), it.value());
    process.setProcessEnvironment(environment);
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        return std::nullopt;
    return pid;
}

QList<ApplicationInfo> LinuxWorkspace::runningApplications()
{
    return windows_->applications();
}

bool LinuxWorkspace::activate(qint64 pid)
{
    const quint64 window = windows_->windowOfProcess(pid);
    return window != 0 && windows_->activateWindow(window);
}

bool LinuxWorkspace::reveal(const QString& path)
{
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{url.toString()} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    const QFileInfo info(path);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.isDir() ? info.absoluteFilePath() : info.absolutePath()));
}

} // namespace vesk
