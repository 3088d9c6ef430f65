#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <stop_token>

namespace vesk {

class Clock;
class SessionStore;

// The sheet in which the user says what was wrong with one frame's analysis: problem kinds and a
// note, stored as a wrong verdict on the frame. Each opening is a new instance that starts empty.
// After a stored verdict the sheet shows that it was submitted and closes 0.6 s later; that close
// belongs to this instance alone. A verdict that could not be stored says so and keeps the sheet
// open. Main thread; the store and the clock must outlive it.
class FeedbackSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The detail sheet opens the feedback sheet")
    Q_PROPERTY(int frameIndex READ frameIndex CONSTANT)
    // Raw values of the chosen kinds, in the sheet's order.
    Q_PROPERTY(QStringList issues READ issues NOTIFY changed)
    Q_PROPERTY(QString comment READ comment WRITE setComment NOTIFY changed)
    Q_PROPERTY(bool isSubmitted READ isSubmitted NOTIFY changed)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)
    // Why the verdict was not stored; empty when it was (or before a submission).
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    FeedbackSheetModel(SessionStore& sessions, Clock& clock, int frameIndex, QObject* parent = nullptr);
    ~FeedbackSheetModel() override;

    int frameIndex() const { return frameIndex_; }
    QStringList issues() const;
    QString comment() const { return comment_; }
    void setComment(const QString& comment);
    bool isSubmitted() const { return submitted_; }
    bool canSubmit() const { return !submitted_ && !issues_.isEmpty(); }
    QString error() const { return error_; }

    Q_INVOKABLE void toggleIssue(const QString& rawIssue);
    // Stores the verdict; true when it was stored (the sheet then closes 0.6 s later).
    Q_INVOKABLE bool submit();
    // Closes at once without storing anything.
    Q_INVOKABLE void cancel() { emit closeRequested(); }

signals:
    void changed();
    void closeRequested();

private:
    SessionStore& sessions_;
    Clock& clock_;
    int frameIndex_;
    QSet<QString> issues_;
    QString comment_;
    bool submitted_ = false;
    QString error_;
    std::stop_source stop_;
};

} // namespace vesk
