#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace vesk {

class AnalysisManager;
class RecordingManager;

// What the dashboard shows above every page when the analysis or the recording has something to
// say: why nothing can be recorded now (a full disk), which stays until there is room again; the
// analysis's toast (a refused recording start, a refused key: an error; a finished run: a notice);
// and the failure that keeps recordings from being read (a rejected key, an unreachable model
// server), which stays until its cause is gone or the user closes it. Main thread; the managers
// must outlive it.
class AnalysisBannerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The dashboard creates its banner")
    Q_PROPERTY(bool hasToast READ hasToast NOTIFY changed)
    Q_PROPERTY(QString toastText READ toastText NOTIFY changed)
    Q_PROPERTY(bool toastIsError READ toastIsError NOTIFY changed)
    Q_PROPERTY(bool hasFailure READ hasFailure NOTIFY changed)
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY changed)
    Q_PROPERTY(QString storageFailure READ storageFailure NOTIFY changed)

public:
    // Puts a text on the clipboard, replacing what it held.
    using CopyText = std::function<void(const QString& text)>;

    AnalysisBannerModel(AnalysisManager& analysis, CopyText copyText, RecordingManager* recording = nullptr,
                        QObject* parent = nullptr);

    bool hasToast() const { return state_.toast.has_value(); }
    QString toastText() const { return state_.toast.value_or(QString()); }
    bool toastIsError() const { return state_.toastIsError; }
    bool hasFailure() const { return state_.failureMessage.has_value(); }
    QString failureMessage() const { return state_.failureMessage.value_or(QString()); }
    const QString& storageFailure() const { return state_.storageFailure; }

    // The failure's technical detail on the clipboard, exactly as the failure holds it.
    Q_INVOKABLE void copyDiagnostics();
    // The user has read it: the failure goes until the analysis meets one again.
    Q_INVOKABLE void dismissFailure();
    Q_INVOKABLE void dismissToast();

signals:
    void changed();

private:
    struct State {
        std::optional<QString> toast;
        bool toastIsError = false;
        std::optional<QString> failureMessage;
        QString storageFailure;
        bool operator==(const State&) const = default;
    };
    State read() const;
    void refresh();

    QPointer<AnalysisManager> analysis_;
    QPointer<RecordingManager> recording_;
    CopyText copyText_;
    State state_;
};

} // namespace vesk
