#pragma once

#include "core/dispatch/agent_discovery_service.h"
#include "core/dispatch/work_item_action_coordinator.h"
#include "core/execution/agent_execution_store.h"
#include "core/identity/task_merge_ledger.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

namespace vesk::test {

// A fake home with agent tools installed as desktop entries and processes in a fake /proc.
struct ToolHome {
    TempDir tmp;
    AgentDiscoveryService::Environment environment;
    FakeWorkspace workspace;  // the installed applications: the entries of the two folders

    ToolHome()
    {
        environment.homeFolder = tmp.filePath("home");
        environment.configFolder = tmp.filePath("home/.config");
        environment.userApplicationFolder = tmp.filePath("home/.local/share/applications");
        environment.systemApplicationFolders = {tmp.filePath("usr/share/applications")};
        environment.procFolder = tmp.filePath("proc");
        for (const QString& dir : {environment.userApplicationFolder, environment.systemApplicationFolders.back(),
                                   environment.procFolder, tmp.filePath("bin")})
            QDir().mkpath(dir);
        workspace.setApplicationFolders({environment.userApplicationFolder, environment.systemApplicationFolders.back()});
    }

    void write(const QString& path, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
    QString program(const QString& name) const
    {
        const QString path = tmp.filePath(QStringLiteral("bin/") + name);
        write(path, "#!/bin/sh\n");
        return QFileInfo(path).canonicalFilePath();
    }
    // A desktop entry for the tool under its first bundle identifier; returns its program.
    QString install(AgentTarget target) const
    {
        const QString exe = program(toRaw(target).toLower());
        write(environment.userApplicationFolder + QLatin1Char('/') + descriptor(target).bundleIdentifier
                  + QStringLiteral(".desktop"),
              QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n")
                  .arg(descriptor(target).displayName, exe)
                  .toUtf8());
        return exe;
    }
    // A process of this user running `executable`, named `comm`, holding the listening sockets.
    void process(int pid, const QString& executable, const QByteArray& comm, const QList<int>& inodes = {}) const
    {
        const QString dir = environment.procFolder + QStringLiteral("/%1").arg(pid);
        QDir().mkpath(dir + QStringLiteral("/fd"));
        QFile::link(executable, dir + QStringLiteral("/exe"));
        write(dir + QStringLiteral("/comm"), comm + '\n');
        int fd = 3;
        for (const int inode : inodes)
            QFile::link(QStringLiteral("socket:[%1]").arg(inode), dir + QStringLiteral("/fd/%1").arg(fd++));
    }
    // /proc/net/tcp with one row per (port, inode, state).
    void sockets(const QList<std::tuple<int, int, const char*>>& rows, const char* table = "tcp") const
    {
        QByteArray text = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
        int n = 0;
        for (const auto& [port, inode, state] : rows)
            text += QStringLiteral("   %1: 0100007F:%2 00000000:0000 %3 00000000:00000000 00:00000000 00000000  1000        0 %4 1 0000000000000000 100 0 0 10 0\n")
                        .arg(n++)
                        .arg(port, 4, 16, QLatin1Char('0'))
                        .arg(QString::fromLatin1(state))
                        .arg(inode)
                        .toUpper()
                        .toLatin1();
        write(environment.procFolder + QStringLiteral("/net/") + QString::fromLatin1(table), text);
    }
};

// The run store, discovery and fake desktop of a delivery; every call is recorded.
struct DeliveryHarness {
    ToolHome home;
    TempDir dir;
    ManualClock clock;
    std::shared_ptr<TaskMergeLedger> ledger = std::make_shared<TaskMergeLedger>(dir.filePath("ledger.json"));
    AgentExecutionStore store{dir.filePath("runs"), clock, ledger};
    AgentDiscoveryService discovery{home.environment, nullptr, &home.workspace};

    bool granted = true;
    std::optional<QString> deepLinkFailure;
    std::optional<QString> clipboardFailure;
    AgentAutoSubmitOutcome submitOutcome = AgentAutoSubmitOutcome::success();
    AgentComposerFillOutcome fillOutcome = AgentComposerFillOutcome::filled();
    // Scripted CodePilot reply: the updates, then an optional failure.
    QList<CodePilotStreamUpdate> stream;
    std::optional<QString> streamFailure;

    QStringList opened;     // "link:<target>" or "clipboard:<target>"
    QStringList monitored;  // run ids, once per request
    struct Message {
        QString taskID, text;
        bool failure;
    };
    QList<Message> messages;
    int handoffs = 0;
    // Called when a run id's deep link is opened; lets a test change the store meanwhile.
    std::function<void()> onOpen;
    // Called when the submitter starts; lets a test look at the run while it works.
    std::function<void()> onSubmit;

    // Submit watchdogs still asleep run out here, while the store they read still exists.
    ~DeliveryHarness() { clock.advance(std::chrono::seconds(31)); }

    DeliveryServices services()
    {
        DeliveryServices s;
        s.executions = &store;
        s.discovery = &discovery;
        s.clock = &clock;
        s.ledger = ledger;
        s.accessibilityGranted = [this] { return granted; };
        s.openDeepLink = [this](QString, AgentTarget target) -> QCoro::Task<void> {
            opened.append(QStringLiteral("link:") + toRaw(target));
            if (onOpen)
                onOpen();
            if (deepLinkFailure)
                throw AgentDispatcher::DispatchError::malformedURL();
            co_return;
        };
        s.openWithClipboard = [this](QString, AgentTarget target) -> QCoro::Task<void> {
            opened.append(QStringLiteral("clipboard:") + toRaw(target));
            if (clipboardFailure)
                throw AgentDispatcher::DispatchError::notInstalled(target);
            co_return;
        };
        s.appendToSession = [this](QString, QString session, AgentTarget target,
                                   AgentDispatcher::UpdateHandler onUpdate) -> QCoro::Task<void> {
            opened.append(QStringLiteral("append:") + session + QLatin1Char(':') + toRaw(target));
            for (const CodePilotStreamUpdate& update : stream) {
                auto handling = onUpdate(update);
                co_await std::move(handling);
            }
            if (streamFailure)
                throw AgentDispatcher::DispatchError::serverUnreachable(target);
        };
        s.fillComposer = [this](QString, AgentToolDescriptor) -> QCoro::Task<AgentComposerFillOutcome> {
            opened.append(QStringLiteral("fill"));
            co_return fillOutcome;
        };
        s.autoSubmit = [this](QString, AgentTarget) -> QCoro::Task<AgentAutoSubmitOutcome> {
            if (onSubmit)
                onSubmit();
            co_return submitOutcome;
        };
        s.requestMonitoring = [this](const QString& id) { monitored.append(id); };
        return s;
    }

    QString newRun(AgentTarget target, const QString& taskID = QStringLiteral("task-1"))
    {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        AgentExecutionPackage package;
        package.taskID = taskID;
        package.runID = id;
        package.setRenderedPrompt(QStringLiteral("做这件事"));
        store.create(taskID, id, target, std::nullopt, std::nullopt, package, clock.now());
        return id;
    }

    void transmit(const QString& runID, AgentTarget target, std::optional<AgentSessionRecollection> session = std::nullopt)
    {
        WorkItemActionCoordinator::transmit(
            services(), QStringLiteral("task-1"), QStringLiteral("做这件事"), runID, target, session,
            [this](const QString& task, const QString& text, bool failure) { messages.append({task, text, failure}); },
            [this] { ++handoffs; });
    }

    AgentExecutionRun run(const QString& id) const { return *store.run(id); }
    QList<AgentExecutionStatus> statuses(const QString& id) const
    {
        QList<AgentExecutionStatus> out;
        AgentExecutionStatus last = AgentExecutionStatus::preparing;
        const AgentExecutionRun current = run(id);
        for (const AgentExecutionEvent& event : current.events()) {
            if (out.isEmpty() || event.status != last)
                out.append(event.status);
            last = event.status;
        }
        return out;
    }
    QStringList notes(const QString& id) const
    {
        QStringList found;
        const AgentExecutionRun current = run(id);
        for (const AgentExecutionEvent& event : current.events())
            found.append(event.note.value_or(QString()));
        return found;
    }
};

} // namespace vesk::test
