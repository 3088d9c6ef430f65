#pragma once

#include "core/execution/agent_discovery.h"
#include "core/execution/agent_tool_registry.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace vesk {

class Accessibility;
class Workspace;
struct InstalledApplication;

// Finds the agent tools installed on this machine and what works with each of them.
//
// On Linux an application is its XDG desktop entry: the entry's ".desktop" file is the
// application's path (as Workspace::applicationPath() answers it). The entries are the
// workspace's own (Workspace::installedApplications()), so the tools offered, the launcher and the
// window names agree, and the published view is renewed when the workspace reports a change. The
// four places a copy can be found map onto the selector's sources:
//   running            a process of the user whose program is the tool's (by program file name or
//                      process name, or the program of one of the tool's entries) - read from /proc;
//   launchServices     an entry whose id (file name without ".desktop", sub-folders joined by "-")
//                      is one of the tool's bundle identifiers, in any application folder;
//   standardDirectory  an entry in a system application folder ($XDG_DATA_DIRS/applications)
//                      whose Name= is the tool's display or process name, or whose StartupWMClass=
//                      or program file name is its process name;
//   userDirectory      the same in the user's folder ($XDG_DATA_HOME/applications).
// A running process that belongs to an entry has that entry's path, so it picks that copy.
//
// The scans read files only. The published view (`refresh()`, `knownInstallations()`,
// `snapshots()`) keeps the last rebuild, so the screens and the dispatch read one answer between
// refreshes. Main thread (the accessibility query, the published view, the workspace's signal).
class AgentDiscoveryService {
public:
    // Where to look. Tests point every folder into a temporary one.
    struct Environment {
        QString homeFolder;
        QString configFolder;  // $XDG_CONFIG_HOME: where desktop applications keep their own data
        // Which of the workspace's applications folders are the user's and the system's (an entry
        // in neither counts as the system's).
        QString userApplicationFolder;
        QStringList systemApplicationFolders;
        QString procFolder = QStringLiteral("/proc");

        // The folders of the running process's user and environment.
        static Environment current();
    };

    // `accessibility` may be null: the permission then counts as not granted. `workspace` may be
    // null: no application is installed then (only running programs are found). It must outlive
    // the service.
    AgentDiscoveryService(Environment environment, Accessibility* accessibility, Workspace* workspace = nullptr);
    ~AgentDiscoveryService();

    // The chosen copy of one tool, or nothing when it is not installed.
    std::optional<AgentInstallation> discover(AgentTarget target) const;
    // Every installed tool, scanning the folders once.
    QMap<AgentTarget, AgentInstallation> installations() const;

    // What works with one installed tool: hand-off needs the application's path; automatic filling
    // needs a deep link or loopback channel, or accessibility with a registered composer label;
    // monitoring and result retrieval need the tool's own store on disk. Gaps in that order.
    AgentCapabilitySnapshot snapshot(const AgentInstallation& installation) const;

    // The tool's own store of sessions (the file need not exist). Where the tools' desktop builds
    // for other systems keep it in their application-support folder, it is in configFolder here.
    QString sessionDatabasePath(AgentTarget target) const;

    // The program an installation runs: the resolved program of its desktop entry, or the path
    // itself when that is a program. Empty when the entry cannot be read or names no program.
    QString programPath(const AgentInstallation& installation) const;
    // The processes of this user (the owner of /proc/<pid>) whose program resolves to `program`,
    // in ascending process id order. A process of another user, or one merely named like the
    // program, is never among them.
    QList<qint64> userProcesses(const QString& program) const;
    const Environment& environment() const { return environment_; }

    // --- The published view ---
    // Rescans every tool. When the found installations differ from the last rebuild (path,
    // version, build and whether it runs), or the view was invalidated since, replaces the
    // installations and their capability snapshots; otherwise keeps both as they are.
    void refresh();
    // The tools of the last rebuild in the declaration order of AgentTarget; no scan of its own.
    QList<AgentTarget> installedTargets() const;
    const QMap<AgentTarget, AgentInstallation>& knownInstallations() const { return known_; }
    const QMap<AgentTarget, AgentCapabilitySnapshot>& snapshots() const { return snapshots_; }
    // refresh(), then the target's installation.
    std::optional<AgentInstallation> installation(AgentTarget target);
    // The next refresh rebuilds even when the installations look the same: an application started
    // or quit, or Vesk came to the front (a permission granted or a tool's store created since).
    void invalidate() { cacheKey_.clear(); }
    // The fingerprint of a set of installations that decides whether a refresh rebuilds.
    static QString fingerprint(const QMap<AgentTarget, AgentInstallation>& installations);

private:
    struct Scan;
    Scan scan() const;
    QList<InstalledApplication> installedApplications() const;
    std::optional<AgentInstallation> discover(AgentTarget target, const Scan& scan) const;

    Environment environment_;
    Accessibility* accessibility_;
    Workspace* workspace_;
    std::unique_ptr<QObject> follower_;  // the context of the workspace's change signal
    QMap<AgentTarget, AgentInstallation> known_;
    QMap<AgentTarget, AgentCapabilitySnapshot> snapshots_;
    // Empty at start and after invalidate(): the next refresh rebuilds.
    QString cacheKey_;
};

} // namespace vesk
