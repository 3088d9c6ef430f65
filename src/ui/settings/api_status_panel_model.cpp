#include "ui/settings/api_status_panel_model.h"

#include "core/base/background.h"
#include "core/config/l10n.h"
#include "core/config/settings_store.h"
#include "core/gateway/api_key_resolver.h"
#include "core/gateway/model_transport.h"

#include <QPointer>

namespace vesk {

namespace {

const QString kPanelLogTag = QStringLiteral("APIStatusPanel");

} // namespace

APIStatusPanelModel::APIStatusPanelModel(SettingsStore& settings, APIKeyResolver& keys, Probe probe,
                                         std::function<void(const QString&)> copyText, QObject* parent)
    : QObject(parent)
    , settings_(settings)
    , keys_(keys)
    , probe_(std::move(probe))
    , copyText_(std::move(copyText))
{
    if (!probe_) {
        probe_ = [](QString key, QString model, QString label) {
            return ConnectivityProbe::run(std::move(key), std::move(model), std::move(label));
        };
    }
    connect(&settings_, &SettingsStore::apiKeyChanged, this, &APIStatusPanelModel::channelChanged);
    // A test result belongs to the key it tested: "no key" must not stay beside a saved one.
    connect(&settings_, &SettingsStore::apiKeyChanged, this, &APIStatusPanelModel::reset);
    connect(&keys_, &APIKeyResolver::rejectedUserKeyFailureChanged, this, &APIStatusPanelModel::channelChanged);
    connect(&keys_, &APIKeyResolver::sharedAIFailureChanged, this, &APIStatusPanelModel::channelChanged);
}

bool APIStatusPanelModel::userKeySet() const
{
    return !settings_.apiKey().trimmed().isEmpty();
}

bool APIStatusPanelModel::userKeyInUse() const
{
    return keys_.resolveAPIKey().mode == APIKeyMode::userProvided;
}

QString APIStatusPanelModel::channelText() const
{
    if (userKeySet())
        return L10n::string(QStringLiteral("正在使用你的自定义 DashScope Key 直连模型服务。"));
    // A build without an account service has no hosted channel to fall back on.
    if (!ModelTransport::endpoint())
        return L10n::string(QStringLiteral("这个版本没有配置 Vesk 云端托管通道：填写你自己的 DashScope Key 后才能使用 AI 分析。"));
    return L10n::string(QStringLiteral("未填写自定义 Key 时，默认使用 Vesk 云端托管通道，开箱即用无需配置。"));
}

QString APIStatusPanelModel::rejectedKeyMessage() const
{
    const std::optional<APIFailure> failure = keys_.rejectedUserKeyFailure();
    return failure ? failure->userMessage() : QString();
}

QString APIStatusPanelModel::sharedFailureMessage() const
{
    const std::optional<APIFailure> failure = keys_.sharedAIFailure();
    return failure ? failure->userMessage() : QString();
}

void APIStatusPanelModel::setProbing(bool probing)
{
    isProbing_ = probing;
    emit probeChanged();
}

void APIStatusPanelModel::startProbe()
{
    if (isProbing_)
        return;
    startDetached(runProbe(), kPanelLogTag);
}

QCoro::Task<void> APIStatusPanelModel::runProbe()
{
    const int generation = ++generation_;
    outcome_.reset();
    setProbing(true);

    const ResolvedAPIKey resolved = keys_.resolveAPIKey();
    if (resolved.key.isEmpty()) {
        // Nothing usable: no request goes out and nothing is recorded. A key that was rejected and
        // is still the saved one is named as rejected, not as missing.
        const std::variant<ResolvedAPIKey, APIFailure> why = keys_.resolveKeyOrFailure();
        const APIFailure* failure = std::get_if<APIFailure>(&why);
        outcome_ = ConnectivityProbe::Outcome::fromFailure(failure ? *failure : APIFailure::noKey(), 0);
        setProbing(false);
        co_return;
    }
    const QString label = L10n::string(resolved.mode == APIKeyMode::userProvided ? QStringLiteral("自有 Key")
                                                                                  : QStringLiteral("Vesk 云端托管"));
    QPointer<APIStatusPanelModel> self(this);
    ConnectivityProbe::Outcome outcome = co_await probe_(resolved.key, probeModel, label);
    if (!self || generation != generation_)
        co_return;
    if (outcome.failure) {
        // Recording the failure is what takes a rejected key out of use (the banner shows) or
        // pauses a failing hosted channel.
        const APIFailure noted = keys_.noteAPIFailure(*outcome.failure, resolved.mode, resolved.key);
        outcome = ConnectivityProbe::Outcome::fromFailure(noted, outcome.elapsed);
    }
    outcome_ = std::move(outcome);
    setProbing(false);
}

void APIStatusPanelModel::copyDiagnostics()
{
    if (outcome_ && !outcome_->ok && copyText_)
        copyText_(outcome_->detail);
}

void APIStatusPanelModel::retryRejectedKey()
{
    keys_.setRejectedUserKey(std::nullopt);
    keys_.setRejectedUserKeyFailure(std::nullopt);
}

void APIStatusPanelModel::resumeSharedChannel()
{
    keys_.resumeSharedAI();
}

void APIStatusPanelModel::reset()
{
    ++generation_;
    if (!isProbing_ && !outcome_)
        return;
    isProbing_ = false;
    outcome_.reset();
    emit probeChanged();
}

} // namespace vesk
