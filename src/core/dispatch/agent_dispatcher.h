#pragma once

#include "core/execution/agent_execution_package.h"
#include "core/execution/agent_tool_registry.h"
#include "core/planning/agent_session_context_reader.h"
#include "core/recovery/code_pilot_sse_parser.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <exception>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace vesk {

class AgentDiscoveryService;
class Clipboard;
class Clock;
class ExternalApplicationLauncher;
class Workspace;
struct TimelineItem;

// Puts a confirmed prompt in front of an agent tool on this machine: by deep link, by the
// clipboard, or appended to a CodePilot session over its loopback server. Also builds the package
// of a plan item and keeps the runner skill file in the tools that load skills from a folder.
// Keeps no state between calls. Main thread (the seams it is given are main-thread objects).
class AgentDispatcher {
public:
    // Failures of a hand-off; description() is what the user is shown.
    class DispatchError : public std::exception {
    public:
        enum class Kind { notInstalled, wrongChannel, serverUnreachable, providerNotConfigured, runtimeUnbound,
                          appendRejected, emptyPrompt, malformedURL, rejectedBySystem };

        static DispatchError notInstalled(AgentTarget target) { return {Kind::notInstalled, target, 0}; }
        static DispatchError wrongChannel(AgentTarget target) { return {Kind::wrongChannel, target, 0}; }
        static DispatchError serverUnreachable(AgentTarget target) { return {Kind::serverUnreachable, target, 0}; }
        static DispatchError providerNotConfigured(AgentTarget target) { return {Kind::providerNotConfigured, target, 0}; }
        static DispatchError runtimeUnbound(AgentTarget target) { return {Kind::runtimeUnbound, target, 0}; }
        static DispatchError appendRejected(int status) { return {Kind::appendRejected, AgentTarget::codePilot, status}; }
        static DispatchError emptyPrompt() { return {Kind::emptyPrompt, AgentTarget::qoder, 0}; }
        static DispatchError malformedURL() { return {Kind::malformedURL, AgentTarget::qoder, 0}; }
        static DispatchError rejectedBySystem() { return {Kind::rejectedBySystem, AgentTarget::qoder, 0}; }

        Kind kind() const { return kind_; }
        AgentTarget target() const { return target_; }
        int status() const { return status_; }
        QString description() const;
        const char* what() const noexcept override { return what_.constData(); }
        bool operator==(const DispatchError& other) const
        {
            return kind_ == other.kind_ && description() == other.description();
        }

    private:
        DispatchError(Kind kind, AgentTarget target, int status);
        Kind kind_;
        AgentTarget target_;
        int status_;
        QByteArray what_;
    };

    // The seams; every pointer must outlive the dispatcher and the operations it started.
    struct Dependencies {
        AgentDiscoveryService* discovery = nullptr;
        Workspace* workspace = nullptr;
        Clipboard* clipboard = nullptr;
        ExternalApplicationLauncher* launcher = nullptr;
        Clock* clock = nullptr;
        QNetworkAccessManager* network = nullptr;  // null: the shared network session
        QString homeFolder;                        // where the tools' skill folders are
    };

    static inline const QString runnerSkillName = QStringLiteral("vesk-task-runner");
    static const QString runnerSkillManifest;
    static inline const QString runnerSkillVersionMarker = QStringLiteral("<!-- vesk-skill-version: 4 -->");
    static inline const QString runnerSkillSignature = QStringLiteral("# Vesk 外派任务执行器");
    static constexpr std::chrono::milliseconds clipboardForegroundBudget{8000};
    static constexpr std::chrono::milliseconds portPollInterval{500};
    static constexpr int portPolls = 20;
    static constexpr std::chrono::milliseconds appendIdleLimit{120000};
    static constexpr std::chrono::milliseconds interruptTimeout{60000};

    explicit AgentDispatcher(Dependencies dependencies);

    // --- Where a tool is ---
    // The chosen installation's path, else the first bundle identifier the workspace knows.
    std::optional<QString> applicationPath(AgentTarget target) const;
    // <home>/<support folder>/skills
    QString skillsDirectory(AgentTarget target) const;
    bool isInstalled(AgentTarget target) const { return applicationPath(target).has_value(); }

    // --- Hand-off ---
    // Trims the prompt, puts it on the clipboard and opens the tool's deep link (with the runner
    // skill for the tools that load it) through the desktop's handler of the link's scheme.
    // Returns the link. Throws DispatchError (rejectedBySystem when no handler took the link).
    QCoro::Task<QUrl> dispatch(QString prompt, AgentTarget target);
    // Puts the trimmed prompt on the clipboard, opens the tool and waits up to 8 s for it to come to
    // the front. Any installed tool. Throws DispatchError or ExternalApplicationLaunchError.
    QCoro::Task<void> openWithClipboard(QString prompt, AgentTarget target);
    // Writes the runner skill file into QoderWork's and Qwen Work's skill folder unless the current
    // copy is there or the file there is someone else's; an empty or cut-short copy of ours is
    // written again. Never throws: a failure is logged and returned (why the file could not be
    // written), and whatever was in the file stays as it was.
    std::optional<QString> installRunnerSkillIfNeeded(AgentTarget target) const;

    // The package of a plan item, with the earlier sessions as its prior progress, the user's
    // reference notes as its facts and what was read from the screen as observed text.
    AgentExecutionPackage buildExecutionPackage(const TimelineItem& item, const QString& runID,
                                                const QList<AgentSessionRecollection>& recalling,
                                                const std::optional<QString>& knowledgeContext,
                                                const std::optional<QString>& observedContext,
                                                const QDateTime& now) const;
    // The prompt lines of earlier sessions: a heading naming the first session's tool, then one
    // block per session (date "M月d日" in the user's time zone, title, size, opening, latest).
    static QStringList recollectionLines(const QList<AgentSessionRecollection>& recollections);

    // --- CodePilot's loopback server ---
    using UpdateHandler = std::function<QCoro::Task<void>(CodePilotStreamUpdate)>;
    // Appends the prompt to a CodePilot session and follows the reply: `accepted` once the server
    // took it, `started` with the first line, then the parser's updates; each handler call is
    // awaited before the next line is read. Throws DispatchError, URLError.
    QCoro::Task<void> appendToSession(QString prompt, QString sessionID, AgentTarget target, UpdateHandler onUpdate);
    // Asks CodePilot to stop the session's reply. Throws DispatchError, URLError.
    QCoro::Task<void> interruptSession(QString sessionID, AgentTarget target);
    // Opens the session's page in the browser. Throws DispatchError, ExternalApplicationLaunchError.
    QCoro::Task<void> openSession(QString sessionID, AgentTarget target);

    // The listening port of the tool's server: a TCP socket in the LISTEN state held by a process
    // of this user that runs the discovered installation's program. A process of another program
    // that only carries the tool's name never counts. Nothing when the tool is not installed.
    std::optional<int> discoverListeningPort(AgentTarget target) const;
    // The listening ports (from <proc>/net/tcp and tcp6) held open by the processes, in process
    // order, each process's ports ascending.
    static QList<int> listeningPorts(const QString& procFolder, const QList<qint64>& pids);
    // The first port of an lsof "-nP -iTCP -sTCP:LISTEN" listing on a line whose command column
    // begins with `processName` (case-sensitive): the number after the last colon of the last field
    // that has one. Pure; kept for listings read from elsewhere.
    static std::optional<int> listeningPortFromLsof(const QString& output, const QString& processName);

private:
    // The launcher's name of the tool's application: its desktop entry's id, else its identifier.
    QString launchName(AgentTarget target, const QString& applicationPath) const;
    QCoro::Task<std::optional<int>> resolvePort(AgentTarget target);
    QNetworkAccessManager& network() const;

    Dependencies deps_;
};

} // namespace vesk
