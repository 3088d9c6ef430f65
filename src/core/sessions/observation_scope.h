#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

class Preferences;

// The user's choice of what the assistant observes: every application or only chosen ones, and
// text alone or text with screenshots. A value; the application hub keeps it in four preference
// keys and writes all of them whenever it changes to an unequal value.
struct ObservationScope {
    enum class Coverage { allApps, selectedApps };
    enum class CaptureMode { textOnly, includeScreenshots };

    static inline const QString coverageKey = QStringLiteral("vesk_observation_coverage");
    static inline const QString captureModeKey = QStringLiteral("vesk_observation_capture_mode");
    static inline const QString selectedBundleIDsKey = QStringLiteral("vesk_observation_selected_bundle_ids");
    static inline const QString switchedOffBundleIDsKey = QStringLiteral("vesk_observation_switched_off_bundle_ids");

    Coverage coverage = Coverage::allApps;
    CaptureMode captureMode = CaptureMode::textOnly;
    QSet<QString> selectedBundleIDs; // kept while the coverage is allApps too
    // Applications the user switched off one by one in the settings, remembered while they are not
    // running, so that ticking every listed row never brings back one of them unasked.
    QSet<QString> switchedOffBundleIDs;

    bool operator==(const ObservationScope&) const = default;

    // Every application while the coverage is all of them; else only the selected ones (an
    // application the desktop does not name is never one of them).
    bool observes(const std::optional<QString>& bundleIdentifier) const;
    // Screenshots are taken, kept and sent only in the mode that includes them.
    bool keepsScreenshots() const { return captureMode == CaptureMode::includeScreenshots; }

    // A missing or unknown coverage reads as allApps, a missing or unknown mode as textOnly, and
    // anything but a list of texts as no selected (or switched-off) application.
    static ObservationScope read(const Preferences& preferences);
    // All four keys, every time.
    void write(Preferences& preferences) const;
};

// The raw texts are also the labels the user sees: "全量应用", "部分应用", "只采文本", "含截屏".
QString toRaw(ObservationScope::Coverage coverage);
QString toRaw(ObservationScope::CaptureMode mode);
std::optional<ObservationScope::Coverage> observationCoverageFromRaw(const QString& raw);
std::optional<ObservationScope::CaptureMode> observationCaptureModeFromRaw(const QString& raw);
const QList<ObservationScope::Coverage>& allObservationCoverages();
const QList<ObservationScope::CaptureMode>& allObservationCaptureModes();

// One row of the application picker. Identity is `bundleID`; equality compares all fields.
struct ObservedAppOption {
    QString bundleID;
    QString name;
    // How this desktop knows the program, shown under its name: its executable's file name when
    // known (the identifier may be another desktop's, under which well-known programs are
    // reported), else the identifier.
    QString program;
    bool activeLast7Days = false;
    bool selected = false;

    bool operator==(const ObservedAppOption&) const = default;
    const QString& id() const { return bundleID; }
};

size_t qHash(const ObservedAppOption& option, size_t seed = 0) noexcept;

} // namespace vesk
