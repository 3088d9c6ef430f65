#pragma once

// Deterministic stand-ins for every desktop seam. Each keeps its answers in public members that a
// test sets, and records what it was asked to do.

#include "platform/linux/desktop_entries.h"
#include "platform/platform_services.h"

#include <QMap>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>

namespace vesk::test {

class FakeScreenGrabber final : public ScreenGrabber {
public:
    Availability availability = Availability::yes();
    QImage image{QSize(1920, 1080), QImage::Format_RGB32};
    bool fail = false;
    int captureCount = 0;
    int releases = 0;  // releaseBuffers() calls
    Options lastOptions;

    FakeScreenGrabber() { image.fill(Qt::white); }
    Availability probe() override { return availability; }
    QSize mainScreenSize() override { return image.size(); }
    std::optional<QImage> captureMainScreen(const Options& options) override
    {
        ++captureCount;
        lastOptions = options;
        if (fail || !availability.available)
            return std::nullopt;
        return image;
    }
    void releaseBuffers() override { ++releases; }
};

class FakeWindowSystem final : public WindowSystem {
public:
    Availability availability = Availability::yes();
    std::optional<ApplicationInfo> frontmost;
    std::optional<QString> title;
    QList<WindowInfo> windowList;  // the managed windows, front-most first
    // Windows no window manager lists: only windowsOf() and windowAt() have them, over the others.
    QList<WindowInfo> popups;

    Availability probe() override { return availability; }
    std::optional<ApplicationInfo> frontmostApplication() override { return frontmost; }
    std::optional<QString> activeWindowTitle() override { return title; }
    // Set: the focused window. Unset: the front application's first listed window, else a window
    // of its own (numbered by its process); none without a front application.
    std::optional<WindowInfo> focused;
    std::function<void()> onFocusedWindow;  // what the desktop does as it is asked, if anything
    std::optional<WindowInfo> focusedWindow() override
    {
        if (onFocusedWindow)
            onFocusedWindow();
        if (focused || !frontmost)
            return focused;
        for (const WindowInfo& window : windowList) {
            if (window.pid == frontmost->pid)
                return window;
        }
        return WindowInfo{quint64(frontmost->pid), frontmost->pid,   frontmost->name, title.value_or(frontmost->name), {}, true,
                          frontmost->bundleIdentifier};
    }
    QList<WindowInfo> windows() override { return windowList; }
    std::optional<QRect> screen = QRect(0, 0, 1920, 1080);  // what screenArea() gives
    std::optional<QRect> screenArea() override { return screen; }
    std::optional<WindowInfo> windowAt(QPoint pixel) override
    {
        if (screen && !screen->contains(pixel))
            return std::nullopt;
        for (const QList<WindowInfo>* list : {&popups, &windowList}) {
            for (const WindowInfo& window : *list) {
                if (window.onScreen && window.frame.contains(pixel))
                    return window;
            }
        }
        return std::nullopt;
    }
    QMap<QString, QString> applicationNames;  // identifier -> name, of the installed applications
    std::optional<QString> applicationName(const QString& bundleIdentifier) override
    {
        if (!applicationNames.contains(bundleIdentifier))
            return std::nullopt;
        return applicationNames.value(bundleIdentifier);
    }
    QList<WindowInfo> windowsOf(qint64 pid) override
    {
        QList<WindowInfo> result;
        for (const QList<WindowInfo>* list : {&windowList, &popups}) {
            for (const auto& w : *list) {
                if (w.pid == pid)
                    result.append(w);
            }
        }
        return result;
    }
};

// Tests call emitFrontmost/emitTitle to simulate the desktop.
class FakeWindowEvents final : public WindowEvents {
public:
    bool running = false;
    bool failStart = false;

    bool start() override { return running = !failStart; }
    void stop() override { running = false; }
    void emitFrontmost(const ApplicationInfo& app) { emit frontmostApplicationChanged(app); }
    void emitTitle(const QString& title) { emit activeWindowTitleChanged(title); }
};

// A tree node with settable attributes.
class FakeAccessibleElement final : public AccessibleElement {
public:
    QString roleValue;
    QString titleValue;
    QString descriptionValue;
    std::optional<QString> valueValue;
    std::optional<QPoint> positionValue;
    std::optional<QSize> sizeValue;
    bool focused = false;
    bool showing = true;
    std::optional<QString> documentValue;
    int documentReads = 0;
    QList<std::shared_ptr<AccessibleElement>> childList;
    int pressCount = 0;
    QStringList setValues;
    std::function<void()> onPress;  // what a press does in the application, if anything
    std::function<void()> onFocus;  // what focusing it does on the desktop, if anything

    QString role() override { return roleValue; }
    QString title() override { return titleValue; }
    QString description() override { return descriptionValue; }
    // At least 0: a text longer than this reads as its first `readLimit` characters, as a backend
    // reads a long one.
    qsizetype readLimit = -1;
    std::optional<QString> value() override
    {
        if (!valueValue || readLimit < 0)
            return valueValue;
        return valueValue->left(readLimit);
    }
    std::optional<Text> valueText() override
    {
        const std::optional<QString> read = value();
        if (!read)
            return std::nullopt;
        const bool whole = read->size() == valueValue->size();
        return Text{*read, whole ? QString() : valueValue->right(readLimit), valueValue->size(), whole};
    }
    std::optional<qint64> textLength() override
    {
        return valueValue ? std::optional<qint64>(valueValue->size()) : std::nullopt;
    }
    std::optional<QPoint> position() override { return positionValue; }
    std::optional<QSize> size() override { return sizeValue; }
    bool isFocused() override { return focused; }
    bool isShowing() override { return showing; }
    // Absent: as its role says.
    std::optional<bool> editable;
    bool holdsEditableText() override { return editable.value_or(AccessibleElement::holdsEditableText()); }
    bool readOnly = false;  // true: its text takes no typing
    bool isReadOnly() override { return readOnly; }
    QList<std::shared_ptr<AccessibleElement>> children() override { return childList; }
    // How often a read was told to ask for its role, name and children afresh.
    int afreshReads = 0;
    void readAfresh() override { ++afreshReads; }
    std::optional<QString> document() override
    {
        ++documentReads;
        return documentValue;
    }
    bool press() override
    {
        ++pressCount;
        if (onPress)
            onPress();
        return true;
    }
    bool acceptsValue = true;  // false: the element takes no value over the bus
    bool setValue(const QString& value) override
    {
        if (!acceptsValue)
            return false;
        setValues.append(value);
        valueValue = value;
        return true;
    }
    bool focus() override
    {
        if (onFocus)
            onFocus();
        return focused = true;
    }
    bool answering = true;  // false: its application has stopped answering any call
    std::function<void()> onAnswers;  // runs as it is asked whether it answers
    bool answers() override
    {
        if (onAnswers)
            onAnswers();
        return answering;
    }
    qint64 process = 0;  // the process serving it; 0: not told
    qint64 processId() override { return process; }
    bool pressInsideCall = false;  // true: its toolkit runs a press inside the call (GTK's)
    bool pressRunsInsideCall() override { return pressInsideCall; }
};

class FakeAccessibility final : public Accessibility {
public:
    bool trusted = true;
    int trustRequests = 0;
    QMap<qint64, AccessibleElementPtr> applications;
    QMap<qint64, AccessibleElementPtr> focusedWindows;
    QMap<qint64, AccessibleElementPtr> focusedElements;
    // The call limit its caller's thread held at the last read of a focused window.
    std::chrono::milliseconds callTimeout{0};

    bool isTrusted() override { return trusted; }
    bool requestTrust() override
    {
        ++trustRequests;
        return trusted;
    }
    AccessibleElementPtr application(qint64 pid) override { return applications.value(pid); }
    AccessibleElementPtr focusedWindow(qint64 pid) override
    {
        callTimeout = AccessibilityCallLimit::current();
        return focusedWindows.value(pid);
    }
    AccessibleElementPtr focusedElement(qint64 pid) override { return focusedElements.value(pid); }
};

// Events are injected with feed(); they reach the handler synchronously on the caller's thread.
class FakeInputEventTap final : public InputEventTap {
public:
    Availability availability = Availability::yes();
    bool failStart = false;

    Availability probe() override { return availability; }
    bool start(Handler handler) override
    {
        if (failStart)
            return false;
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
        return true;
    }
    void stop() override
    {
        std::lock_guard lock(mutex_);
        handler_ = nullptr;
    }
    bool isRunning()
    {
        std::lock_guard lock(mutex_);
        return static_cast<bool>(handler_);
    }
    void feed(const RawInputEvent& event)
    {
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            handler = handler_;
        }
        if (handler)
            handler(event);
    }

private:
    std::mutex mutex_;
    Handler handler_;
};

class FakeSyntheticInput final : public SyntheticInput {
public:
    struct Action {
        QString kind;  // "key", "text", "click", "scroll"
        int keyCode = -1;
        ModifierKeys modifiers = 0;
        QString text;
        QPointF position;
        quint64 window = 0;  // the window a key was meant for; 0: none named
    };
    Availability availability = Availability::yes();
    QList<Action> actions;
    std::function<void(const Action&)> onAction;  // what the focused application makes of it
    // Whether a window keys are meant for has the focus as they go out; absent: it has.
    std::function<bool(const KeyWindow&)> windowInFront;

    Availability probe() override { return availability; }
    bool pressKey(int keyCode, ModifierKeys modifiers) override
    {
        return deliver({QStringLiteral("key"), keyCode, modifiers, {}, {}});
    }
    bool pressKeysym(quint32 keysym, ModifierKeys modifiers) override
    {
        return deliver({QStringLiteral("keysym"), static_cast<int>(keysym), modifiers, {}, {}});
    }
    bool typeText(const QString& text) override
    {
        return deliver({QStringLiteral("text"), -1, 0, text, {}});
    }
    KeyDelivery pressKeysymInto(const KeyWindow& window, quint32 keysym, ModifierKeys modifiers,
                                const std::function<bool()>& stillSo = {}) override
    {
        if (windowInFront && !windowInFront(window))
            return KeyDelivery::elsewhere;
        if (stillSo && !stillSo())
            return KeyDelivery::withheld;
        return deliver({QStringLiteral("keysym"), static_cast<int>(keysym), modifiers, {}, {}, window.windowId}) ? KeyDelivery::sent
                                                                                                              : KeyDelivery::failed;
    }
    KeyDelivery typeTextInto(const KeyWindow& window, const QString& text) override
    {
        if (windowInFront && !windowInFront(window))
            return KeyDelivery::elsewhere;
        return deliver({QStringLiteral("text"), -1, 0, text, {}, window.windowId}) ? KeyDelivery::sent : KeyDelivery::failed;
    }
    bool click(QPointF position, RawInputEvent::Button) override
    {
        actions.append({QStringLiteral("click"), -1, 0, {}, position});
        return availability.available;
    }
    bool scroll(QPointF position, double, double) override
    {
        actions.append({QStringLiteral("scroll"), -1, 0, {}, position});
        return availability.available;
    }

private:
    bool deliver(const Action& action)
    {
        actions.append(action);
        if (onAction && availability.available)
            onAction(action);
        return availability.available;
    }
};

class FakeClipboard final : public Clipboard {
public:
    std::optional<QString> textValue;
    QImage imageValue;
    QMap<QString, QByteArray> data;

    std::optional<QString> text() override { return textValue; }
    void setText(const QString& text) override { textValue = text; }
    void setImage(const QImage& image) override { imageValue = image; }
    void setData(const QString& mimeType, const QByteArray& bytes) override { data.insert(mimeType, bytes); }
};

class FakeWorkspace final : public Workspace {
public:
    QList<QUrl> openedUrls;
    bool openSucceeds = true;
    QMap<QString, QString> installed;        // identifier -> path
    QMap<QString, QString> urlHandlers;      // scheme -> application path
    QList<ApplicationInfo> running;
    QList<std::pair<QString, LaunchOptions>> launches;
    QList<qint64> activations;
    QStringList revealed;
    bool revealSucceeds = true; // false: no file manager took it
    qint64 nextPid = 4000;
    // True: a launched application joins `running` only once it is activated, as a real one is
    // listed only once its window shows, a moment after the launch answered.
    bool listsLaunchedOnActivation = false;
    QList<ApplicationInfo> launching;

    bool openUrl(const QUrl& url) override
    {
        openedUrls.append(url);
        return openSucceeds;
    }
    std::optional<QString> applicationPath(const QString& id) override
    {
        if (!installed.contains(id))
            return std::nullopt;
        return installed.value(id);
    }
    std::optional<QString> applicationForUrl(const QUrl& url) override
    {
        if (!urlHandlers.contains(url.scheme()))
            return std::nullopt;
        return urlHandlers.value(url.scheme());
    }
    std::optional<qint64> launchApplication(const QString& id, const LaunchOptions& options) override
    {
        launches.append({id, options});
        if (!installed.contains(id))
            return std::nullopt;
        ApplicationInfo app;
        app.pid = nextPid++;
        app.bundleIdentifier = id;
        app.name = id;
        (listsLaunchedOnActivation ? launching : running).append(app);
        emit applicationLaunched(app);
        return app.pid;
    }
    std::atomic<int> listings{0};  // runningApplications() calls, from any thread
    QList<ApplicationInfo> runningApplications() override
    {
        ++listings;
        return running;
    }
    std::function<void(qint64 pid)> onActivate;  // what the desktop does about it, if anything
    bool activate(qint64 pid) override
    {
        activations.append(pid);
        for (qsizetype i = 0; i < launching.size(); ++i) {
            if (launching[i].pid == pid)
                running.append(launching.takeAt(i));
        }
        if (onActivate)
            onActivate(pid);
        return true;
    }
    bool reveal(const QString& path) override
    {
        revealed.append(path);
        return revealSucceeds;
    }
    // The installed applications are the desktop entries of these folders (none without them),
    // read and followed as the Linux desktop does.
    void setApplicationFolders(const QStringList& folders)
    {
        entries.reset();
        if (folders.isEmpty())
            return;  // never the machine's own folders
        entries = std::make_shared<DesktopEntries>(folders);
        QObject::connect(entries.get(), &DesktopEntries::changed, this, &Workspace::installedApplicationsChanged);
    }
    QList<InstalledApplication> installedApplications() override
    {
        return entries ? entries->installed() : QList<InstalledApplication>();
    }
    std::shared_ptr<DesktopEntries> entries;
};

class FakeLocalNotifications final : public LocalNotifications {
public:
    Authorization state = Authorization::authorized;
    Authorization afterRequest = Authorization::authorized;
    QMap<QString, QList<NotificationAction>> categories;
    QList<LocalNotification> posted;
    QStringList removed;

    Authorization authorization() override { return state; }
    Authorization requestAuthorization() override { return state = afterRequest; }
    void setCategory(const QString& id, const QList<NotificationAction>& actions) override
    {
        categories.insert(id, actions);
    }
    bool post(const LocalNotification& notification) override
    {
        if (state != Authorization::authorized)
            return false;
        posted.append(notification);
        return true;
    }
    void remove(const QStringList& ids) override { removed.append(ids); }
    void respond(const QString& id, const QString& action, const QVariantMap& info = {})
    {
        emit responded(id, action, info);
    }
};

// The desktop's animation switch, off (motion reduced) while `reduce` is true.
class FakeMotionPreference final : public MotionPreference {
public:
    bool reduce = false;

    bool reducesMotion() const override { return reduce; }
    void set(bool reduces)
    {
        if (reduces == reduce)
            return;
        reduce = reduces;
        emit reducesMotionChanged();
    }
};

class FakeLoginItem final : public LoginItem {
public:
    Status state = Status::disabled;
    bool refuse = false;

    Status status() override { return state; }
    bool enable(QString* error) override
    {
        if (refuse) {
            if (error)
                *error = QStringLiteral("refused");
            return false;
        }
        state = Status::enabled;
        return true;
    }
    bool disable(QString*) override
    {
        state = Status::disabled;
        return true;
    }
};

// `primary` decides whether this process wins; messages sent as a secondary are recorded.
class FakeSingleInstanceChannel final : public SingleInstanceChannel {
public:
    bool primary = true;
    std::optional<qint64> primaryPid;
    QList<QByteArray> sent;

    bool becomePrimary(const QString&) override { return primary; }
    bool sendToPrimary(const QString&, const QByteArray& message) override
    {
        sent.append(message);
        return !primary;
    }
    std::optional<qint64> primaryProcessId(const QString&) override { return primary ? std::nullopt : primaryPid; }
    void deliver(const QByteArray& message) { emit messageReceived(message); }
};

class FakeSpeechRecognizer final : public SpeechRecognizer {
public:
    Availability availabilityValue = Availability::yes();
    bool listening = false;
    QString lastLocale;

    Availability availability(const QString&) override { return availabilityValue; }
    bool start(const QString& localeName) override
    {
        lastLocale = localeName;
        return listening = availabilityValue.available;
    }
    void stop() override { listening = false; }
    void speakPartial(const QString& text) { emit partialResult(text); }
    void speakFinal(const QString& text) { emit finalResult(text); }
    void fail(const QString& message) { emit failed(message); }
};

class FakeAudioRecorder final : public AudioRecorder {
public:
    Availability availability = Availability::yes();
    QStringList files;
    bool recording = false;

    Availability probe() override { return availability; }
    bool start(const QString& filePath, QString* error) override
    {
        if (!availability.available) {
            if (error)
                *error = availability.reason;
            return false;
        }
        files.append(filePath);
        recording = true;
        return true;
    }
    void stop() override { recording = false; }
    bool isRecording() const override { return recording; }
};

// A bundle of fakes, with typed access to each, for code that takes PlatformServices.
struct FakePlatform {
    FakePlatform();

    PlatformServices services;
    FakeScreenGrabber* screenGrabber;
    FakeWindowSystem* windowSystem;
    FakeWindowEvents* windowEvents;
    FakeAccessibility* accessibility;
    FakeInputEventTap* inputTap;
    FakeSyntheticInput* syntheticInput;
    FakeClipboard* clipboard;
    FakeWorkspace* workspace;
    FakeLocalNotifications* notifications;
    FakeLoginItem* loginItem;
    FakeSingleInstanceChannel* singleInstance;
    FakeSpeechRecognizer* speechRecognizer;
    FakeAudioRecorder* audioRecorder;
    InMemorySecretStore* secretStore;
    FakeMotionPreference* motionPreference;
};

} // namespace vesk::test
