#include "core/delivery/ax_action_bridge.h"

#include "core/delivery/ax_action_bridge_internal.h"

#include <QHash>

// The bridge's reads of what an act may reach: one pass over the focused window (or the window at a
// point) for its fields, the focus and the control, read again whole right before the act; and the
// reads of one element (its frame, texts and states) the questions and the acts are judged by.

namespace vesk {

namespace {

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
    // At a point on a pop-up: its application's other windows, walked after it.
    QList<AccessibleElementPtr> companions;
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
        companions = at.companions;
        control = bridgeElementIn(window, pixel);
        pressedNow();
        if (at.topmost) {
            const std::optional<WindowInfo> keys = desktop_.windows.focusedWindow();
            read.focusElsewhere = !keys || keys->windowId != at.topmost->windowId;
            // A pop-up takes no keyboard focus of its own: the focus its application's window
            // holds is the one its control acts beside.
            if (keys && at.topmost->attached && at.topmost->pid > 0 && keys->pid == at.topmost->pid)
                read.focusElsewhere = false;
            if ((window || !companions.isEmpty()) && !read.focusElsewhere)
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
    if (read.fieldsAsked && (window || !companions.isEmpty())) {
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
        for (const AccessibleElementPtr& other : std::as_const(companions))
            bridgeWalkWindow(other, 0, query.fieldLimit, walk);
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
    // A control the pointer clicks is looked at where it lies within this read, so that the look
    // shares what the read asked (the application's windows and their states, the control's)
    // and lies as close before the click.
    if (beforeAct && query.pointed && control && !query.point) {
        read.pointed.emplace();
        read.pointed->centre = bridgeVisibleCentre(*control, desktop_.windows.screenArea(), &read.pointed->outOfView);
        if (read.pointed->centre)
            read.pointed->cover = bridgeCoverAt(desktop_.windows, accessibility, control, bridgePixel(*read.pointed->centre));
        read.control->offScreen = read.pointed->outOfView;
    } else if (control && !query.point) {
        bridgeVisibleCentre(*control, desktop_.windows.screenArea(), &read.control->offScreen);
    }
    return read;
}

std::optional<AXActionBridge::ReachRead> AXActionBridge::readReach(const ReachQuery& query)
{
    AXActionBridge copy(*this);
    try {
        return guarded<std::optional<ReachRead>>(QStringLiteral("读取元素文本"), axTimeout, [copy, query]() mutable -> std::optional<ReachRead> {
            const std::unique_ptr<Accessibility::ReadBatch> batch = copy.desktop_.accessibility.beginReadBatch();
            return copy.readReachNow(query, false);
        }, answeringOf(query.bundleId));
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
        }, answeringOf(query.bundleId));
    } catch (const std::exception&) {
        return std::nullopt;
    }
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
                                              }, answeringOf(element));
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
                                               }, answeringOf(element));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool AXActionBridge::isShowing(const AccessibleElementPtr& element)
{
    if (!element)
        return true;
    try {
        return guarded<bool>(QStringLiteral("读取元素状态"), axTimeout, [element] { return element->isShowing(); }, answeringOf(element));
    } catch (const std::exception&) {
        return true;
    }
}

bool AXActionBridge::holdsEditableText(const AccessibleElementPtr& element)
{
    if (!element)
        return false;
    try {
        return guarded<bool>(QStringLiteral("读取元素文本"), axTimeout, [element] { return element->holdsEditableText(); }, answeringOf(element));
    } catch (const std::exception&) {
        return false;
    }
}

bool AXActionBridge::isReadOnly(const AccessibleElementPtr& element)
{
    if (!element)
        return false;
    try {
        return guarded<bool>(QStringLiteral("读取元素状态"), axTimeout, [element] { return element->isReadOnly(); }, answeringOf(element));
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<bool> AXActionBridge::keysTakenAsText(const std::optional<QString>& bundleId, const AccessibleElementPtr& field)
{
    AXActionBridge copy(*this);
    try {
        return guarded<std::optional<bool>>(QStringLiteral("获取焦点元素"), axTimeout, [copy, bundleId, field]() mutable -> std::optional<bool> {
            const auto app = copy.scoped(bundleId);
            AccessibleElementPtr focused = app ? copy.desktop_.accessibility.focusedElement(app->pid) : AccessibleElementPtr();
            if (!focused && field && field->isFocused())
                focused = field;
            if (!focused)
                return std::nullopt;
            return focused->holdsEditableText();
        }, answeringOf(bundleId));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<AccessibleElement::Text> AXActionBridge::valueText(const AccessibleElementPtr& element)
{
    if (!element)
        return std::nullopt;
    try {
        return guarded<std::optional<AccessibleElement::Text>>(QStringLiteral("读取元素文本"), axTimeout,
                                                              [element] { return fieldText(*element, element->role()); }, answeringOf(element));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool AXActionBridge::textsAsJudged(const QList<TextAsJudged>& texts)
{
    // Within a step its calls end with the step's bound, as every other call of the step.
    std::optional<AccessibilityCallLimit> limit;
    if (const std::optional<CallBound> bound = stepCallBound(std::chrono::milliseconds(0)))
        limit.emplace(bound->wait, bound->end);
    const quint64 unanswered = AccessibilityCallLimit::unansweredCalls();
    const std::unique_ptr<Accessibility::ReadBatch> batch = desktop_.accessibility.beginReadBatch();
    // All asked for at once where the backend can, each answer taken as it comes.
    for (const TextAsJudged& text : texts) {
        if (text.element)
            text.element->readSoon(true);
    }
    for (const TextAsJudged& text : texts) {
        if (text.element && fieldText(*text.element, text.role) != text.read)
            return false;
    }
    return AccessibilityCallLimit::unansweredCalls() == unanswered;
}

std::unique_ptr<Accessibility::TextWatch> AXActionBridge::watchTexts(const QList<AccessibleElementPtr>& elements)
{
    // Opening a watch asks the registry to tell the applications: within the step's bound.
    std::optional<AccessibilityCallLimit> limit;
    if (const std::optional<CallBound> bound = stepCallBound(std::chrono::milliseconds(0)))
        limit.emplace(bound->wait, bound->end);
    return desktop_.accessibility.watchTexts(elements);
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

} // namespace vesk
