#include "core/config/vesk_config.h"

#include "core/base/private_storage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <utility>

namespace vesk {

namespace {

const QString kSmokeArgument = QStringLiteral("--vesk-release-smoke-test");
const QString kSmokeEnvironment = QStringLiteral("VESK_RELEASE_SMOKE_DATA_DIRECTORY");
const QString kSmokeFolderPrefix = QStringLiteral("vesk-release-smoke.");
const QString kSmokeSuitePrefix = QStringLiteral("com.vesk.release-smoke.");
const QString kIsolatedTestPrefix = QStringLiteral("com.tandrel.vesk.onboarding-test.");

[[noreturn]] void fatalStop(const ConfigFatalError& error)
{
    qFatal("%s", error.what());
}

} // namespace

namespace paths {

QString resolvingSymlinks(const QString& path)
{
    QString existing = QDir::cleanPath(QDir(path).absolutePath());
    QStringList missing;
    // Walk up to the deepest folder that exists, resolve it, then put the rest back.
    while (!QFileInfo::exists(existing)) {
        const QFileInfo info(existing);
        const QString parent = info.path();
        if (parent == existing)
            break;
        missing.prepend(info.fileName());
        existing = parent;
    }
    QString resolved = QFileInfo(existing).canonicalFilePath();
    if (resolved.isEmpty())
        resolved = existing;
    for (const QString& component : std::as_const(missing))
        resolved = QDir(resolved).filePath(component);
    return QDir::cleanPath(resolved);
}

} // namespace paths

ProcessFacts ProcessFacts::current()
{
    ProcessFacts facts;
    facts.arguments = QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList{};
    facts.environment = QProcessEnvironment::systemEnvironment();
    facts.build = BuildInfo::compiledIn();
    facts.applicationSupportFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    facts.preferencesFolder = Preferences::defaultFolder();
    facts.cacheFolder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Vesk");
    return facts;
}

ConfigContext::ConfigContext(ProcessFacts facts)
    : facts_(std::move(facts))
{
}

ConfigContext::~ConfigContext() = default;

bool ConfigContext::isReleaseSmokeTest() const
{
    return facts_.arguments.contains(kSmokeArgument);
}

bool ConfigContext::isIsolatedTestBundle() const
{
    return facts_.build.bundleIdentifier.startsWith(kIsolatedTestPrefix);
}

std::optional<QString> ConfigContext::releaseSmokeDirectory() const
{
    // call_once leaves the flag unset when the body throws, so every reader sees the same error.
    std::call_once(smokeOnce_, [this] {
        if (!isReleaseSmokeTest())
            return;
        if (!facts_.environment.contains(kSmokeEnvironment)) {
            throw ConfigFatalError("Release smoke requires VESK_RELEASE_SMOKE_DATA_DIRECTORY "
                                   "(e.g. /tmp/vesk-release-smoke.<name>)");
        }
        const QString folder = paths::resolvingSymlinks(facts_.environment.value(kSmokeEnvironment));
        const QString tmp = paths::resolvingSymlinks(QStringLiteral("/tmp"));
        const QFileInfo info(folder);
        if (info.path() != tmp || !info.fileName().startsWith(kSmokeFolderPrefix)) {
            throw ConfigFatalError("Release smoke data directory must be a folder directly inside /tmp "
                                   "named vesk-release-smoke.<name>: "
                                   + folder.toStdString());
        }
        smokeDirectory_ = folder;
    });
    return smokeDirectory_;
}

Preferences& ConfigContext::preferences() const
{
    std::call_once(preferencesOnce_, [this] {
        const std::optional<QString> smoke = releaseSmokeDirectory();
        const QString suite = smoke ? kSmokeSuitePrefix + QFileInfo(*smoke).fileName() : facts_.build.bundleIdentifier;
        auto store = Preferences::openSuite(suite, facts_.preferencesFolder);
        if (!store)
            throw ConfigFatalError("Cannot open the preferences suite " + suite.toStdString());
        preferences_ = std::move(store);
    });
    return *preferences_;
}

QString ConfigContext::appDataDirectory() const
{
    if (const std::optional<QString> smoke = releaseSmokeDirectory())
        return QDir(*smoke).filePath(QStringLiteral("data"));
    if (facts_.applicationSupportFolder.isEmpty())
        throw ConfigFatalError("No per-user application-support folder");
    const QString production = QDir(facts_.applicationSupportFolder).filePath(QStringLiteral("Vesk"));
    if (!isIsolatedTestBundle())
        return production;
    const std::optional<QString> testFolder = facts_.build.testDataDirectory;
    if (!testFolder || !testFolder->startsWith(QLatin1Char('/')))
        throw ConfigFatalError("An onboarding test bundle requires an absolute VESK_TEST_DATA_DIRECTORY");
    const QString resolved = paths::resolvingSymlinks(*testFolder);
    if (resolved == paths::resolvingSymlinks(production))
        throw ConfigFatalError("An onboarding test bundle must not use the production data folder");
    return resolved;
}

QString ConfigContext::capturesDirectory() const
{
    return QDir(appDataDirectory()).filePath(QStringLiteral("captures"));
}

QString ConfigContext::analysisDirectory() const
{
    return QDir(appDataDirectory()).filePath(QStringLiteral("analysis"));
}

void ConfigContext::ensureDirectories() const
{
    for (const QString& folder : {appDataDirectory(), capturesDirectory(), analysisDirectory()}) {
        PrivateStorage::makeFolder(folder);
        PrivateStorage::narrowFolder(folder);
    }
    for (const QString& folder : {facts_.preferencesFolder, facts_.cacheFolder}) {
        if (!folder.isEmpty())
            PrivateStorage::narrowFolder(folder);
    }
}

namespace {

std::mutex& contextMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<ConfigContext>& contextSlot()
{
    static std::shared_ptr<ConfigContext> slot;
    return slot;
}

template <class Function>
auto orFatal(Function function)
{
    try {
        return function(*VeskConfig::context());
    } catch (const ConfigFatalError& error) {
        fatalStop(error);
    }
}

} // namespace

std::shared_ptr<ConfigContext> VeskConfig::context()
{
    std::lock_guard lock(contextMutex());
    auto& slot = contextSlot();
    if (!slot)
        slot = std::make_shared<ConfigContext>(ProcessFacts::current());
    return slot;
}

void VeskConfig::replaceContextForTesting(std::shared_ptr<ConfigContext> context)
{
    std::lock_guard lock(contextMutex());
    contextSlot() = std::move(context);
}

bool VeskConfig::isReleaseSmokeTest()
{
    return context()->isReleaseSmokeTest();
}

bool VeskConfig::isIsolatedTestBundle()
{
    return context()->isIsolatedTestBundle();
}

std::optional<QString> VeskConfig::releaseSmokeDirectory()
{
    return orFatal([](const ConfigContext& c) { return c.releaseSmokeDirectory(); });
}

Preferences& VeskConfig::preferences()
{
    // The context lives for the rest of the process unless a test replaces it.
    return *orFatal([](const ConfigContext& c) -> Preferences* { return &c.preferences(); });
}

QString VeskConfig::appDataDirectory()
{
    return orFatal([](const ConfigContext& c) { return c.appDataDirectory(); });
}

QString VeskConfig::capturesDirectory()
{
    return orFatal([](const ConfigContext& c) { return c.capturesDirectory(); });
}

QString VeskConfig::analysisDirectory()
{
    return orFatal([](const ConfigContext& c) { return c.analysisDirectory(); });
}

void VeskConfig::ensureDirectories()
{
    orFatal([](const ConfigContext& c) {
        c.ensureDirectories();
        return 0;
    });
}

const BuildInfo& VeskConfig::buildInfo()
{
    return context()->facts().build;
}

} // namespace vesk
