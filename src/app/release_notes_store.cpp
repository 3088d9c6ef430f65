#include "app/release_notes_store.h"

#include "core/base/background.h"
#include "core/base/log.h"
#include "core/gateway/http_exchange.h"
#include "core/startup/release_announcement_policy.h"

#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>

namespace vesk {

namespace {

const QString kReleaseNotesTag = QStringLiteral("Vesk][ReleaseNotes");

} // namespace

ReleaseNotesStore::ReleaseNotesStore(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , d_(std::move(dependencies))
{
}

ReleaseNotesStore::~ReleaseNotesStore() = default;

std::optional<qint64> ReleaseNotesStore::buildNumber(const QString& text)
{
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    if (!integer.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<QUrl> ReleaseNotesStore::feedAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

bool ReleaseNotesStore::isEnabled() const
{
    return d_.preferences->boolValue(enabledKey).value_or(true);
}

void ReleaseNotesStore::attachToAppActivation(AnnounceCallback onAnnounce)
{
    if (attached_)
        return;
    attached_ = true;
    onAnnounce_ = std::move(onAnnounce);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationBecameActive();
        });
    }
}

void ReleaseNotesStore::applicationBecameActive()
{
    if (!attached_)
        return;
    startDetached(evaluateOnce(onAnnounce_), kReleaseNotesTag);
}

QCoro::Task<void> ReleaseNotesStore::evaluateOnce(AnnounceCallback onTriggered)
{
    if (didEvaluate_)
        co_return;
    didEvaluate_ = true;
    if (d_.isReleaseSmokeTest || !d_.currentBuild)
        co_return;
    const qint64 build = *d_.currentBuild;
    const bool enabled = isEnabled();
    const std::optional<qint64> last = d_.preferences->integerValue(lastAnnouncedBuildKey);

    QPointer<ReleaseNotesStore> self(this);
    const std::optional<QString> xml = co_await fetchFeed();
    if (!self)
        co_return;
    ReleaseNoteFeed feed = ReleaseNoteFeed::unavailable();
    if (xml) {
        const auto found = ReleaseNotesParser::note(build, *xml);
        feed = found ? ReleaseNoteFeed::loaded(*found) : ReleaseNoteFeed::missingBuild();
    }
    const auto decision = ReleaseAnnouncementPolicy::decide(build, last, enabled, feed);
    if (!decision.shouldRecord) {
        logLine(kReleaseNotesTag, QStringLiteral("跳过（") + toRaw(decision.reason) + QStringLiteral("），不推进已播记录"));
        co_return;
    }
    d_.preferences->setInteger(lastAnnouncedBuildKey, build);
    if (decision.shouldAnnounce && feed.note) {
        setNote(*feed.note);
        if (!isCardVisible_) {
            isCardVisible_ = true;
            emit isCardVisibleChanged();
        }
        if (onTriggered)
            onTriggered(*feed.note, enabled);
        co_return;
    }
    logLine(kReleaseNotesTag, QStringLiteral("跳过（") + toRaw(decision.reason) + QStringLiteral("）"));
}

QCoro::Task<std::optional<ReleaseNote>> ReleaseNotesStore::loadNoteForManualView()
{
    if (note_)
        co_return note_;
    if (!d_.currentBuild)
        co_return std::nullopt;
    const qint64 build = *d_.currentBuild;
    QPointer<ReleaseNotesStore> self(this);
    const std::optional<QString> xml = co_await fetchFeed();
    if (!self || !xml)
        co_return std::nullopt;
    const auto found = ReleaseNotesParser::note(build, *xml);
    if (found)
        setNote(*found);
    co_return found;
}

void ReleaseNotesStore::presentFullNotes()
{
    if (!note_ || showFullNotes_)
        return;
    showFullNotes_ = true;
    emit showFullNotesChanged();
}

void ReleaseNotesStore::setNote(const ReleaseNote& note)
{
    if (note_ == note)
        return;
    note_ = note;
    emit noteChanged();
}

QCoro::Task<std::optional<QString>> ReleaseNotesStore::fetchFeed()
{
    if (inMemoryFeed_)
        co_return inMemoryFeed_;
    if (!d_.feedURL || !d_.network)
        co_return std::nullopt;
    HttpRequest request;
    request.url = *d_.feedURL;
    request.timeout = std::chrono::seconds(8);
    request.setHeader("Cache-Control", "no-cache");
    QPointer<ReleaseNotesStore> self(this);
    std::optional<QString> text;
    try {
        const HttpResponse response = co_await http::send(*d_.network, request);
        if (response.head.statusCode == 200) {
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            QString decoded = decoder.decode(response.body);
            if (!decoder.hasError())
                text = std::move(decoded);
        }
    } catch (const std::exception&) {
        // Reported below like every other way of not getting the feed.
    }
    if (!text) {
        logLine(kReleaseNotesTag, QStringLiteral("feed 取不到，静默跳过"));
        co_return std::nullopt;
    }
    if (self)
        inMemoryFeed_ = text;
    co_return text;
}

} // namespace vesk
