#include "core/dispatch/agent_dispatcher.h"

#include "core/base/clock.h"
#include "core/base/json.h"
#include "core/base/log.h"
#include "core/config/date_formatter.h"
#include "core/config/l10n.h"
#include "core/config/url_error.h"
#include "core/delivery/external_application_launcher.h"
#include "core/dispatch/agent_discovery_service.h"
#include "core/execution/agent_deep_link_builder.h"
#include "core/gateway/http_exchange.h"
#include "core/timeline/timeline_item.h"
#include "platform/clipboard.h"
#include "platform/workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <unistd.h>

#include <algorithm>

namespace vesk {

namespace {

const QString kDispatcherTag = QStringLiteral("AgentDispatcher");

QString dispatcherPrompt(const QString& prompt)
{
    return prompt.trimmed();
}

QString dispatcherToolName(AgentTarget target)
{
    return descriptor(target).displayName;
}

QString dispatcherChannelName(AgentDispatchChannel channel)
{
    switch (channel) {
    case AgentDispatchChannel::deepLink: return QStringLiteral("deepLink");
    case AgentDispatchChannel::localHTTP: return QStringLiteral("localHTTP");
    case AgentDispatchChannel::uiAutomation: return QStringLiteral("uiAutomation");
    }
    return {};
}

QUrl dispatcherLoopbackURL(int port, const QString& path)
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port);
    url.setPath(path, QUrl::TolerantMode);
    return url;
}

// inode -> port of the listening TCP sockets in one /proc/net/tcp-style table.
void dispatcherListeningSockets(const QString& path, QMap<QString, int>& sockets)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Read whole: the kernel's tables report a size of 0, so a file that stops at its size would
    // look empty.
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString line = QString::fromLatin1(lines.at(i));
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
        if (fields.size() < 10 || fields.at(3) != QLatin1String("0A"))
            continue;
        bool ok = false;
        const int port = fields.at(1).section(QLatin1Char(':'), -1).toInt(&ok, 16);
        if (ok && port > 0 && fields.at(9) != QLatin1String("0"))
            sockets.insert(fields.at(9), port);
    }
}

} // namespace

// --- DispatchError ---

AgentDispatcher::DispatchError::DispatchError(Kind kind, AgentTarget target, int status)
    : kind_(kind)
    , target_(target)
    , status_(status)
    , what_(description().toUtf8())
{
}

QString AgentDispatcher::DispatchError::description() const
{
    const QString name = dispatcherToolName(target_);
    switch (kind_) {
    // Shown where the user acted, so in the running language.
    case Kind::notInstalled: return L10n::format(QStringLiteral("%@ 没有安装在这台机器上"), name);
    case Kind::wrongChannel:
        return L10n::format(QStringLiteral("%@ 不走 Deep Link 派发（通道是 %@），这条入口只发给 Deep Link 目标"), name,
                            dispatcherChannelName(descriptor(target_).dispatchChannel));
    case Kind::serverUnreachable: return L10n::format(QStringLiteral("连不上 %@ 的本地服务，确认它已经打开"), name);
    case Kind::providerNotConfigured: return L10n::format(QStringLiteral("%@ 还没配好模型，先去它的设置里配一个"), name);
    case Kind::runtimeUnbound: return L10n::format(QStringLiteral("这条会话的运行时还没就绪，先在 %@ 里打开它聊一句"), name);
    case Kind::appendRejected: return L10n::format(QStringLiteral("CodePilot 拒绝了这次追加（HTTP %lld）"), qlonglong(status_));
    case Kind::emptyPrompt: return L10n::string(QStringLiteral("任务内容是空的，没有可派发的东西"));
    case Kind::malformedURL: return L10n::string(QStringLiteral("拼不出合法的派发链接"));
    case Kind::rejectedBySystem: return L10n::string(QStringLiteral("系统拒绝打开派发链接，检查一下目标应用是否能正常启动"));
    }
    return {};
}

// --- The runner skill ---

const QString AgentDispatcher::runnerSkillManifest = QStringLiteral(
    "---\n"
    "name: vesk-task-runner\n"
    "description: 承接 Vesk 从用户屏幕上观察、整理并交给你的任务，按正文要求执行并在最后回填结果。当收到带「# 任务」结构与「〔Vesk 回填〕」要求的任务时激活。\n"
    "---\n"
    "\n"
    "<!-- vesk-skill-version: 4 -->\n"
    "\n"
    "# Vesk 外派任务执行器\n"
    "\n"
    "你收到的任务来自 Vesk —— 一个观察用户屏幕、帮他整理当下要做的事的 macOS 工具。\n"
    "任务经用户确认后才派给你；你要做的是把它执行掉，并在最后把结果交回 Vesk。\n"
    "\n"
    "## 执行原则\n"
    "\n"
    "1. **收到就做。** 不先复述任务、不先写计划、不解释准备用什么工具。\n"
    "2. **做完即止。** 不镀金、也不半途而废；中间的检索过程不必播报。\n"
    "3. **查得克制。** 先用任务正文和当前会话；只有缺了会阻塞交付的信息，才做一次针对性查找；\n"
    "   没命中就写明缺口并完成其余部分，不要无目标地翻历史会话或长期记忆。\n"
    "4. **交付要落地。** 产出的东西放在任务指定的位置；写文件、建提醒、对外发送之前，先看清\n"
    "   正文「边界」一节。\n"
    "5. **该问就问。** 正文里注明要用户拍板的事，先问、停下等回复，不要替他决定。\n"
    "\n"
    "## 回填（必须）\n"
    "\n"
    "完成前，在回答的最底部原样输出下面这一块（分隔符照抄；某项没有就写「无」）：\n"
    "\n"
    "〔Vesk 回填〕\n"
    "结果：<一句话说清做完了什么>\n"
    "产物：<文件路径或链接；没有就写「无」>\n"
    "未完成：<还没做完或卡住的地方；没有就写「无」>\n"
    "〔/Vesk 回填〕\n"
    "\n"
    "Vesk 只读这一段；缺了它，Vesk 视为这次没有拿到结果。");

AgentDispatcher::AgentDispatcher(Dependencies dependencies)
    : deps_(std::move(dependencies))
{
}

QNetworkAccessManager& AgentDispatcher::network() const
{
    return deps_.network ? *deps_.network : sharedNetworkAccessManager();
}

// --- Where a tool is ---

std::optional<QString> AgentDispatcher::applicationPath(AgentTarget target) const
{
    if (deps_.discovery) {
        const auto& known = deps_.discovery->knownInstallations();
        if (const auto it = known.constFind(target); it != known.cend() && it->appPath && !it->appPath->isEmpty())
            return *it->appPath;
    }
    if (deps_.workspace) {
        for (const QString& identifier : bundleIdentifiers(target)) {
            if (auto path = deps_.workspace->applicationPath(identifier))
                return path;
        }
    }
    return std::nullopt;
}

QString AgentDispatcher::skillsDirectory(AgentTarget target) const
{
    return deps_.homeFolder + QLatin1Char('/') + descriptor(target).supportDirectoryName
           + QStringLiteral("/skills");
}

QString AgentDispatcher::launchName(AgentTarget target, const QString& applicationPath) const
{
    // The launcher starts applications by desktop entry id.
    if (applicationPath.endsWith(QLatin1String(".desktop")))
        return QFileInfo(applicationPath).completeBaseName();
    for (const QString& identifier : bundleIdentifiers(target)) {
        if (deps_.workspace && deps_.workspace->applicationPath(identifier))
            return identifier;
    }
    return descriptor(target).bundleIdentifier;
}

// --- Hand-off ---

QCoro::Task<QUrl> AgentDispatcher::dispatch(QString prompt, AgentTarget target)
{
    const QString text = dispatcherPrompt(prompt);
    if (text.isEmpty())
        throw DispatchError::emptyPrompt();
    const std::optional<QString> application = applicationPath(target);
    if (!application)
        throw DispatchError::notInstalled(target);
    if (descriptor(target).dispatchChannel != AgentDispatchChannel::deepLink)
        throw DispatchError::wrongChannel(target);
    // The prompt stays on the clipboard whatever follows, so the user can always paste it.
    if (deps_.clipboard)
        deps_.clipboard->setText(text);
    QStringList skills;
    if (target == AgentTarget::qoderWork || target == AgentTarget::qwenWork) {
        // Without its file the tool would be asked for a skill it does not have.
        if (!installRunnerSkillIfNeeded(target))
            skills.append(runnerSkillName);
    }
    const std::optional<QUrl> link = AgentDeepLinkBuilder::build(text, target, skills);
    if (!link)
        throw DispatchError::malformedURL();
    // The desktop hands the link to the tool registered for its scheme, starting it when needed; the
    // hand-off counts only once the desktop's opener says the handler took it.
    if (!deps_.workspace)
        throw DispatchError::rejectedBySystem();
    auto opening = deps_.workspace->openUrlAwaitingHandler(*link);
    if (!co_await std::move(opening))
        throw DispatchError::rejectedBySystem();
    logLine(kDispatcherTag, QStringLiteral("dispatched to ") + dispatcherToolName(target) + QStringLiteral(", prompt ")
                                + QString::number(text.size()) + QStringLiteral(" chars"));
    co_return *link;
}

QCoro::Task<void> AgentDispatcher::openWithClipboard(QString prompt, AgentTarget target)
{
    const QString text = dispatcherPrompt(prompt);
    if (text.isEmpty())
        throw DispatchError::emptyPrompt();
    const std::optional<QString> application = applicationPath(target);
    if (!application)
        throw DispatchError::notInstalled(target);
    if (deps_.clipboard)
        deps_.clipboard->setText(text);
    auto opening = deps_.launcher->openApplication(launchName(target, *application), QList<QUrl>(), true, QStringList());
    const ApplicationInfo launched = co_await std::move(opening);
    auto foreground = deps_.launcher->waitForForeground(launched, clipboardForegroundBudget);
    co_await std::move(foreground);
    logLine(kDispatcherTag, QStringLiteral("opened ") + dispatcherToolName(target) + QStringLiteral(" with clipboard, prompt ")
                                + QString::number(text.size()) + QStringLiteral(" chars"));
}

std::optional<QString> AgentDispatcher::installRunnerSkillIfNeeded(AgentTarget target) const
{
    if (target != AgentTarget::qoderWork && target != AgentTarget::qwenWork)
        return std::nullopt;
    const QString name = dispatcherToolName(target);
    const QString folder = skillsDirectory(target) + QLatin1Char('/') + runnerSkillName;
    const QString path = folder + QStringLiteral("/SKILL.md");
    const QByteArray manifest = runnerSkillManifest.toUtf8();
    if (const std::optional<QByteArray> bytes = JsonFile::readFile(path)) {
        const auto decoded = QString::fromUtf8(*bytes);
        // An invalid byte sequence reads as a failed read: the file is replaced.
        const bool valid = decoded.toUtf8() == *bytes;
        if (valid && decoded.contains(runnerSkillVersionMarker))
            return std::nullopt;
        // An empty file or the start of ours is what an interrupted or starved write of ours left
        // (a full disk once committed an empty file here): repaired, not taken for someone else's.
        const bool cutShortCopy = manifest.startsWith(*bytes);
        if (valid && !cutShortCopy && !decoded.contains(runnerSkillSignature)) {
            logLine(kDispatcherTag, name + QStringLiteral(" 的 ") + runnerSkillName + QStringLiteral(" 不是 Vesk 写的，保持原样"));
            return std::nullopt;
        }
    }
    QString error;
    if (!QDir().mkpath(folder))
        error = QStringLiteral("cannot create ") + folder;
    else
        JsonFile::writeBytes(path, manifest, &error, JsonFile::Folders::usersOwn);
    if (error.isEmpty()) {
        logLine(kDispatcherTag, QStringLiteral("installed vesk-task-runner into ") + name);
        return std::nullopt;
    }
    logLine(kDispatcherTag, QStringLiteral("failed to install runner skill for ") + name + QStringLiteral(": ") + error);
    return error;
}

// --- Packages ---

AgentExecutionPackage AgentDispatcher::buildExecutionPackage(const TimelineItem& item, const QString& runID,
                                                             const QList<AgentSessionRecollection>& recalling,
                                                             const std::optional<QString>& knowledgeContext,
                                                             const std::optional<QString>& observedContext,
                                                             const QDateTime& now) const
{
    AgentExecutionPackageInput input;
    input.taskID = item.id;
    input.runID = runID;
    input.title = item.title;
    input.detail = item.detail;
    input.deliverable = item.deliverable;
    input.sourceContext = item.sourceTaskName;
    input.knowledgeContext = knowledgeContext;
    input.observedContext = observedContext;
    // The two lines that say the task was talked over are Vesk's; what the sessions hold (titles,
    // the opening request, the tool's last reply) is the tool's record of what was done.
    const QStringList recalled = recollectionLines(recalling);
    input.priorContext = recalled.mid(1, 2).join(QLatin1Char('\n'));
    if (recalled.size() > 3)
        input.recordedContext = recalled.mid(3).join(QLatin1Char('\n'));
    for (const SubTask& step : item.subtasks.value_or(QList<SubTask>())) {
        if (step.isDone)
            continue;
        const QString description = step.description.value_or(QString()).trimmed();
        input.pendingSteps.append(description.isEmpty() ? step.title
                                                        : step.title + QStringLiteral("（") + description + QStringLiteral("）"));
    }
    if (const auto minutes = item.shownMinutes())
        input.estimatedMinutes = *minutes;
    input.acceptanceCriteria = item.acceptanceCriteria.value_or(QStringList());
    input.confirmationNotes = item.confirmationNotes.value_or(QStringList());
    return AgentExecutionPackageBuilder::build(input, now);
}

QStringList AgentDispatcher::recollectionLines(const QList<AgentSessionRecollection>& recollections)
{
    if (recollections.isEmpty())
        return {};
    static const DateFormatter dayFormat(QStringLiteral("M月d日"));
    QStringList lines{QString(), QStringLiteral("【此前进展】"),
                      QStringLiteral("这件事在 ") + dispatcherToolName(recollections.first().target)
                          + QStringLiteral(" 里聊过，接着往下做，别把背景重问一遍：")};
    for (const AgentSessionRecollection& r : recollections) {
        lines.append(QString());
        lines.append(QStringLiteral("· ") + dayFormat.string(r.updatedAt) + QStringLiteral("「") + r.title + QStringLiteral("」（")
                     + QString::number(r.messageCount) + QStringLiteral(" 条消息")
                     + (r.match == AgentSessionRecollection::Match::fullText ? QStringLiteral("，是正文里提到的") : QString())
                     + QStringLiteral("）"));
        if (r.opening)
            lines.append(QStringLiteral("  当时提的是：") + *r.opening);
        if (r.latest)
            lines.append(QStringLiteral("  最后停在：") + *r.latest);
    }
    return lines;
}

// --- CodePilot ---

QList<int> AgentDispatcher::listeningPorts(const QString& procFolder, const QList<qint64>& pids)
{
    QMap<QString, int> sockets;
    dispatcherListeningSockets(procFolder + QStringLiteral("/net/tcp"), sockets);
    dispatcherListeningSockets(procFolder + QStringLiteral("/net/tcp6"), sockets);
    QList<int> ports;
    for (const qint64 pid : pids) {
        const QDir fds(procFolder + QLatin1Char('/') + QString::number(pid) + QStringLiteral("/fd"));
        QList<int> own;
        for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            char target[128] = {};
            const QByteArray link = QFile::encodeName(fds.filePath(fd));
            const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
            if (n <= 0)
                continue;
            const QString text = QString::fromLatin1(target, n);
            if (!text.startsWith(QLatin1String("socket:[")) || !text.endsWith(QLatin1Char(']')))
                continue;
            const auto it = sockets.constFind(text.mid(8, text.size() - 9));
            if (it != sockets.cend() && !own.contains(*it))
                own.append(*it);
        }
        std::sort(own.begin(), own.end());
        for (const int port : own) {
            if (!ports.contains(port))
                ports.append(port);
        }
    }
    return ports;
}

std::optional<int> AgentDispatcher::listeningPortFromLsof(const QString& output, const QString& processName)
{
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (fields.isEmpty() || !fields.first().startsWith(processName))
            continue;
        for (qsizetype i = fields.size() - 1; i >= 0; --i) {
            const QString& field = fields.at(i);
            const qsizetype colon = field.lastIndexOf(QLatin1Char(':'));
            if (colon < 0)
                continue;
            bool ok = false;
            const int port = field.mid(colon + 1).toInt(&ok, 10);
            if (ok)
                return port;
        }
    }
    return std::nullopt;
}

std::optional<int> AgentDispatcher::discoverListeningPort(AgentTarget target) const
{
    if (!deps_.discovery)
        return std::nullopt;
    const auto& known = deps_.discovery->knownInstallations();
    const auto it = known.constFind(target);
    if (it == known.cend())
        return std::nullopt;
    const QString program = deps_.discovery->programPath(*it);
    const QList<int> ports =
        listeningPorts(deps_.discovery->environment().procFolder, deps_.discovery->userProcesses(program));
    return ports.isEmpty() ? std::nullopt : std::optional(ports.first());
}

QCoro::Task<std::optional<int>> AgentDispatcher::resolvePort(AgentTarget target)
{
    if (deps_.discovery)
        deps_.discovery->refresh();
    if (const auto port = discoverListeningPort(target))
        co_return port;
    if (const auto application = applicationPath(target)) {
        try {
            auto opening = deps_.launcher->openApplication(launchName(target, *application), QList<QUrl>(), true,
                                                           QStringList());
            co_await std::move(opening);
        } catch (const ExternalApplicationLaunchError&) {
            co_return std::nullopt;
        }
    }
    for (int poll = 0; poll < portPolls; ++poll) {
        auto pause = deps_.clock->sleep(portPollInterval);
        co_await std::move(pause);
        // A freshly started process is only found after a new scan.
        if (deps_.discovery) {
            deps_.discovery->invalidate();
            deps_.discovery->refresh();
        }
        if (const auto port = discoverListeningPort(target))
            co_return port;
    }
    co_return std::nullopt;
}

QCoro::Task<void> AgentDispatcher::appendToSession(QString prompt, QString sessionID, AgentTarget target,
                                                   UpdateHandler onUpdate)
{
    const QString text = dispatcherPrompt(prompt);
    if (text.isEmpty())
        throw DispatchError::emptyPrompt();
    if (!isInstalled(target))
        throw DispatchError::notInstalled(target);
    const AgentToolDescriptor& d = descriptor(target);
    if (d.dispatchChannel != AgentDispatchChannel::localHTTP
        || d.capabilities.continueSession != AgentCapabilityLevel::supported
        || d.capabilities.automaticExecution != AgentCapabilityLevel::supported)
        throw DispatchError::appendRejected(405);
    const std::optional<int> port = co_await resolvePort(target);
    if (!port)
        throw DispatchError::serverUnreachable(target);
    const QUrl url = dispatcherLoopbackURL(*port, QStringLiteral("/api/chat"));
    if (!url.isValid())
        throw DispatchError::malformedURL();

    HttpRequest request;
    request.url = url;
    request.method = "POST";
    request.setHeader("Content-Type", "application/json");
    request.timeout = appendIdleLimit;
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("session_id"), sessionID},
                                             {QStringLiteral("content"), text},
                                             {QStringLiteral("autoTrigger"), true}})
                       .toJson(QJsonDocument::Compact);
    auto sending = http::sendStreaming(network(), std::move(request));
    HttpStreamResponse response = co_await std::move(sending);
    if (!response.head.statusCode)
        throw DispatchError::serverUnreachable(target);
    const int status = *response.head.statusCode;
    if (status == 409)
        throw DispatchError::runtimeUnbound(target);
    if (status == 412)
        throw DispatchError::providerNotConfigured(target);
    if (status != 200)
        throw DispatchError::appendRejected(status);

    const auto deliver = [&onUpdate](CodePilotStreamUpdate update) -> QCoro::Task<void> {
        if (onUpdate) {
            auto handling = onUpdate(update);
            co_await std::move(handling);
        }
    };
    const auto marker = [](CodePilotStreamUpdate::Kind kind) {
        CodePilotStreamUpdate update;
        update.kind = kind;
        return update;
    };
    const CodePilotStreamUpdate accepted = marker(CodePilotStreamUpdate::Kind::accepted);
    auto delivering = deliver(accepted);
    co_await std::move(delivering);
    CodePilotSSEParser parser;
    bool first = true;
    while (const std::optional<QByteArray> line = co_await response.stream->readLine()) {
        if (first) {
            first = false;
            const CodePilotStreamUpdate started = marker(CodePilotStreamUpdate::Kind::started);
            auto delivered = deliver(started);
            co_await std::move(delivered);
        }
        // Each update is applied before the next line is read.
        const QList<CodePilotStreamUpdate> updates = parser.consume(QString::fromUtf8(*line));
        for (const CodePilotStreamUpdate& update : updates) {
            auto delivered = deliver(update);
            co_await std::move(delivered);
        }
    }
    const QList<CodePilotStreamUpdate> last = parser.finishAtEndOfStream();
    for (const CodePilotStreamUpdate& update : last) {
        auto delivered = deliver(update);
        co_await std::move(delivered);
    }
    logLine(kDispatcherTag, QStringLiteral("completed stream for ") + d.displayName + QStringLiteral(" session ") + sessionID
                                + QStringLiteral(", prompt ") + QString::number(text.size()) + QStringLiteral(" chars"));
}

QCoro::Task<void> AgentDispatcher::interruptSession(QString sessionID, AgentTarget target)
{
    if (target != AgentTarget::codePilot)
        throw DispatchError::serverUnreachable(target);
    const std::optional<int> port = co_await resolvePort(AgentTarget::codePilot);
    if (!port)
        throw DispatchError::serverUnreachable(target);
    const QUrl url = dispatcherLoopbackURL(*port, QStringLiteral("/api/chat/interrupt"));
    if (!url.isValid())
        throw DispatchError::serverUnreachable(target);
    HttpRequest request;
    request.url = url;
    request.method = "POST";
    request.setHeader("Content-Type", "application/json");
    request.timeout = interruptTimeout;
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("sessionId"), sessionID}}).toJson(QJsonDocument::Compact);
    auto sending = http::send(network(), std::move(request));
    const HttpResponse response = co_await std::move(sending);
    if (!response.head.statusCode)
        throw DispatchError::appendRejected(500);
    if (!response.head.isSuccess())
        throw DispatchError::appendRejected(*response.head.statusCode);
}

QCoro::Task<void> AgentDispatcher::openSession(QString sessionID, AgentTarget target)
{
    if (target != AgentTarget::codePilot)
        throw DispatchError::serverUnreachable(target);
    const std::optional<int> port = co_await resolvePort(AgentTarget::codePilot);
    if (!port)
        throw DispatchError::serverUnreachable(target);
    QUrl page = dispatcherLoopbackURL(*port, QString());
    page.setPath(QStringLiteral("/chat/") + sessionID, QUrl::DecodedMode);
    if (!page.isValid())
        throw DispatchError::serverUnreachable(target);
    const std::optional<QString> browser = deps_.workspace ? deps_.workspace->applicationForUrl(page) : std::nullopt;
    if (!browser)
        throw DispatchError::rejectedBySystem();
    const QString name = browser->endsWith(QLatin1String(".desktop")) ? QFileInfo(*browser).completeBaseName() : *browser;
    QList<QUrl> urls{page};
    auto opening = deps_.launcher->openApplication(name, urls, true, QStringList());
    co_await std::move(opening);
}

} // namespace vesk
