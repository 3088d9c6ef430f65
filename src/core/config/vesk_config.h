#pragma once

#include "core/base/preferences.h"
#include "core/config/build_info.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace vesk {

// The facts of a process that decide where it keeps its data and preferences. They do not change
// while the process runs.
struct ProcessFacts {
    QStringList arguments;
    QProcessEnvironment environment;
    BuildInfo build;
    // The first per-user application-support folder: $XDG_DATA_HOME (normally ~/.local/share).
    QString applicationSupportFolder;
    // The folder that holds the preference suites (Preferences::defaultFolder()).
    QString preferencesFolder;
    // The per-user cache folder of the application: $XDG_CACHE_HOME/Vesk (normally ~/.cache/Vesk).
    QString cacheFolder;

    // The facts of the running process: its arguments, environment, compiled-in build record and
    // the standard folders.
    static ProcessFacts current();
};

// A configuration that must not run: a test mode without its folder, or a test folder that would
// reach the user's real data. The process-wide accessors of VeskConfig turn it into a fatal stop.
class ConfigFatalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where one process keeps its data and preferences, computed from its facts.
//
// Two test switches redirect both: the release smoke test (launch argument
// "--vesk-release-smoke-test") uses a throw-away folder under /tmp and a preferences suite of its
// own; an isolated test build (bundle identifier "com.tandrel.vesk.onboarding-test.…") takes its
// data folder from its build record. The smoke-test folder and the preferences store are computed
// once, at first use; everything else on every read. Any thread.
class ConfigContext {
public:
    explicit ConfigContext(ProcessFacts facts);
    ~ConfigContext();
    ConfigContext(const ConfigContext&) = delete;
    ConfigContext& operator=(const ConfigContext&) = delete;

    const ProcessFacts& facts() const { return facts_; }

    // True when one whole launch argument is exactly "--vesk-release-smoke-test".
    bool isReleaseSmokeTest() const;
    // True when the bundle identifier begins with "com.tandrel.vesk.onboarding-test.".
    bool isIsolatedTestBundle() const;
    // The smoke-test folder with symbolic links resolved; absent outside smoke-test mode.
    // Throws ConfigFatalError when the environment does not name a folder directly inside /tmp
    // whose name begins with "vesk-release-smoke.".
    std::optional<QString> releaseSmokeDirectory() const;
    // The store every subsystem keeps its settings in: the suite named after the bundle identifier,
    // or in smoke-test mode "com.vesk.release-smoke.<name of the smoke-test folder>".
    // Throws ConfigFatalError when the suite cannot be opened.
    Preferences& preferences() const;
    // The application-data folder (not created here). Throws ConfigFatalError for a smoke test
    // without its folder, or an isolated test build without an absolute test folder or whose
    // test folder is the production folder.
    QString appDataDirectory() const;
    QString capturesDirectory() const;
    QString analysisDirectory() const;
    // Creates the data folder, "captures" and "analysis" with missing parents, 0700, and narrows
    // these, the preferences folder and the cache folder to 0700 where an earlier run left them
    // wider. A folder that cannot be created is skipped silently. Main thread, at start-up.
    void ensureDirectories() const;

private:
    const ProcessFacts facts_;
    mutable std::once_flag smokeOnce_;
    mutable std::optional<QString> smokeDirectory_;
    mutable std::once_flag preferencesOnce_;
    mutable std::unique_ptr<Preferences> preferences_;
};

// The configuration of the running process. Every member reads the process-wide ConfigContext;
// a ConfigFatalError there ends the process with its message.
class VeskConfig {
public:
    VeskConfig() = delete;

    // The vision model used when nothing else is chosen.
    static inline const QString defaultVLMModel = QStringLiteral("qwen3-vl-plus");
    // Key in preferences() of the background memory-review switch; missing or non-Boolean reads
    // as on.
    static inline const QString memoryReviewEnabledKey = QStringLiteral("memoryReviewEnabled");

    static bool isReleaseSmokeTest();
    static bool isIsolatedTestBundle();
    static std::optional<QString> releaseSmokeDirectory();
    static Preferences& preferences();
    static QString appDataDirectory();
    static QString capturesDirectory();
    static QString analysisDirectory();
    static void ensureDirectories();
    static const BuildInfo& buildInfo();

    // The context in use: the one built from ProcessFacts::current() unless a test replaced it.
    static std::shared_ptr<ConfigContext> context();
    // Replaces the process-wide context, for tests; call before anything reads the configuration
    // (references handed out earlier belong to the old context).
    static void replaceContextForTesting(std::shared_ptr<ConfigContext> context);
};

namespace paths {

// `path` made absolute and clean with every symbolic link resolved; the part that does not exist
// yet is kept as written.
QString resolvingSymlinks(const QString& path);

} // namespace paths

} // namespace vesk
