#pragma once

// Stand-ins for the delivery tests: a blocking clock whose pauses pass at once, a gate that holds
// a call the way a frozen application does, and an agent tool's composer driven by synthetic keys.

#include "core/delivery/blocking_clock.h"
#include "support/fake_platform.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace vesk::test {

// Pauses advance its time at once. A bounded wait returns when its condition holds, or, once
// something has reported a hang (hangEntered), gives up as a time-out would, advancing the time by
// the time-out; a wait given up on stays given up on (the same wait again times out at once unless
// its condition holds) until the hangs are over (hangsOver). Any thread.
class InstantClock final : public BlockingClock {
public:
    MonotonicTime monotonicNow() const override
    {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void sleep(std::chrono::milliseconds duration) override
    {
        std::lock_guard lock(mutex_);
        now_ += duration;
        ++sleeps_;
    }
    bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                 const std::function<bool()>& ready, std::chrono::milliseconds timeout) override
    {
        {
            std::lock_guard guard(mutex_);
            // What it waits for is still held where a hang made it time out before.
            if (std::find(givenUp_.cbegin(), givenUp_.cend(), &condition) != givenUp_.cend()) {
                if (ready())
                    return true;
                now_ += timeout;
                ++timeouts_;
                return false;
            }
            waiter_ = {lock.mutex(), &condition};
        }
        condition.wait(lock, [&] { return ready() || pendingHangs_.load() > 0; });
        std::lock_guard guard(mutex_);
        waiter_ = {};
        if (ready())
            return true;
        --pendingHangs_;
        now_ += timeout;
        ++timeouts_;
        givenUp_.push_back(&condition);
        return false;
    }

    // The held calls are let go: what waited for them is no longer given up on (and its memory
    // may be taken by another wait).
    void hangsOver()
    {
        std::lock_guard guard(mutex_);
        givenUp_.clear();
    }

    // Called by a call that will not answer: the wait for it times out.
    void hangEntered()
    {
        Waiter waiter;
        {
            std::lock_guard guard(mutex_);
            ++pendingHangs_;
            waiter = waiter_;
        }
        if (waiter.mutex) {
            std::lock_guard lock(*waiter.mutex);
            waiter.condition->notify_all();
        }
    }
    int timeouts() const
    {
        std::lock_guard lock(mutex_);
        return timeouts_;
    }
    int sleeps() const
    {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }

private:
    struct Waiter {
        std::mutex* mutex = nullptr;
        std::condition_variable* condition = nullptr;
    };
    mutable std::mutex mutex_;
    MonotonicTime now_{std::chrono::seconds(1000)};
    std::atomic<int> pendingHangs_{0};
    Waiter waiter_;
    std::vector<const std::condition_variable*> givenUp_;
    int timeouts_ = 0;
    int sleeps_ = 0;
};

// Holds every caller until opened; reports each held caller to the clock first.
class Gate {
public:
    explicit Gate(InstantClock& clock)
        : clock_(clock)
    {
    }
    ~Gate() { open(); }
    void pass()
    {
        std::unique_lock lock(mutex_);
        // Once open it holds nobody: a call that passes then is no hang for any wait to give up on.
        if (open_)
            return;
        clock_.hangEntered();
        condition_.wait(lock, [this] { return open_; });
    }
    void open()
    {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        clock_.hangsOver();
        condition_.notify_all();
    }

private:
    InstantClock& clock_;
    std::mutex mutex_;
    std::condition_variable condition_;
    bool open_ = false;
};

// An element whose reads of its description hang at a gate.
class HangingElement final : public AccessibleElement {
public:
    HangingElement(Gate& gate, QString role)
        : gate_(gate)
        , role_(std::move(role))
    {
    }
    QString role() override { return role_; }
    QString title() override { return {}; }
    QString description() override
    {
        gate_.pass();
        return {};
    }
    std::optional<QString> value() override { return std::nullopt; }
    std::optional<QPoint> position() override { return std::nullopt; }
    std::optional<QSize> size() override { return std::nullopt; }
    bool isFocused() override { return false; }
    QList<AccessibleElementPtr> children() override { return {}; }
    std::optional<QString> document() override { return std::nullopt; }
    bool press() override { return false; }
    bool setValue(const QString&) override { return false; }
    bool focus() override
    {
        gate_.pass();
        return false;
    }

private:
    Gate& gate_;
    QString role_;
};

// Synthetic keys as an agent tool's window takes them: Control+N empties the composer (and runs
// onNewTask), Control+V pastes the clipboard into it, Return submits it. Other keys and clicks are
// only recorded.
class ToolInput final : public SyntheticInput {
public:
    ToolInput(FakeClipboard& clipboard, std::shared_ptr<FakeAccessibleElement> composer)
        : clipboard_(clipboard)
        , composer_(std::move(composer))
    {
    }
    Availability probe() override { return Availability::yes(); }
    bool pressKey(int, ModifierKeys) override { return false; }
    bool pressKeysym(quint32 keysym, ModifierKeys modifiers) override
    {
        std::lock_guard lock(mutex);
        const bool control = modifiers == static_cast<unsigned>(ModifierKey::control);
        if (control && keysym == 0x006e) {
            keys.append(QStringLiteral("Ctrl+N"));
            if (newTaskClears)
                composer_->valueValue = QString();
            if (onNewTask)
                onNewTask();
        } else if (control && keysym == 0x0076) {
            keys.append(QStringLiteral("Ctrl+V"));
            if (pasteLands)
                composer_->valueValue = composer_->valueValue.value_or(QString()) + clipboard_.textValue.value_or(QString());
        } else if (modifiers == 0 && keysym == 0xff0d) {
            keys.append(QStringLiteral("Return"));
            submitted.append(composer_->valueValue.value_or(QString()));
        } else {
            keys.append(QStringLiteral("other"));
        }
        return true;
    }
    bool typeText(const QString&) override { return true; }
    KeyDelivery pressKeysymInto(const KeyWindow&, quint32 keysym, ModifierKeys modifiers,
                                const std::function<bool()>& stillSo = {}) override
    {
        if (stillSo && !stillSo())
            return KeyDelivery::withheld;
        return pressKeysym(keysym, modifiers) ? KeyDelivery::sent : KeyDelivery::failed;
    }
    KeyDelivery typeTextInto(const KeyWindow&, const QString& text) override
    {
        return typeText(text) ? KeyDelivery::sent : KeyDelivery::failed;
    }
    bool click(QPointF position, RawInputEvent::Button) override
    {
        std::lock_guard lock(mutex);
        clicks.append(position);
        if (onClick)
            onClick();
        return true;
    }
    bool scroll(QPointF, double, double) override { return true; }

    std::mutex mutex;
    QStringList keys;
    QStringList submitted;
    QList<QPointF> clicks;
    bool newTaskClears = true;
    bool pasteLands = true;
    std::function<void()> onClick;
    std::function<void()> onNewTask;  // after Control+N

private:
    FakeClipboard& clipboard_;
    std::shared_ptr<FakeAccessibleElement> composer_;
};

} // namespace vesk::test
