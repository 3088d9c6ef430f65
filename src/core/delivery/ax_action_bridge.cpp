#include "core/delivery/ax_action_bridge.h"

#include "core/config/l10n.h"
#include "core/delivery/agent_dispatch_stage_text.h"
#include "core/delivery/blocking_clock.h"
#include "core/delivery/external_application_launcher.h"
#include "platform/clipboard.h"
#include "platform/input.h"
#include "platform/workspace.h"

#include <QCoreApplication>
#include <QHash>
#include <QThread>
#include <QThreadPool>

#include <cmath>
#include <condition_variable>
#include <mutex>

namespace vesk {

namespace {

constexpr quint32 bridgeKeysymReturn = 0xff0d;
constexpr quint32 bridgeKeysymTab = 0xff09;
constexpr quint32 bridgeKeysymV = 0x0076;

std::optional<QString> bridgePresent(const std::optional<QString>& value)
{
    if (!value)
        return std::nullopt;
    const QString trimmed = value->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// A name that is empty counts as absent.
std::optional<QString> bridgeNonEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// A password field is a text field that hides what it holds: a search for text fields finds it
// too (a typing that names its field and no role is meant for it, not for whatever has the
// focus), while it keeps its own role, by which it is read by its length alone and what goes
// into it is named by its field and length only.
bool bridgeRoleMatches(const QString& actual, const QString& role)
{
    if (actual.isEmpty())
        return false;
    return actual == role || (role == QLatin1String("AXTextField") && actual == QLatin1String("AXSecureTextField"));
}

// An element that is not showing (in a hidden tab, a closed pane) is never what a search finds:
// what is done to it would be done out of the user's sight.
bool bridgeElementMatches(AccessibleElement& element, const QString& role, const std::optional<QString>& hint)
{
    if (!bridgeRoleMatches(element.role(), role))
        return false;
    const QString needle = hint.value_or(QString()).trimmed().toLower();
    if (needle.isEmpty())
        return element.isShowing();
    for (const std::optional<QString>& value : {bridgeNonEmpty(element.title()), bridgeNonEmpty(element.description()), element.value()}) {
        if (value && value->toLower().contains(needle))
            return element.isShowing();
    }
    return false;
}

AccessibleElementPtr bridgeSearchElement(const AccessibleElementPtr& element, const QString& role,
                                   const std::optional<QString>& hint, int depth, int maxDepth)
{
    if (!element || depth > maxDepth)
        return nullptr;
    if (bridgeElementMatches(*element, role, hint))
        return element;
    for (const AccessibleElementPtr& child : element->children()) {
        if (auto found = bridgeSearchElement(child, role, hint, depth + 1, maxDepth))
            return found;
    }
    return nullptr;
}

bool bridgeShowsText(AccessibleElement& element, const QString& lowered)
{
    for (const std::optional<QString>& value : {bridgeNonEmpty(element.title()), element.value(), bridgeNonEmpty(element.description())}) {
        if (value && value->toLower().contains(lowered))
            return true;
    }
    return false;
}

bool bridgeIsTextHolderRole(const QString& role)
{
    static const QStringList roles = {QStringLiteral("AXCell"),       QStringLiteral("AXRow"),
                                      QStringLiteral("AXGroup"),      QStringLiteral("AXButton"),
                                      QStringLiteral("AXStaticText"), QStringLiteral("AXLink")};
    return roles.contains(role);
}

// What one pass over a window finds: its showing fields in tree order, the focused element, and
// whether the pass reached every element; with the web page each of them lies in, where one does.
struct BridgeWindowWalk {
    // Looked for on the way: what the act presses and the focus, when known before the walk.
    AccessibleElementPtr pressed;
    AccessibleElementPtr knownFocus;
    // Right before an act: every element that is no field has its children asked for anew
    // (AccessibleElement::readAfresh), since a group may list a field now without a word.
    bool afresh = false;

    QList<AccessibleElementPtr> fields;
    QList<qsizetype> fieldPages;  // each field's page, by its index in `pageWhole`; -1 for none
    AccessibleElementPtr focused;
    qsizetype visited = 0;
    bool whole = true;
    // One per outermost page met: whether the walk left it having read all of it.
    QList<bool> pageWhole;
    std::optional<qsizetype> pressedPage;  // once found; -1 outside any page
    std::optional<qsizetype> focusPage;
};

// Depth-first, pre-order; ends as soon as the walk can no longer vouch for the whole window.
// Inside a field, the editable paragraphs and runs of text a web page's editable region lists
// below it are that field's own text, not fields of their own (else one draft is quoted twice, and
// a long composer fills the read with its paragraphs); a text field placed inside it still counts.
bool bridgeIsOwnField(AccessibleElement& element, bool insideField)
{
    if (!element.holdsEditableText())
        return false;
    if (insideField && !element.AccessibleElement::holdsEditableText())
        return false;
    return element.isShowing();
}

void bridgeWalkWindow(const AccessibleElementPtr& element, int depth, qsizetype fieldLimit, BridgeWindowWalk& walk,
                      bool insideField = false, qsizetype page = -1)
{
    if (!element || !walk.whole)
        return;
    if (++walk.visited > AXActionBridge::windowElements) {
        walk.whole = false;
        return;
    }
    // A page inside a page (a frame) is part of the outer one: its script may reach the outer
    // page's fields.
    std::optional<qsizetype> entered;
    if (page < 0 && element->role() == QLatin1String("AXWebArea")) {
        page = walk.pageWhole.size();
        walk.pageWhole.append(false);
        entered = page;
    }
    if (!walk.pressedPage && walk.pressed && AXActionBridge::sameElement(element, walk.pressed))
        walk.pressedPage = page;
    if (!walk.focusPage && walk.knownFocus && AXActionBridge::sameElement(element, walk.knownFocus))
        walk.focusPage = page;
    if (!walk.focused && element->isFocused()) {
        walk.focused = element;
        if (!walk.knownFocus)
            walk.focusPage = page;
    }
    if (bridgeIsOwnField(*element, insideField)) {
        if (walk.fields.size() >= fieldLimit) {
            walk.whole = false;
            return;
        }
        walk.fields.append(element);
        walk.fieldPages.append(page);
        insideField = true;
    } else if (walk.afresh) {
        element->readAfresh();
    }
    const QList<AccessibleElementPtr> children = element->children();
    if (!children.isEmpty()) {
        if (depth >= AXActionBridge::windowDepth || children.size() >= AccessibleElement::listedChildren) {
            walk.whole = false;
            return;
        }
        for (const AccessibleElementPtr& child : children)
            bridgeWalkWindow(child, depth + 1, fieldLimit, walk, insideField, page);
    }
    if (entered)
        walk.pageWhole[*entered] = walk.whole;
}

// How deep placeholders are filled in: a paragraph of a list of a quote of a composer.
constexpr int bridgePlaceholderDepth = 8;

std::optional<AccessibleElement::Text> bridgeFilledText(AccessibleElement& element, int depth)
{
    std::optional<AccessibleElement::Text> own = element.valueText();
    constexpr QChar placeholder = QChar::ObjectReplacementCharacter;
    if (!own || !own->read.contains(placeholder))
        return own;
    if (!own->whole || depth >= bridgePlaceholderDepth)
        return std::nullopt;
    // Each placeholder stands for one embedded element, in order: a count that differs leaves no
    // telling which is which.
    const std::optional<QList<AccessibleElementPtr>> children = element.embeddedElements();
    if (!children || own->read.count(placeholder) != children->size())
        return std::nullopt;
    QString filled;
    qsizetype next = 0;
    bool afterPlaceholder = false;
    for (const QChar c : std::as_const(own->read)) {
        if (c != placeholder) {
            filled.append(c);
            afterPlaceholder = false;
            continue;
        }
        const AccessibleElementPtr& child = (*children)[next++];
        const std::optional<AccessibleElement::Text> part = child ? bridgeFilledText(*child, depth + 1) : std::nullopt;
        if (!part || !part->whole)
            return std::nullopt;
        // Blocks listed side by side (the paragraphs of a composer) are lines of their own.
        if (afterPlaceholder)
            filled.append(QLatin1Char('\n'));
        filled.append(part->read);
        afterPlaceholder = true;
    }
    const qint64 length = filled.size();
    return AccessibleElement::Text{std::move(filled), {}, length, true};
}

// Two passes: a static text among the direct children names its parent (when the parent is one
// of the holder roles) before any deeper element is tried.
AccessibleElementPtr bridgeSearchByText(const AccessibleElementPtr& element, const QString& lowered, int depth, int maxDepth)
{
    if (!element || depth > maxDepth)
        return nullptr;
    const QString role = element->role();
    const bool holder = bridgeIsTextHolderRole(role);
    if (holder && bridgeShowsText(*element, lowered) && element->isShowing())
        return element;
    const QList<AccessibleElementPtr> children = element->children();
    if (children.isEmpty())
        return nullptr;
    for (const AccessibleElementPtr& child : children) {
        if (!child || child->role() != QLatin1String("AXStaticText"))
            continue;
        const std::optional<QString> text = child->value() ? child->value() : bridgeNonEmpty(child->title());
        if (const AccessibleElementPtr named = holder ? element : child; text && text->toLower().contains(lowered) && named->isShowing())
            return named;
    }
    for (const AccessibleElementPtr& child : children) {
        if (auto found = bridgeSearchByText(child, lowered, depth + 1, maxDepth))
            return found;
    }
    return nullptr;
}

AccessibleElementPtr bridgeSearchByDescription(const AccessibleElementPtr& element, const QString& role,
                                         const QString& fragment, int depth, int maxDepth)
{
    if (!element || depth > maxDepth)
        return nullptr;
    if (bridgeRoleMatches(element->role(), role) && element->description().contains(fragment, Qt::CaseInsensitive))
        return element;
    for (const AccessibleElementPtr& child : element->children()) {
        if (auto found = bridgeSearchByDescription(child, role, fragment, depth + 1, maxDepth))
            return found;
    }
    return nullptr;
}

bool bridgeFrameContains(AccessibleElement& element, QPoint point)
{
    const AccessibleElement::Frame frame = element.frame();
    return frame.position && frame.size && QRect(*frame.position, *frame.size).contains(point);
}

// The deepest element below `root` at the point, `root` itself where nothing below it lies there.
AccessibleElementPtr bridgeDescendantAt(const AccessibleElementPtr& root, QPoint point, int maxDepth)
{
    AccessibleElementPtr at = root;
    for (int depth = 0; depth < maxDepth; ++depth) {
        AccessibleElementPtr next;
        if (std::optional<AccessibleElementPtr> hit = at->descendantAt(point)) {
            next = std::move(*hit);
            if (AXActionBridge::sameElement(next, at))
                break;
        } else {
            for (const AccessibleElementPtr& child : at->children()) {
                if (child && child->isShowing() && bridgeFrameContains(*child, point)) {
                    next = child;
                    break;
                }
            }
        }
        if (!next)
            break;
        at = std::move(next);
    }
    return at;
}

// The screen pixel a point lies in.
QPoint bridgePixel(QPointF point)
{
    return QPoint(static_cast<int>(std::floor(point.x())), static_cast<int>(std::floor(point.y())));
}

// What lies at a pixel: the topmost window there (WindowSystem::windowAt, a pop-up of any
// application included), and that window in its application's tree: the smallest showing window of
// the application over the pixel (a dialog or a menu lies over its main window). No tree, or no
// window of it there: no element.
struct BridgeWindowAt {
    std::optional<WindowInfo> topmost;
    AccessibleElementPtr window;
};

BridgeWindowAt bridgeWindowAt(WindowSystem& windows, Accessibility& accessibility, QPoint pixel)
{
    BridgeWindowAt at;
    at.topmost = windows.windowAt(pixel);
    const AccessibleElementPtr app = at.topmost ? accessibility.application(at.topmost->pid) : AccessibleElementPtr();
    if (!app)
        return at;
    qint64 windowArea = 0;
    for (const AccessibleElementPtr& candidate : app->children()) {
        if (!candidate || !candidate->isShowing())
            continue;
        const AccessibleElement::Frame frame = candidate->frame();
        if (!frame.position || !frame.size || !QRect(*frame.position, *frame.size).contains(pixel))
            continue;
        const qint64 area = qint64(frame.size->width()) * frame.size->height();
        if (!at.window || area < windowArea) {
            at.window = candidate;
            windowArea = area;
        }
    }
    return at;
}

// The deepest element at the pixel below the window, none where only the window lies there.
AccessibleElementPtr bridgeElementIn(const AccessibleElementPtr& window, QPoint pixel)
{
    if (!window)
        return nullptr;
    AccessibleElementPtr found = bridgeDescendantAt(window, pixel, AXActionBridge::searchDepth);
    return AXActionBridge::sameElement(found, window) ? AccessibleElementPtr() : found;
}

const QHash<QString, QString>& bridgeAliasTable()
{
    static const QHash<QString, QString> table = [] {
        const std::pair<const char*, const char*> rows[] = {
            {"微信", "com.tencent.xinWeChat"}, {"WeChat", "com.tencent.xinWeChat"},
            {"QQ", "com.tencent.qq"},
            {"钉钉", "dd.work.exclusive4aliding"}, {"DingTalk", "dd.work.exclusive4aliding"},
            {"iDingTalk", "dd.work.exclusive4aliding"},
            {"飞书", "com.bytedance.lark"}, {"Lark", "com.bytedance.lark"},
            {"企业微信", "com.tencent.WeWorkMac"}, {"WeCom", "com.tencent.WeWorkMac"},
            {"电报", "ru.keepcoder.Telegram"}, {"Telegram", "ru.keepcoder.Telegram"},
            {"WhatsApp", "net.whatsapp.WhatsApp"},
            {"Safari", "com.apple.Safari"},
            {"Chrome", "com.google.Chrome"}, {"Google Chrome", "com.google.Chrome"},
            {"备忘录", "com.apple.Notes"}, {"Notes", "com.apple.Notes"},
            {"日历", "com.apple.iCal"}, {"Calendar", "com.apple.iCal"},
            {"邮件", "com.apple.mail"}, {"Mail", "com.apple.mail"},
            {"提醒事项", "com.apple.reminders"}, {"Reminders", "com.apple.reminders"},
            {"Slack", "com.tinyspeck.slackmacgap"},
            {"Discord", "com.hnc.Discord"},
            {"Zoom", "us.zoom.xos"},
            {"腾讯会议", "com.tencent.meeting"}, {"VooV Meeting", "com.tencent.meeting"},
        };
        QHash<QString, QString> built;
        for (const auto& [name, id] : rows)
            built.insert(QString::fromUtf8(name), QString::fromUtf8(id));
        return built;
    }();
    return table;
}

double bridgeSeconds(std::chrono::milliseconds duration)
{
    return static_cast<double>(duration.count()) / 1000.0;
}

constexpr std::chrono::milliseconds bridgeActivationTimeout{14000};
constexpr std::chrono::milliseconds bridgeDeepSearchTimeout{6000};
constexpr std::chrono::milliseconds bridgeChromiumTimeout{3000};

} // namespace

AXActionError::AXActionError(Kind kind, QString text, QString hint, double bridgeSeconds)
    : kind_(kind)
    , text_(std::move(text))
    , hint_(std::move(hint))
    , seconds_(bridgeSeconds)
    , what_(description().toUtf8())
{
}

// In the running language: it is shown where the action was asked for. The operation's name is
// one of the bridge's own (translated too); what an application or a model named stays as it is.
QString AXActionError::description() const
{
    switch (kind_) {
    case Kind::appActivationFailed: return L10n::format(QStringLiteral("激活应用失败: %@"), text_);
    case Kind::elementNotFound:
        return L10n::format(QStringLiteral("未找到元素 role=%@"), text_)
               + (hint_.isEmpty() ? QString() : QStringLiteral(", hint=") + hint_);
    case Kind::missingParameter: return L10n::format(QStringLiteral("缺少参数: %@"), text_);
    case Kind::operationTimedOut:
        return L10n::format(QStringLiteral("%@ 超时（%@ 秒）"), L10n::string(text_), QString::asprintf("%.1f", seconds_));
    case Kind::appNotFound: return L10n::string(QStringLiteral("未找到目标应用"));
    case Kind::setValueFailed: return L10n::string(QStringLiteral("设置文本失败"));
    case Kind::pressFailed: return L10n::string(QStringLiteral("点击元素失败"));
    }
    return {};
}

namespace AgentActivationWatch {

QString code(Timeout timeout)
{
    return timeout == Timeout::notFrontmost ? QStringLiteral("notFrontmost") : QStringLiteral("appNotRunning");
}

QString reason(Timeout timeout, const QString& displayName)
{
    return DeliveryReason::compose(
        timeout == Timeout::notFrontmost ? DeliveryReason::notFrontmost : DeliveryReason::neverLaunched, {displayName});
}

Poll poll(bool isFrontmost, bool processRunning, std::chrono::milliseconds waited, std::chrono::milliseconds budget)
{
    if (isFrontmost)
        return {Poll::Kind::arrived};
    if (waited >= budget)
        return {Poll::Kind::timedOut, processRunning ? Timeout::notFrontmost : Timeout::neverLaunched};
    return {Poll::Kind::keepWaiting};
}

} // namespace AgentActivationWatch

AXActionBridge::AXActionBridge(DeliveryDesktop desktop)
    : desktop_(desktop)
{
}

template <class T>
T AXActionBridge::guarded(const QString& operation, std::chrono::milliseconds timeout, std::function<T()> work)
{
    // Shared with the job: a job that outlives its time-out writes into a box nobody reads.
    struct Box {
        std::mutex mutex;
        std::condition_variable condition;
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
    };
    auto box = std::make_shared<Box>();
    desktop_.pool.start([box, work = std::move(work)] {
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value.emplace(work());
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(box->mutex);
            box->value = std::move(value);
            box->error = error;
            box->done = true;
        }
        box->condition.notify_all();
    });
    std::unique_lock lock(box->mutex);
    if (!desktop_.clock.waitFor(lock, box->condition, [&] { return box->done; }, timeout))
        throw AXActionError::operationTimedOut(operation, bridgeSeconds(timeout));
    if (box->error)
        std::rethrow_exception(box->error);
    return std::move(*box->value);
}

std::optional<ApplicationInfo> AXActionBridge::runningApplication(const QString& bundleId)
{
    if (bundleId.isEmpty())
        return std::nullopt;
    for (const ApplicationInfo& app : desktop_.workspace.runningApplications()) {
        if (app.bundleIdentifier == bundleId)
            return app;
    }
    return std::nullopt;
}

std::optional<ApplicationInfo> AXActionBridge::frontmostApplication()
{
    return desktop_.windows.frontmostApplication();
}

AXActionBridge AXActionBridge::withListing(QList<ApplicationInfo> running) const
{
    AXActionBridge bridge(*this);
    bridge.listing_ = std::make_shared<const QList<ApplicationInfo>>(std::move(running));
    return bridge;
}

std::optional<ApplicationInfo> AXActionBridge::scoped(const std::optional<QString>& bundleId)
{
    if (bundleId && !bundleId->isEmpty()) {
        if (!listing_) {
            if (auto running = runningApplication(*bundleId))
                return running;
        } else {
            for (const ApplicationInfo& app : *listing_) {
                if (app.bundleIdentifier == *bundleId)
                    return app;
            }
        }
    }
    return frontmostApplication();
}

AccessibleElementPtr AXActionBridge::appElement(const std::optional<QString>& bundleId)
{
    const auto app = scoped(bundleId);
    if (!app)
        return nullptr;
    return desktop_.accessibility.application(app->pid);
}

std::optional<QString> AXActionBridge::bundleIdForAlias(const QString& name)
{
    const auto it = bridgeAliasTable().constFind(name);
    if (it == bridgeAliasTable().cend())
        return std::nullopt;
    return *it;
}

ApplicationInfo AXActionBridge::activateApp(const std::optional<QString>& bundleId, const std::optional<QString>& appName)
{
    const std::optional<QString> id = bridgePresent(bundleId);
    const std::optional<QString> name = bridgePresent(appName);
    if (!id && !name)
        throw AXActionError::appNotFound();
    AXActionBridge copy(*this);
    return guarded<ApplicationInfo>(QStringLiteral("激活应用"), bridgeActivationTimeout,
                                    [copy, id, name]() mutable { return copy.activateWithoutTimeout(id, name); });
}

ApplicationInfo AXActionBridge::activateWithoutTimeout(const std::optional<QString>& bundleIdIn,
                                                       const std::optional<QString>& name)
{
    std::optional<QString> bundleId = bundleIdIn;
    if (!bundleId && !name)
        throw AXActionError::appNotFound();
    if (!bundleId && name)
        bundleId = bundleIdForAlias(*name);
    if (bundleId) {
        if (auto running = runningApplication(*bundleId)) {
            if (desktop_.workspace.activate(running->pid))
                return *running;
        }
        if (desktop_.workspace.applicationPath(*bundleId))
            return desktop_.launcher.openApplicationAndWait(*bundleId);
        if (!name)
            throw AXActionError::appNotFound();
    }
    for (const ApplicationInfo& app : desktop_.workspace.runningApplications()) {
        if (QString::compare(app.name, *name, Qt::CaseInsensitive) == 0) {
            desktop_.workspace.activate(app.pid);
            return app;
        }
    }
    throw AXActionError::appActivationFailed(QStringLiteral("appName=") + *name);
}

std::optional<AgentActivationWatch::Timeout> AXActionBridge::waitForFrontmost(const QString& bundleId,
                                                                             std::chrono::milliseconds budget,
                                                                             std::chrono::milliseconds pollInterval,
                                                                             std::chrono::milliseconds reassertInterval)
{
    BlockingClock& clock = desktop_.clock;
    const MonotonicTime start = clock.monotonicNow();
    MonotonicTime lastReassert = start;
    while (true) {
        const auto running = runningApplication(bundleId);
        const auto front = frontmostApplication();
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonicNow() - start);
        const auto decision = AgentActivationWatch::poll(front && front->bundleIdentifier == bundleId,
                                                         running.has_value(), waited, budget);
        if (decision.kind == AgentActivationWatch::Poll::Kind::arrived)
            return std::nullopt;
        if (decision.kind == AgentActivationWatch::Poll::Kind::timedOut)
            return decision.timeout;
        if (clock.monotonicNow() - lastReassert >= reassertInterval) {
            if (running)
                desktop_.workspace.activate(running->pid);
            lastReassert = clock.monotonicNow();
        }
        clock.sleep(pollInterval);
    }
}

AccessibleElementPtr AXActionBridge::findElement(const QString& role, const std::optional<QString>& searchHint,
                                                 const std::optional<QString>& bundleId)
{
    return findElementMultiRole({role}, searchHint, bundleId);
}

AccessibleElementPtr AXActionBridge::findElementMultiRole(const QStringList& roles,
                                                          const std::optional<QString>& searchHint,
                                                          const std::optional<QString>& bundleId)
{
    AXActionBridge copy(*this);
    const QString operation = roles.size() == 1 ? QStringLiteral("查找可访问性元素") : QStringLiteral("多 role 查找元素");
    try {
        return guarded<AccessibleElementPtr>(operation, axTimeout, [copy, roles, searchHint, bundleId]() mutable {
            const AccessibleElementPtr app = copy.appElement(bundleId);
            for (const QString& role : roles) {
                if (auto found = bridgeSearchElement(app, role, searchHint, 0, searchDepth))
                    return found;
            }
            return AccessibleElementPtr();
        });
    } catch (const std::exception&) {
        return nullptr;
    }
}

AccessibleElementPtr AXActionBridge::findElementInFocusedWindow(const QString& role, const std::optional<QString>& searchHint,
                                                               const std::optional<QString>& bundleId)
{
    AXActionBridge copy(*this);
    try {
        return guarded<AccessibleElementPtr>(QStringLiteral("查找可访问性元素"), axTimeout, [copy, role, searchHint, bundleId]() mutable {
            const auto app = copy.scoped(bundleId);
            const AccessibleElementPtr window = app ? copy.desktop_.accessibility.focusedWindow(app->pid) : AccessibleElementPtr();
            return bridgeSearchElement(window, role, searchHint, 0, searchDepth);
        });
    } catch (const std::exception&) {
        return nullptr;
    }
}

namespace {

// Whether a read of `query` reads the text of the focused element of the role: as the query says,
// and that of an element holding editable text of another role (a page's composer) too, a
// password field's aside.
bool focusTextRead(const AXActionBridge::ReachQuery& query, const QString& role, bool editable)
{
    return (query.focusText && query.focusText(role)) || (editable && role != QLatin1String("AXSecureTextField"));
}

} // namespace

AXActionBridge::ReachRead AXActionBridge::readReachNow(const ReachQuery& query, bool beforeAct)
{
    Accessibility& accessibility = desktop_.accessibility;
    ReachRead read;
    // Elements are read once each: a field that has the focus is read as the field.
    QHash<QString, std::pair<ElementRead, bool>> known;  // with whether its text was read
    const auto element = [&known](const AccessibleElementPtr& found, bool withText) {
        const QString identity = found->identity();
        if (!identity.isEmpty()) {
            if (const auto it = known.constFind(identity); it != known.cend() && (it->second || !withText))
                return it->first;
        }
        ElementRead made{found, found->role(), found->title(), std::nullopt};
        if (withText)
            made.text = fieldText(*found, made.role);
        if (!identity.isEmpty())
            known.insert(identity, {made, withText});
        return made;
    };
    AccessibleElementPtr focused;
    AccessibleElementPtr window;
    AccessibleElementPtr control = query.control;
    // Right before the act, what it presses is read as its application has it now, not as an
    // earlier read left it on the word of the application's events.
    const auto pressedNow = [&] {
        if (beforeAct && (control || focused))
            (control ? control : focused)->readAfresh();
    };
    if (query.point) {
        // Another application's window beside the scoped one, or over it, takes the click there:
        // its fields are what the press may send.
        const QPoint pixel = bridgePixel(*query.point);
        const BridgeWindowAt at = bridgeWindowAt(desktop_.windows, accessibility, pixel);
        read.window = at.topmost;
        read.fieldsAsked = true;
        window = at.window;
        control = bridgeElementIn(window, pixel);
        pressedNow();
        if (at.topmost) {
            const std::optional<WindowInfo> keys = desktop_.windows.focusedWindow();
            read.focusElsewhere = !keys || keys->windowId != at.topmost->windowId;
            if (window && !read.focusElsewhere)
                focused = accessibility.focusedElement(at.topmost->pid);
        }
    } else {
        const auto app = scoped(query.bundleId);
        focused = app ? accessibility.focusedElement(app->pid) : AccessibleElementPtr();
        pressedNow();
        const QString focusRole = focused ? focused->role() : QString();
        read.fieldsAsked = query.windowFields && query.windowFields(focusRole);
        if (read.fieldsAsked && app)
            window = accessibility.focusedWindow(app->pid);
    }
    if (read.fieldsAsked && window) {
        BridgeWindowWalk walk;
        walk.knownFocus = focused;
        walk.pressed = control;
        walk.afresh = beforeAct;
        const auto focusPressed = [&](const AccessibleElementPtr& focus) {
            return !control && focus && query.focusPresses && query.focusPresses(focus->role());
        };
        if (focusPressed(focused))
            walk.pressed = focused;
        bridgeWalkWindow(window, 0, query.fieldLimit, walk);
        // The focus may lie deeper than the search for it goes. A window without the keyboard
        // focus may still show a focused state for a moment after it lost it.
        if (!focused && !read.focusElsewhere) {
            focused = walk.focused;
            if (focusPressed(focused))
                walk.pressedPage = walk.focusPage;
            pressedNow();
        }
        const qsizetype page = walk.pressedPage.value_or(-1);
        read.pageOnly = page >= 0;
        read.whole = read.pageOnly ? walk.pageWhole[page] : walk.whole;
        read.focusInside = !read.pageOnly || !walk.focusPage || *walk.focusPage == page;
        // The fields' texts are asked for together, not a field's after the one before: the last
        // of them is read as little before the act as the first.
        for (qsizetype i = 0; i < walk.fields.size(); ++i) {
            if (!read.pageOnly || walk.fieldPages[i] == page)
                walk.fields[i]->readSoon(walk.fields[i]->role() != QLatin1String("AXSecureTextField"));
        }
        for (qsizetype i = 0; i < walk.fields.size(); ++i) {
            if (!read.pageOnly || walk.fieldPages[i] == page)
                read.fields.append(element(walk.fields[i], true));
        }
    }
    if (focused) {
        const QString role = focused->role();
        const bool editable = focused->holdsEditableText();
        read.focused = element(focused, focusTextRead(query, role, editable));
        read.focused->editable = editable;
    }
    if (control)
        read.control = element(control, false);
    return read;
}

std::optional<AXActionBridge::ReachRead> AXActionBridge::readReach(const ReachQuery& query)
{
    AXActionBridge copy(*this);
    try {
        return guarded<std::optional<ReachRead>>(QStringLiteral("读取元素文本"), axTimeout, [copy, query]() mutable -> std::optional<ReachRead> {
            const std::unique_ptr<Accessibility::ReadBatch> batch = copy.desktop_.accessibility.beginReadBatch();
            return copy.readReachNow(query, false);
        });
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<AXActionBridge::ReachRead> AXActionBridge::readReachBeforeAct(const ReachQuery& query)
{
    AXActionBridge copy(*this);
    try {
        return guarded<std::optional<ReachRead>>(QStringLiteral("读取元素文本"), axTimeout, [copy, query]() mutable -> std::optional<ReachRead> {
            const std::unique_ptr<Accessibility::ReadBatch> batch = copy.desktop_.accessibility.beginReadBatch();
            return copy.readReachNow(query, true);
        });
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

AccessibleElementPtr AXActionBridge::findElementByText(const QString& text, const std::optional<QString>& bundleId)
{
    AXActionBridge copy(*this);
    const QString lowered = text.toLower();
    try {
        return guarded<AccessibleElementPtr>(QStringLiteral("按文字搜索元素"), axTimeout, [copy, lowered, bundleId]() mutable {
            return bridgeSearchByText(copy.appElement(bundleId), lowered, 0, searchDepth);
        });
    } catch (const std::exception&) {
        return nullptr;
    }
}

AccessibleElementPtr AXActionBridge::findFocusedElement(const std::optional<QString>& bundleId)
{
    AXActionBridge copy(*this);
    try {
        return guarded<AccessibleElementPtr>(QStringLiteral("获取焦点元素"), axTimeout, [copy, bundleId]() mutable {
            const auto app = copy.scoped(bundleId);
            return app ? copy.desktop_.accessibility.focusedElement(app->pid) : AccessibleElementPtr();
        });
    } catch (const std::exception&) {
        return nullptr;
    }
}

AccessibleElementPtr AXActionBridge::elementAtPoint(QPointF point)
{
    AXActionBridge copy(*this);
    const QPoint pixel = bridgePixel(point);
    try {
        return guarded<AccessibleElementPtr>(QStringLiteral("读取坐标处的元素"), axTimeout, [copy, pixel]() mutable {
            return bridgeElementIn(bridgeWindowAt(copy.desktop_.windows, copy.desktop_.accessibility, pixel).window, pixel);
        });
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::optional<WindowInfo> AXActionBridge::windowAt(QPointF point)
{
    return desktop_.windows.windowAt(bridgePixel(point));
}

AccessibleElementPtr AXActionBridge::focusedWindow(const QString& bundleId)
{
    const auto app = scoped(bundleId);
    if (!app)
        return nullptr;
    Accessibility* accessibility = &desktop_.accessibility;
    const qint64 pid = app->pid;
    try {
        return guarded<AccessibleElementPtr>(QStringLiteral("读取焦点窗口"), axTimeout,
                                             [accessibility, pid] { return accessibility->focusedWindow(pid); });
    } catch (const std::exception&) {
        return nullptr;
    }
}

AccessibleElementPtr AXActionBridge::findElementIn(const AccessibleElementPtr& root, const QString& role,
                                                   const QString& descriptionContains, int maxDepth)
{
    if (!root)
        return nullptr;
    try {
        return guarded<AccessibleElementPtr>(QStringLiteral("深度查找元素"), bridgeDeepSearchTimeout,
                                             [root, role, descriptionContains, maxDepth] {
                                                 return bridgeSearchByDescription(root, role, descriptionContains, 0, maxDepth);
                                             });
    } catch (const std::exception&) {
        return nullptr;
    }
}

AccessibleElementPtr AXActionBridge::findElementByDescription(const QString& role, const QString& descriptionContains,
                                                              const std::optional<QString>& bundleId, int maxDepth)
{
    if (!bundleId || bundleId->isEmpty())
        return nullptr;
    return findElementIn(focusedWindow(*bundleId), role, descriptionContains, maxDepth);
}

std::optional<QRectF> AXActionBridge::frame(const AccessibleElementPtr& element)
{
    if (!element)
        return std::nullopt;
    try {
        return guarded<std::optional<QRectF>>(QStringLiteral("读取元素几何"), axTimeout,
                                              [element]() -> std::optional<QRectF> {
                                                  const auto frame = element->frame();
                                                  if (!frame.position || !frame.size)
                                                      return std::nullopt;
                                                  return QRectF(*frame.position, *frame.size);
                                              });
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<QPointF> AXActionBridge::clickableCenter(const AccessibleElementPtr& element, double minWidth,
                                                       double minHeight)
{
    const auto rect = frame(element);
    if (!rect || rect->width() < minWidth || rect->height() < minHeight)
        return std::nullopt;
    return rect->center();
}

std::optional<QString> AXActionBridge::stringValue(const QString& attribute, const AccessibleElementPtr& element)
{
    if (!element)
        return std::nullopt;
    try {
        return guarded<std::optional<QString>>(QStringLiteral("读取元素文本"), axTimeout,
                                               [attribute, element]() -> std::optional<QString> {
                                                   if (attribute == QLatin1String("AXValue"))
                                                       return element->value();
                                                   if (attribute == QLatin1String("AXTitle"))
                                                       return bridgeNonEmpty(element->title());
                                                   if (attribute == QLatin1String("AXDescription"))
                                                       return bridgeNonEmpty(element->description());
                                                   if (attribute == QLatin1String("AXRole"))
                                                       return bridgeNonEmpty(element->role());
                                                   return std::nullopt;
                                               });
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool AXActionBridge::isShowing(const AccessibleElementPtr& element)
{
    if (!element)
        return true;
    try {
        return guarded<bool>(QStringLiteral("读取元素状态"), axTimeout, [element] { return element->isShowing(); });
    } catch (const std::exception&) {
        return true;
    }
}

bool AXActionBridge::holdsEditableText(const AccessibleElementPtr& element)
{
    if (!element)
        return false;
    try {
        return guarded<bool>(QStringLiteral("读取元素文本"), axTimeout, [element] { return element->holdsEditableText(); });
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<AccessibleElement::Text> AXActionBridge::valueText(const AccessibleElementPtr& element)
{
    if (!element)
        return std::nullopt;
    try {
        return guarded<std::optional<AccessibleElement::Text>>(QStringLiteral("读取元素文本"), axTimeout,
                                                              [element] { return fieldText(*element, element->role()); });
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<AccessibleElement::Text> AXActionBridge::fieldText(AccessibleElement& element, const QString& role)
{
    if (role == QLatin1String("AXSecureTextField")) {
        // How long it is tells no secret; a password field that counts nothing holds none.
        const std::optional<qint64> length = element.textLength();
        if (length && *length == 0)
            return AccessibleElement::Text{};
        return std::nullopt;
    }
    return bridgeFilledText(element, 0);
}

bool AXActionBridge::enableChromiumAccessibility(const QString& bundleId)
{
    if (!appElement(bundleId))
        return false;
    Accessibility* accessibility = &desktop_.accessibility;
    try {
        return guarded<bool>(QStringLiteral("开启 Chromium 无障碍"), bridgeChromiumTimeout,
                             [accessibility] { return accessibility->requestTrust(); });
    } catch (const std::exception&) {
        return false;
    }
}

void AXActionBridge::setTextValue(const QString& text, const AccessibleElementPtr& element)
{
    guarded<bool>(QStringLiteral("设置文本"), axTimeout, [text, element] {
        if (!element || !element->setValue(text))
            throw AXActionError::setValueFailed();
        return true;
    });
}

void AXActionBridge::focusElement(const AccessibleElementPtr& element)
{
    guarded<bool>(QStringLiteral("聚焦元素"), axTimeout, [element] {
        if (!element || !element->focus())
            throw AXActionError::setValueFailed();
        return true;
    });
}

void AXActionBridge::pressElement(const AccessibleElementPtr& element)
{
    guarded<bool>(QStringLiteral("点击元素"), axTimeout, [element] {
        if (!element || !element->press())
            throw AXActionError::pressFailed();
        return true;
    });
}

bool AXActionBridge::pressedWithPointer(const QString& role)
{
    return role == QLatin1String("AXMenu") || role == QLatin1String("AXMenuItem");
}

bool AXActionBridge::pressedWithPointer(const QString& role, const AccessibleElementPtr& element)
{
    if (pressedWithPointer(role))
        return true;
    if (!element)
        return false;
    try {
        return guarded<bool>(QStringLiteral("读取元素状态"), axTimeout, [element] { return element->pressRunsInsideCall(); });
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<QPointF> AXActionBridge::visibleCentre(const AccessibleElementPtr& element)
{
    if (!element)
        return std::nullopt;
    try {
        return guarded<std::optional<QPointF>>(QStringLiteral("读取元素几何"), axTimeout,
                                               [element]() -> std::optional<QPointF> {
                                                   if (!element->isShowing())
                                                       return std::nullopt;
                                                   const AccessibleElement::Frame frame = element->frame();
                                                   if (!frame.position || !frame.size || frame.size->isEmpty())
                                                       return std::nullopt;
                                                   return QRectF(*frame.position, *frame.size).center();
                                               });
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool AXActionBridge::answers(const AccessibleElementPtr& element)
{
    if (!element)
        return true;
    try {
        return guarded<bool>(QStringLiteral("读取元素状态"), axTimeout, [element] { return element->answers(); });
    } catch (const std::exception&) {
        return false;
    }
}

bool AXActionBridge::processAnswers(qint64 pid)
{
    Accessibility* accessibility = &desktop_.accessibility;
    try {
        return guarded<bool>(QStringLiteral("读取元素状态"), axTimeout, [accessibility, pid] {
            const AccessibleElementPtr app = accessibility->application(pid);
            return !app || app->answers();
        });
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<ApplicationInfo> AXActionBridge::silentApplication(const std::optional<QString>& bundleId)
{
    const std::optional<ApplicationInfo> app = scoped(bundleId);
    if (!app || processAnswers(app->pid))
        return std::nullopt;
    return app;
}

void AXActionBridge::simulateKeyPress(quint32 keysym, unsigned modifiers)
{
    desktop_.input.pressKeysym(keysym, modifiers);
}

void AXActionBridge::pressPasteKey()
{
    pressCommandKey(bridgeKeysymV);
}

void AXActionBridge::pressCommandKey(quint32 keysym)
{
    simulateKeyPress(keysym, static_cast<unsigned>(ModifierKey::control));
}

void AXActionBridge::pressEnterKey()
{
    simulateKeyPress(bridgeKeysymReturn, 0);
}

void AXActionBridge::pressTabKey()
{
    simulateKeyPress(bridgeKeysymTab, 0);
}

void AXActionBridge::typeText(const QString& text)
{
    if (!text.isEmpty())
        desktop_.input.typeText(text);
}

void AXActionBridge::clickAtCoordinate(double x, double y)
{
    desktop_.input.click(QPointF(x, y), RawInputEvent::Button::left);
}

void AXActionBridge::copyToClipboard(const QString& text)
{
    Clipboard* clipboard = &desktop_.clipboard;
    QObject* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        clipboard->setText(text);
        return;
    }
    struct Box {
        std::mutex mutex;
        std::condition_variable condition;
        bool done = false;
    };
    auto box = std::make_shared<Box>();
    QMetaObject::invokeMethod(app, [clipboard, text, box] {
        clipboard->setText(text);
        {
            std::lock_guard lock(box->mutex);
            box->done = true;
        }
        box->condition.notify_all();
    }, Qt::QueuedConnection);
    std::unique_lock lock(box->mutex);
    desktop_.clock.waitFor(lock, box->condition, [&] { return box->done; }, axTimeout);
}

bool AXActionBridge::sameElement(const AccessibleElementPtr& a, const AccessibleElementPtr& b)
{
    if (!a || !b)
        return false;
    if (a == b)
        return true;
    const QString identity = a->identity();
    return !identity.isEmpty() && identity == b->identity();
}

} // namespace vesk
