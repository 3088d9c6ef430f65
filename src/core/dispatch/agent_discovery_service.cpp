#include "core/dispatch/agent_discovery_service.h"

#include "platform/accessibility.h"
#include "platform/workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSet>
#include <QStandardPaths>

#include <unistd.h>

#include <algorithm>

namespace vesk {

namespace {

struct DesktopEntry {
    QString id;
    QString path;  // the .desktop file: the application's path
    QString name;
    QString untranslatedName;
    QString startupWMClass;
    QString program;  // the first word of Exec= as written
    bool system = false;
};

struct Process {
    QString executable;  // /proc/<pid>/exe resolved
    QString name;        // /proc/<pid>/comm
};

// The first word of an Exec= value by the desktop entry quoting rules.
QString firstExecWord(const QString& exec)
{
    const QString text = exec.trimmed();
    if (!text.startsWith(QLatin1Char('"')))
        return text.section(QLatin1Char(' '), 0, 0);
    QString word;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\') && i + 1 < text.size())
            word += text.at(++i);
        else if (c == QLatin1Char('"'))
            break;
        else
            word += c;
    }
    return word;
}

DesktopEntry entryOf(const InstalledApplication& application, bool system)
{
    return {application.id, application.path, application.name, application.untranslatedName, application.startupWMClass,
            firstExecWord(application.exec), system};
}

// The program an entry starts, as a path: absolute as written, otherwise found on PATH.
QString resolvedProgram(const DesktopEntry& entry)
{
    if (entry.program.isEmpty())
        return {};
    if (QDir::isAbsolutePath(entry.program))
        return QFileInfo(entry.program).canonicalFilePath();
    const QString found = QStandardPaths::findExecutable(entry.program);
    return found.isEmpty() ? QString() : QFileInfo(found).canonicalFilePath();
}

bool sameName(const QString& a, const QString& b)
{
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

bool namesTool(const DesktopEntry& entry, const AgentToolDescriptor& d)
{
    for (const QString& name : {entry.untranslatedName, entry.name}) {
        if (name == d.displayName || name == d.processName)
            return true;
    }
    return sameName(entry.startupWMClass, d.processName) || sameName(QFileInfo(entry.program).fileName(), d.processName);
}

} // namespace

struct AgentDiscoveryService::Scan {
    QList<DesktopEntry> entries;  // the first entry of each id, user folder first
    QList<Process> processes;
};

AgentDiscoveryService::Environment AgentDiscoveryService::Environment::current()
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    Environment e;
    e.homeFolder = QDir::homePath();
    e.configFolder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    e.userApplicationFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                              + QStringLiteral("/applications");
    QString dataDirs = env.value(QStringLiteral("XDG_DATA_DIRS"));
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        e.systemApplicationFolders.append(dir + QStringLiteral("/applications"));
    return e;
}

AgentDiscoveryService::AgentDiscoveryService(Environment environment, Accessibility* accessibility, Workspace* workspace)
    : environment_(std::move(environment))
    , accessibility_(accessibility)
    , workspace_(workspace)
{
    if (workspace_) {
        // The published view follows the applications folders: the dispatch reads it between
        // refreshes, and must not hand work to a tool that is gone (or miss one just installed).
        QObject::connect(workspace_, &Workspace::installedApplicationsChanged, &notifier_, [this] {
            invalidate();
            refresh();
        });
    }
}

AgentDiscoveryService::~AgentDiscoveryService() = default;

AgentDiscoveryService::Scan AgentDiscoveryService::scan() const
{
    Scan result;
    const auto inFolder = [](const QString& folder, const QString& candidate) {
        return !folder.isEmpty() && QDir::cleanPath(folder) == QDir::cleanPath(candidate);
    };
    for (const InstalledApplication& application : installedApplications()) {
        bool system = true;
        if (inFolder(environment_.userApplicationFolder, application.folder))
            system = false;
        result.entries.append(entryOf(application, system));
    }
    // Only processes whose program can be read are the user's own.
    const QDir proc(environment_.procFolder);
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        pid.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QString executable = QFileInfo(proc.filePath(pid + QStringLiteral("/exe"))).canonicalFilePath();
        if (executable.isEmpty())
            continue;
        QFile comm(proc.filePath(pid + QStringLiteral("/comm")));
        const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed() : QString();
        result.processes.append({executable, name});
    }
    return result;
}

std::optional<AgentInstallation> AgentDiscoveryService::discover(AgentTarget target) const
{
    return discover(target, scan());
}

QMap<AgentTarget, AgentInstallation> AgentDiscoveryService::installations() const
{
    const Scan found = scan();
    QMap<AgentTarget, AgentInstallation> out;
    for (const AgentTarget target : allAgentTargets) {
        if (auto installation = discover(target, found))
            out.insert(target, *installation);
    }
    return out;
}

QString AgentDiscoveryService::fingerprint(const QMap<AgentTarget, AgentInstallation>& installations)
{
    QStringList parts;
    for (const AgentInstallation& installation : installations) {
        parts.append(QStringList{toRaw(installation.target), installation.appPath.value_or(QString()),
                                 installation.version.value_or(QString()), installation.build.value_or(QString()),
                                 installation.isRunning ? QStringLiteral("true") : QStringLiteral("false")}
                         .join(QLatin1Char(':')));
    }
    parts.sort();
    return parts.join(QLatin1Char('|'));
}

void AgentDiscoveryService::refresh()
{
    QMap<AgentTarget, AgentInstallation> found = installations();
    const QString key = fingerprint(found);
    // An empty key never matches: the first refresh and the one after an invalidation rebuild,
    // also when nothing is installed.
    if (!cacheKey_.isEmpty() && key == cacheKey_.mid(1))
        return;
    cacheKey_ = QLatin1Char('#') + key;
    QMap<AgentTarget, AgentCapabilitySnapshot> rebuilt;
    for (const AgentInstallation& installation : found)
        rebuilt.insert(installation.target, snapshot(installation));
    const bool changed = found != known_ || rebuilt != snapshots_;
    known_ = std::move(found);
    snapshots_ = std::move(rebuilt);
    if (changed)
        emit notifier_.publishedViewChanged();
}

QList<AgentTarget> AgentDiscoveryService::installedTargets() const
{
    QList<AgentTarget> targets;
    for (const AgentTarget target : allAgentTargets) {
        if (known_.contains(target))
            targets.append(target);
    }
    return targets;
}

std::optional<AgentInstallation> AgentDiscoveryService::installation(AgentTarget target)
{
    refresh();
    if (const auto it = known_.constFind(target); it != known_.cend())
        return *it;
    return std::nullopt;
}

std::optional<AgentInstallation> AgentDiscoveryService::discover(AgentTarget target, const Scan& found) const
{
    using Selector = AgentInstallationSelector;
    const AgentToolDescriptor& d = descriptor(target);
    const QStringList identifiers = bundleIdentifiers(target);
    const auto identifierOf = [&](const DesktopEntry& entry) -> std::optional<QString> {
        for (const QString& identifier : identifiers) {
            if (identifier.compare(entry.id, Qt::CaseInsensitive) == 0)
                return identifier;
        }
        return std::nullopt;
    };

    QList<const DesktopEntry*> own;  // the tool's entries, by identifier or by name
    QList<Selector::Candidate> registry;
    QList<Selector::Candidate> folders;
    for (const DesktopEntry& entry : found.entries) {
        const bool byIdentifier = identifierOf(entry).has_value();
        const bool byName = namesTool(entry, d);
        if (byIdentifier)
            registry.append({entry.path, Selector::Source::launchServices});
        if (byName)
            folders.append({entry.path, entry.system ? Selector::Source::standardDirectory : Selector::Source::userDirectory});
        if (byIdentifier || byName)
            own.append(&entry);
    }

    QList<std::pair<QString, QString>> programs;  // (program, entry path) of the tool's entries
    for (const DesktopEntry* entry : own) {
        if (const QString program = resolvedProgram(*entry); !program.isEmpty())
            programs.append({program, entry->path});
    }
    QList<Selector::Candidate> candidates;
    QStringList runningPaths;
    for (const Process& process : found.processes) {
        QString path;
        for (const auto& [program, entryPath] : programs) {
            if (program == process.executable) {
                path = entryPath;
                break;
            }
        }
        if (path.isEmpty() && (sameName(QFileInfo(process.executable).fileName(), d.processName)
                               || sameName(process.name, d.processName)))
            path = process.executable;
        if (path.isEmpty() || runningPaths.contains(path))
            continue;
        runningPaths.append(path);
        candidates.append({path, Selector::Source::running});
    }
    candidates << registry << folders;

    const auto chosen = Selector::select(candidates, std::nullopt, runningPaths);
    if (!chosen)
        return std::nullopt;
    AgentInstallation installation;
    installation.target = target;
    installation.bundleIdentifier = d.bundleIdentifier;
    for (const DesktopEntry* entry : own) {
        if (entry->path == chosen->path) {
            installation.bundleIdentifier = identifierOf(*entry).value_or(d.bundleIdentifier);
            break;
        }
    }
    installation.appPath = chosen->path;
    installation.isRunning = runningPaths.contains(chosen->path);
    return installation;
}

QString AgentDiscoveryService::programPath(const AgentInstallation& installation) const
{
    if (!installation.appPath || installation.appPath->isEmpty())
        return {};
    const QString& path = *installation.appPath;
    if (!path.endsWith(QLatin1String(".desktop")))
        return QFileInfo(path).canonicalFilePath();
    for (const InstalledApplication& application : installedApplications()) {
        if (application.path == path)
            return resolvedProgram(entryOf(application, false));
    }
    return {};
}

QList<qint64> AgentDiscoveryService::userProcesses(const QString& program) const
{
    QList<qint64> pids;
    if (program.isEmpty())
        return pids;
    const QDir proc(environment_.procFolder);
    const uint user = uint(::getuid());
    for (const QString& name : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = name.toLongLong(&numeric);
        if (!numeric || QFileInfo(proc.filePath(name)).ownerId() != user)
            continue;
        if (QFileInfo(proc.filePath(name + QStringLiteral("/exe"))).canonicalFilePath() == program)
            pids.append(pid);
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

QString AgentDiscoveryService::sessionDatabasePath(AgentTarget target) const
{
    const AgentToolDescriptor& d = descriptor(target);
    const QString home = environment_.homeFolder + QLatin1Char('/');
    switch (d.contextStore) {
    case AgentContextStore::agentsDatabase:
        return environment_.configFolder + (target == AgentTarget::qoderWork ? QStringLiteral("/QoderWork") : QStringLiteral("/QwenWorkCN"))
               + QStringLiteral("/data/agents.db");
    case AgentContextStore::codePilotDatabase:
        return home + QStringLiteral(".codepilot/codepilot.db");
    case AgentContextStore::qoderDatabase:
        return environment_.configFolder + QStringLiteral("/com.qoder.app.stable/main.sqlite");
    case AgentContextStore::workBuddyLocalStore:
        return home + d.supportDirectoryName + QStringLiteral("/workbuddy.db");
    case AgentContextStore::none:
        return home + QStringLiteral(".vesk/no-external-session-db");
    }
    return {};
}

QList<InstalledApplication> AgentDiscoveryService::installedApplications() const
{
    return workspace_ ? workspace_->installedApplications() : QList<InstalledApplication>();
}

AgentCapabilitySnapshot AgentDiscoveryService::snapshot(const AgentInstallation& installation) const
{
    using L = AgentCapabilityLevel;
    const AgentToolDescriptor& d = descriptor(installation.target);
    AgentCapabilitySnapshot s;
    s.target = installation.target;

    if (installation.appPath) {
        s.handoff = L::supported;
    } else {
        s.handoff = L::unsupported;
        s.gaps << QStringLiteral("找不到应用位置，无法交接");
    }

    if (d.dispatchChannel == AgentDispatchChannel::deepLink || d.dispatchChannel == AgentDispatchChannel::localHTTP) {
        s.autoFill = L::supported;
    } else {
        // A bus that gave no answer in time is no missing permission; the fill itself asks again.
        const bool trusted = accessibility_ && accessibility_->access() != AccessibilityAccess::denied;
        bool hasLabel = false;
        for (const auto& label : {d.newTaskComposerAXDescription, d.composerAXDescription})
            hasLabel = hasLabel || (label && !label->trimmed().isEmpty());
        if (!trusted) {
            s.autoFill = L::limited;
            s.gaps << QStringLiteral("缺少辅助功能权限，自动填入暂不可用");
        } else if (!hasLabel) {
            s.autoFill = L::limited;
            s.gaps << QStringLiteral("没有登记输入框标识，派发时正文走剪贴板");
        } else {
            s.autoFill = L::supported;
        }
    }

    if (d.contextStore == AgentContextStore::none) {
        s.monitoring = s.resultRetrieval = L::unsupported;
        s.gaps << QStringLiteral("没有可读取的执行状态来源，结果需人工粘贴回填");
    } else if (!QFileInfo::exists(sessionDatabasePath(installation.target))) {
        s.monitoring = s.resultRetrieval = L::unsupported;
        s.gaps << QStringLiteral("目标工具还没初始化本地数据（先打开它跑一次）");
    } else {
        s.resultRetrieval = d.capabilities.resultRetrieval == L::unsupported ? L::unsupported : L::limited;
        if (d.capabilities.progressMonitoring == L::unsupported) {
            s.monitoring = L::unsupported;
            s.gaps << QStringLiteral("没有纳入只读监控的会话库，结果需人工回填");
        } else {
            s.monitoring = L::limited;
        }
    }
    return s;
}

} // namespace vesk
