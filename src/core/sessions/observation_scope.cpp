#include "core/sessions/observation_scope.h"

#include "core/base/preferences.h"

#include <QHashFunctions>
#include <QVariant>

namespace vesk {

QString toRaw(ObservationScope::Coverage coverage)
{
    return coverage == ObservationScope::Coverage::allApps ? QStringLiteral("全量应用") : QStringLiteral("部分应用");
}

QString toRaw(ObservationScope::CaptureMode mode)
{
    return mode == ObservationScope::CaptureMode::textOnly ? QStringLiteral("只采文本") : QStringLiteral("含截屏");
}

const QList<ObservationScope::Coverage>& allObservationCoverages()
{
    static const QList<ObservationScope::Coverage> cases{ObservationScope::Coverage::allApps,
                                                         ObservationScope::Coverage::selectedApps};
    return cases;
}

const QList<ObservationScope::CaptureMode>& allObservationCaptureModes()
{
    static const QList<ObservationScope::CaptureMode> cases{ObservationScope::CaptureMode::textOnly,
                                                            ObservationScope::CaptureMode::includeScreenshots};
    return cases;
}

std::optional<ObservationScope::Coverage> observationCoverageFromRaw(const QString& raw)
{
    for (const auto coverage : allObservationCoverages()) {
        if (toRaw(coverage) == raw)
            return coverage;
    }
    return std::nullopt;
}

std::optional<ObservationScope::CaptureMode> observationCaptureModeFromRaw(const QString& raw)
{
    for (const auto mode : allObservationCaptureModes()) {
        if (toRaw(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

namespace {

std::optional<QSet<QString>> readIdentifierSet(const Preferences& preferences, const QString& key)
{
    QSet<QString> ids;
    if (const auto list = preferences.listValue(key)) {
        for (const QVariant& element : *list) {
            if (element.typeId() != QMetaType::QString)
                return std::nullopt;
            ids.insert(element.toString());
        }
    }
    return ids;
}

QVariantList identifierList(const QSet<QString>& ids)
{
    QVariantList list;
    for (const QString& id : ids)
        list.append(id);
    return list;
}

} // namespace

bool ObservationScope::observes(const std::optional<QString>& bundleIdentifier) const
{
    if (coverage == Coverage::allApps)
        return true;
    return bundleIdentifier && selectedBundleIDs.contains(*bundleIdentifier);
}

ObservationScope ObservationScope::read(const Preferences& preferences)
{
    ObservationScope scope;
    scope.coverage = preferences.stringValue(coverageKey) == toRaw(Coverage::selectedApps) ? Coverage::selectedApps
                                                                                            : Coverage::allApps;
    scope.captureMode = preferences.stringValue(captureModeKey) == toRaw(CaptureMode::includeScreenshots)
        ? CaptureMode::includeScreenshots
        : CaptureMode::textOnly;
    scope.selectedBundleIDs = readIdentifierSet(preferences, selectedBundleIDsKey).value_or(QSet<QString>());
    scope.switchedOffBundleIDs = readIdentifierSet(preferences, switchedOffBundleIDsKey).value_or(QSet<QString>());
    return scope;
}

void ObservationScope::write(Preferences& preferences) const
{
    preferences.setString(coverageKey, toRaw(coverage));
    preferences.setString(captureModeKey, toRaw(captureMode));
    preferences.setList(selectedBundleIDsKey, identifierList(selectedBundleIDs));
    preferences.setList(switchedOffBundleIDsKey, identifierList(switchedOffBundleIDs));
}

size_t qHash(const ObservedAppOption& option, size_t seed) noexcept
{
    return qHashMulti(seed, option.bundleID, option.name, option.activeLast7Days, option.selected);
}

} // namespace vesk
