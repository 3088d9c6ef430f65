#pragma once

#include <QString>

namespace vesk {

// Spoken announcements for screen-reader users when a batch of chat actions has finished. The
// desktop has no announcement request that Qt 6.4 can send, so the Linux side writes the text to
// the log; tests put a recorder in. Main thread.
class A11yAnnounce {
public:
    // Medium on the announcement scale (low 10, medium 50, high 90).
    static constexpr int mediumPriority = 50;

    virtual ~A11yAnnounce() = default;

    // Trims white space and line breaks at both ends; an empty text announces nothing.
    void post(const QString& text);

    // "批量加入完成：" with the parts for the counts of at least 1 ("N 项已加入日程", "N 项已有安排",
    // "N 项未加入") joined by "，", and "。"; the empty text when all three are 0.
    static QString scheduleSummary(int added, int existed, int failed);

protected:
    // Receives a trimmed, non-empty text.
    virtual void announce(const QString& text, int priority) = 0;
};

// The Linux side: one log line per announcement.
class LoggingA11yAnnounce final : public A11yAnnounce {
protected:
    void announce(const QString& text, int priority) override;
};

} // namespace vesk
