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

ObservationScope ObservationScope::read(const Preferences& preferences)
{
    ObservationScope scope;
    scope.coverage = preferences.stringValue(coverageKey) == toRaw(Coverage::selectedApps) ? Coverage::selectedApps
                                                                                            : Coverage::allApps;
    scope.captureMode = preferences.stringValue(captureModeKey) == toRaw(CaptureMode::includeScreenshots)
        ? CaptureMode::includeScreenshots
        : CaptureMode::textOnly;
    if (const auto list = preferences.listValue(selectedBundleIDsKey)) {
        QSet<QString> ids;
        for (const QVariant& element : *list) {
            if (element.typeId() != QMetaType::QString)
                return ObservationScope{scope.coverage, scope.captureMode, {}};
            ids.insert(element.toString());
        }
        scope.selectedBundleIDs = ids;
    }
    return scope;
}

void ObservationScope::write(Preferences& preferences) const
{
    preferences.setString(coverageKey, toRaw(coverage));
    preferences.setString(captureModeKey, toRaw(captureMode));
    QVariantList ids;
    for (const QString& id : selectedBundleIDs)
        ids.append(id);
    preferences.setList(selectedBundleIDsKey, ids);
}

size_t qHash(const ObservedAppOption& option, size_t seed) noexcept
{
    return qHashMulti(seed, option.bundleID, option.name, option.activeLast7Days, option.selected);
}

} // namespace vesk
